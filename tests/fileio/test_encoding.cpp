// SPDX-License-Identifier: MIT
// Pages are decoded as browsers decode them: byte-order mark, then a <meta> (or XML)
// declaration in the first 1024 bytes, then UTF-8 when valid, else windows-1252.

#include "fileio/Encoding.h"
#include "fileio/TextFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Failure messages show texts with every code unit outside ASCII as \uXXXX.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"';
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() < 0x7F)
            *os << char(c.unicode());
        else
            *os << "\\u" << QString::number(c.unicode(), 16).rightJustified(4, u'0').toStdString();
    }
    *os << '"';
}
QT_END_NAMESPACE

namespace {

using Source = fileio::EncodingSource;

// Builds UTF-16 bytes for text with no byte-order mark, one code unit at a time, so a character
// outside the BMP comes out as its surrogate pair.
QByteArray utf16(const QString& text, bool littleEndian)
{
    QByteArray out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Example: é is 0x00E9, with low byte E9 and high byte 00, giving E9 00 little-endian and
        // 00 E9 big-endian.
        const char low = char(u & 0xFF);
        const char high = char(u >> 8);
        out.append(littleEndian ? low : high);
        out.append(littleEndian ? high : low);
    }
    return out;
}

// Filler that declares nothing: "<p>xxxx...</p>" of exactly n bytes.
QByteArray filler(qsizetype n)
{
    // "<p>" and "</p>" take 7 bytes, so n must be at least 7, and filler(1024) holds 1017 x's. The
    // filler has no quote or second tag, so it cannot open or close anything the prescan reads. In
    // metaAfterATagCrossingByte1024Ignored, filler(1000) is followed by a div whose title runs
    // past byte 1024, so the <meta> after it starts beyond the limit.
    return "<p>" + QByteArray(n - 7, 'x') + "</p>";
}

// One sniffing case: the raw bytes, the text they must decode to, the reported encoding name and
// how it was chosen, the number of U+FFFD substitutions, and whether a warning is due.
struct EncodingCase
{
    const char* name;
    QByteArray bytes;
    QString text;
    const char* encoding;
    Source source;
    qsizetype replacements = 0;
    bool warns = false;
};

// Failure messages and parameter listings show the case by its name instead of its bytes.
void PrintTo(const EncodingCase& c, std::ostream* os)
{
    *os << c.name;
}

class PageEncoding : public ::testing::TestWithParam<EncodingCase>
{};

// Each case goes through decode_page, and also through decode_text, which must give the same text.
TEST_P(PageEncoding, decidedAndDecodedAsBrowsersDo)
{
    const EncodingCase& c = GetParam();
    // decode_page returns the text, the encoding chosen, the step that chose it (byte-order mark,
    // declaration, valid UTF-8 or windows-1252 fallback), the replacement count, and a problem
    // text that is printed when the warning check fails.
    const fileio::DecodedPage page = fileio::decode_page(c.bytes);
    // On a mismatch, this check prints only the last 40 code units, which keeps the message
    // readable for cases with thousands of filler bytes. The next check compares the whole text.
    EXPECT_EQ(page.text.right(40), c.text.right(40));
    EXPECT_EQ(page.text, c.text);
    // The name reported is the encoding's, not the label. cp1251 gives windows-1251; latin1,
    // ISO-8859-1, us-ascii and x-user-defined give windows-1252; gb2312 gives GBK; a declared
    // utf-16 gives UTF-8.
    EXPECT_EQ(page.encoding, QLatin1String(c.encoding));
    // A declaration with an unknown label counts as none. The page then goes on to a later <meta>
    // (unknownLabelThenALaterMeta) or to the UTF-8 test (unknownLabelFallsThroughToUtf8). An
    // unquoted "cp1251/" is such a label, so that page falls back to windows-1252.
    EXPECT_EQ(page.source, c.source);
    // A cut E2 82 sequence gives one U+FFFD and an encoded surrogate ED A0 80 gives three.
    // Shift_JIS 82 20 gives one and keeps the space. A page in the replacement encoding becomes a
    // single U+FFFD for all its bytes.
    EXPECT_EQ(page.replacements, c.replacements);
    // The reported count has to equal the number of U+FFFD characters present in the text.
    EXPECT_EQ(page.text.count(QChar(0xFFFD)), c.replacements);
    // Any replacement warns, and so does a declared encoding the program cannot read, even with no
    // replacements (unsupportedDeclaredEncoding). The windows-1252 fallback alone does not warn.
    EXPECT_EQ(!page.warning(QStringLiteral("page.htm")).isEmpty(), c.warns) << page.problem.toStdString();
    // What read_text_file gives back for these bytes.
    EXPECT_EQ(fileio::decode_text(c.bytes), c.text);
}

// This is 29 bytes, so after filler(995) its '>' is the 1024th byte, which still counts; after
// filler(1024) its '<' is the 1025th byte and is ignored. filler(1023) puts a "<meta" at the
// 1024th byte, so that tag is read to its end despite 3000 bytes of title. The 0xC0 after it reads
// as Cyrillic А when the declaration wins and as À under the windows-1252 fallback.
const QByteArray kMeta1251 = "<meta charset=\"windows-1251\">";
// Mixes ASCII, é, Cyrillic П and an emoji outside the BMP, so the UTF-16 cases decode one-unit
// characters in both byte orders as well as a surrogate pair.
const QString kCafe = QStringLiteral(u"<p>café П 😀</p>");

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Sniffing, PageEncoding,
    ::testing::Values(
        // ---- byte-order marks decide before anything else ----
        EncodingCase{"utf8Bom", "\xEF\xBB\xBF" "caf\xC3\xA9", QStringLiteral(u"café"), "UTF-8", Source::ByteOrderMark},
        EncodingCase{"utf8BomBeatsMeta", "\xEF\xBB\xBF" + kMeta1251 + "\xC3\xA9", QString::fromLatin1(kMeta1251) + QStringLiteral(u"é"),
                     "UTF-8", Source::ByteOrderMark},
        EncodingCase{"secondBomIsText", "\xEF\xBB\xBF\xEF\xBB\xBFx", QStringLiteral(u"\uFEFFx"), "UTF-8", Source::ByteOrderMark},
        EncodingCase{"utf8BomThenStrayByte", "\xEF\xBB\xBF" "a\xE9" "b", QStringLiteral(u"a\uFFFDb"), "UTF-8", Source::ByteOrderMark, 1, true},
        EncodingCase{"utf16LeBom", "\xFF\xFE" + utf16(kCafe, true), kCafe, "UTF-16LE", Source::ByteOrderMark},
        EncodingCase{"utf16BeBom", "\xFE\xFF" + utf16(kCafe, false), kCafe, "UTF-16BE", Source::ByteOrderMark},
        EncodingCase{"utf16BomBeatsMeta", "\xFF\xFE" + utf16(QStringLiteral(u"<meta charset=utf-8>é"), true),
                     QStringLiteral(u"<meta charset=utf-8>é"), "UTF-16LE", Source::ByteOrderMark},
        EncodingCase{"utf16OddTrailingByte", QByteArray("\xFF\xFE" "A\0B", 5), QStringLiteral(u"A\uFFFD"), "UTF-16LE",
                     Source::ByteOrderMark, 1, true},
        EncodingCase{"utf16LoneSurrogates", QByteArray("\xFE\xFF\xD8\x00\x00" "A" "\xDC\x00", 8), QStringLiteral(u"\uFFFDA\uFFFD"),
                     "UTF-16BE", Source::ByteOrderMark, 2, true},
        EncodingCase{"utf16BomOnly", "\xFF\xFE", QString(), "UTF-16LE", Source::ByteOrderMark},
        // ---- <meta charset>: quoting, case, slash, white space, first wins ----
        EncodingCase{"metaCharsetDoubleQuoted", kMeta1251 + "\xC0", QString::fromLatin1(kMeta1251) + QStringLiteral(u"А"),
                     "windows-1251", Source::Declared},
        EncodingCase{"metaCharsetSingleQuotedCapitals", "<META CHARSET='KOI8-R'>\xE1", QStringLiteral(u"<META CHARSET='KOI8-R'>А"),
                     "KOI8-R", Source::Declared},
        EncodingCase{"metaCharsetUnquoted", "<meta charset=cp1251>\xC0", QStringLiteral(u"<meta charset=cp1251>А"),
                     "windows-1251", Source::Declared},
        EncodingCase{"metaSlashBeforeAttribute", "<meta/charset=cp1251>\xC0", QStringLiteral(u"<meta/charset=cp1251>А"),
                     "windows-1251", Source::Declared},
        // An unquoted value runs to the space or ">": "cp1251/" names no encoding.
        EncodingCase{"metaUnquotedValueTakesTheSlash", "<meta charset=cp1251/>\xC0", QStringLiteral(u"<meta charset=cp1251/>À"),
                     "windows-1252", Source::Fallback},
        EncodingCase{"metaLabelTrimmed", "<meta charset=\" latin1 \">\xC3\xA9", QStringLiteral(u"<meta charset=\" latin1 \">Ã©"),
                     "windows-1252", Source::Declared},
        EncodingCase{"isoLatin1IsWindows1252", "<meta charset=\"ISO-8859-1\">\x80", QStringLiteral(u"<meta charset=\"ISO-8859-1\">€"),
                     "windows-1252", Source::Declared},
        EncodingCase{"usAsciiIsWindows1252", "<meta charset=us-ascii>\x93q\x94", QStringLiteral(u"<meta charset=us-ascii>“q”"),
                     "windows-1252", Source::Declared},
        EncodingCase{"declaredUtf16IsUtf8", "<meta charset=\"utf-16\">\xC3\xA9", QStringLiteral(u"<meta charset=\"utf-16\">é"),
                     "UTF-8", Source::Declared},
        EncodingCase{"xUserDefinedIsWindows1252", "<meta charset=x-user-defined>\x80", QStringLiteral(u"<meta charset=x-user-defined>€"),
                     "windows-1252", Source::Declared},
        EncodingCase{"firstOfRepeatedAttributeCounts", "<meta charset=cp1251 charset=koi8-r>\xC0",
                     QStringLiteral(u"<meta charset=cp1251 charset=koi8-r>А"), "windows-1251", Source::Declared},
        EncodingCase{"unknownLabelFallsThroughToUtf8", "<meta charset=\"klingon\">\xC3\xA9", QStringLiteral(u"<meta charset=\"klingon\">é"),
                     "UTF-8", Source::ValidUtf8},
        EncodingCase{"unknownLabelThenALaterMeta", "<meta charset=klingon><meta charset=koi8-r>\xE1",
                     QStringLiteral(u"<meta charset=klingon><meta charset=koi8-r>А"), "KOI8-R", Source::Declared},
        // ---- <meta http-equiv content>: needs the pragma, in either order ----
        EncodingCase{"httpEquivContent", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">\xC0",
                     QStringLiteral(u"<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1251\">А"),
                     "windows-1251", Source::Declared},
        EncodingCase{"contentBeforeHttpEquivQuotedLabel", "<meta content='text/html;charset=\"koi8-r\"' http-equiv=content-type>\xE1",
                     QStringLiteral(u"<meta content='text/html;charset=\"koi8-r\"' http-equiv=content-type>А"), "KOI8-R",
                     Source::Declared},
        EncodingCase{"contentWithoutPragmaIgnored", "<meta content=\"text/html; charset=windows-1251\">\xC0",
                     QStringLiteral(u"<meta content=\"text/html; charset=windows-1251\">À"), "windows-1252", Source::Fallback},
        // ---- what the prescan passes over ----
        EncodingCase{"metaInACommentIgnored", "<!-- " + kMeta1251 + " -->\xC0", QStringLiteral(u"<!-- ") + QString::fromLatin1(kMeta1251) +
                     QStringLiteral(u" -->À"), "windows-1252", Source::Fallback},
        EncodingCase{"metaInsideAnAttributeIgnored", "<div title='" + kMeta1251 + "'>\xC0", QStringLiteral(u"<div title='") +
                     QString::fromLatin1(kMeta1251) + QStringLiteral(u"'>À"), "windows-1252", Source::Fallback},
        EncodingCase{"metaEndingAtByte1024Counts", filler(1024 - kMeta1251.size()) + kMeta1251 + "\xC0",
                     QString::fromLatin1(filler(1024 - kMeta1251.size()) + kMeta1251) + QStringLiteral(u"А"), "windows-1251",
                     Source::Declared},
        // Like Chromium and Firefox: a <meta> that starts within the first 1024 bytes is read to its end.
        EncodingCase{"metaStartingBeforeByte1024ReadToItsEnd", filler(1023) + "<meta title='" + QByteArray(3000, 'y') + "' charset=cp1251>\xC0",
                     QString::fromLatin1(filler(1023) + "<meta title='" + QByteArray(3000, 'y') + "' charset=cp1251>") + QStringLiteral(u"А"),
                     "windows-1251", Source::Declared},
        EncodingCase{"metaStartingAtByte1024Ignored", filler(1024) + kMeta1251 + "\xC0",
                     QString::fromLatin1(filler(1024) + kMeta1251) + QStringLiteral(u"À"), "windows-1252", Source::Fallback},
        EncodingCase{"metaAfterATagCrossingByte1024Ignored", filler(1000) + "<div title='" + QByteArray(100, 'y') + "'>" + kMeta1251 + "\xC0",
                     QString::fromLatin1(filler(1000) + "<div title='" + QByteArray(100, 'y') + "'>" + kMeta1251) + QStringLiteral(u"À"),
                     "windows-1252", Source::Fallback},
        EncodingCase{"metaAfterByte1024Ignored", filler(2000) + kMeta1251 + "\xC3\xA9",
                     QString::fromLatin1(filler(2000) + kMeta1251) + QStringLiteral(u"é"), "UTF-8", Source::ValidUtf8},
        EncodingCase{"xmlDeclaration", "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\xC0",
                     QStringLiteral(u"<?xml version=\"1.0\" encoding=\"windows-1251\"?>А"), "windows-1251", Source::Declared},
        EncodingCase{"utf16XmlDeclarationWithoutBom", utf16(QStringLiteral(u"<?xml version='1.0'?><p>é</p>"), true),
                     QStringLiteral(u"<?xml version='1.0'?><p>é</p>"), "UTF-16LE", Source::Declared},
        // ---- a stray byte in a page that declares UTF-8 ----
        EncodingCase{"strayLatin1ByteInDeclaredUtf8", "<meta charset=\"utf-8\"><p>caf\xE9 na\xC3\xAFve</p>",
                     QStringLiteral(u"<meta charset=\"utf-8\"><p>caf\uFFFD naïve</p>"), "UTF-8", Source::Declared, 1, true},
        EncodingCase{"cutSequenceAtTheEnd", "<meta charset=utf-8>\xE2\x82", QStringLiteral(u"<meta charset=utf-8>\uFFFD"), "UTF-8",
                     Source::Declared, 1, true},
        EncodingCase{"encodedSurrogateIsThreeReplacements", "<meta charset=utf-8>\xED\xA0\x80", QStringLiteral(u"<meta charset=utf-8>\uFFFD\uFFFD\uFFFD"),
                     "UTF-8", Source::Declared, 3, true},
        // ---- nothing declared ----
        EncodingCase{"validUtf8", "caf\xC3\xA9 \xF0\x9F\x98\x80", QStringLiteral(u"café 😀"), "UTF-8", Source::ValidUtf8},
        EncodingCase{"invalidUtf8IsWindows1252", "caf\xE9 \x80\x81", QStringLiteral(u"café €\u0081"), "windows-1252", Source::Fallback},
        EncodingCase{"empty", QByteArray(), QString(), "UTF-8", Source::ValidUtf8},
        // ---- encodings browsers refuse, and one this program lacks ----
        EncodingCase{"replacementEncoding", "<meta charset=iso-2022-kr>abc", QStringLiteral(u"\uFFFD"), "replacement", Source::Declared,
                     1, true},
        EncodingCase{"unsupportedDeclaredEncoding", "<meta charset=iso-8859-16>\xC3\xA9", QStringLiteral(u"<meta charset=iso-8859-16>é"),
                     "UTF-8", Source::ValidUtf8, 0, true},
        // ---- legacy encodings through Qt, with the tables' corrections ----
        EncodingCase{"shiftJis", "<meta charset=shift_jis>\x82\xA0", QStringLiteral(u"<meta charset=shift_jis>あ"), "Shift_JIS",
                     Source::Declared},
        EncodingCase{"shiftJisInvalidPair", "<meta charset=sjis>\x82\x20", QStringLiteral(u"<meta charset=sjis>\uFFFD "), "Shift_JIS",
                     Source::Declared, 1, true},
        EncodingCase{"shiftJisCutAtTheEnd", "<meta charset=sjis>\x82\xA0\x82", QStringLiteral(u"<meta charset=sjis>あ\uFFFD"), "Shift_JIS",
                     Source::Declared, 1, true},
        EncodingCase{"eucJp", "<meta charset=euc-jp>\xA4\xA2", QStringLiteral(u"<meta charset=euc-jp>あ"), "EUC-JP", Source::Declared},
        EncodingCase{"iso2022Jp", "<meta charset=iso-2022-jp>\x1B$B$\"\x1B(B!", QStringLiteral(u"<meta charset=iso-2022-jp>あ!"),
                     "ISO-2022-JP", Source::Declared},
        EncodingCase{"eucKr", "<meta charset=euc-kr>\xB0\xA1", QStringLiteral(u"<meta charset=euc-kr>가"), "EUC-KR", Source::Declared},
        EncodingCase{"gb2312IsGbk", "<meta charset=gb2312>\xC4\xE3", QStringLiteral(u"<meta charset=gb2312>你"), "GBK", Source::Declared},
        // What ICU lacks: a lone 0x80 is the euro sign, and GB 18030-2022's standard characters.
        EncodingCase{"gbkEuroAndCorrections", "<meta charset=gbk>\x80\x81\x80\xA6\xD9\xFE\x59\x84\x31\x82\x36",
                     QStringLiteral(u"<meta charset=gbk>€\u4E90\uFE10\u9FB4\uFE10"), "GBK", Source::Declared},
        EncodingCase{"big5", "<meta charset=big5>\xA4\xA4", QStringLiteral(u"<meta charset=big5>中"), "Big5", Source::Declared},
        // An undefined byte does not spoil the bytes after it.
        EncodingCase{"iso8859_7UndefinedThenDefined", "<meta charset=greek>\xAE\xC5\xEB", QStringLiteral(u"<meta charset=greek>\uFFFDΕλ"),
                     "ISO-8859-7", Source::Declared, 1, true},
        EncodingCase{"gbkInvalidThenValid", "<meta charset=gbk>\xFF\x80\xC4\xE3", QStringLiteral(u"<meta charset=gbk>\uFFFD€你"), "GBK",
                     Source::Declared, 1, true},
        EncodingCase{"windows1255Corrected", "<meta charset=windows-1255>\xCA", QStringLiteral(u"<meta charset=windows-1255>\u05BA"),
                     "windows-1255", Source::Declared},
        EncodingCase{"koi8uCorrected", "<meta charset=koi8-u>\xAE\xBE", QStringLiteral(u"<meta charset=koi8-u>\u045E\u040E"), "KOI8-U",
                     Source::Declared},
        EncodingCase{"windows874UndefinedByte", "<meta charset=tis-620>\xA1\xDB", QStringLiteral(u"<meta charset=tis-620>\u0E01\uFFFD"),
                     "windows-874", Source::Declared, 1, true},
        EncodingCase{"ibm866ControlsStayAscii", "<meta charset=cp866>\x1A\x1C\x7F\x80", QStringLiteral(u"<meta charset=cp866>\x1A\x1C\x7FА"),
                     "IBM866", Source::Declared}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

TEST(EncodingLabels, mappedAsTheEncodingStandardMapsThem)
{
    // Each row pairs a label with its expected encoding name; an empty name means the string is no
    // label.
    const struct
    {
        QByteArray label;
        const char* encoding;
    } cases[] = {
        {"utf8", "UTF-8"},
        {" \tUTF-8\n", "UTF-8"},
        {"latin1", "windows-1252"},
        {"ascii", "windows-1252"},
        {"iso-8859-9", "windows-1254"},
        {"tis-620", "windows-874"},
        {"gb2312", "GBK"},
        {"x-sjis", "Shift_JIS"},
        {"ks_c_5601-1987", "EUC-KR"},
        {"utf-16", "UTF-16LE"},
        {"unicodefffe", "UTF-16BE"},
        {"hz-gb-2312", "replacement"},
        {"replacement", ""},
        {"utf 8", ""},
        {"", ""},
        {"latin1\v", ""}, // only the standard's white space is trimmed
        {"utf-8 utf8", ""},
    };
    // Case is ignored, and leading or trailing space, tab and newline are trimmed, but an inner
    // space makes no match. "replacement" itself is no label, though hz-gb-2312 maps to it. A bare
    // utf-16 means UTF-16LE.
    for (const auto& c : cases)
        EXPECT_EQ(fileio::encoding_for_label(c.label), QLatin1String(c.encoding)) << c.label.constData();
}

// can_decode takes encoding names in the form encoding_for_label returns, and every name listed
// here must be readable, UTF-16 in both byte orders included.
TEST(EncodingLabels, everyLegacyEncodingBrowsersSpeakButOneIsReadable)
{
    for (const char* name :
         {"IBM866",       "ISO-8859-2",   "ISO-8859-3",     "ISO-8859-4",   "ISO-8859-5",   "ISO-8859-6",
          "ISO-8859-7",   "ISO-8859-8",   "ISO-8859-8-I",   "ISO-8859-10",  "ISO-8859-13",  "ISO-8859-14",
          "ISO-8859-15",  "KOI8-R",       "KOI8-U",         "macintosh",    "windows-874",  "windows-1250",
          "windows-1251", "windows-1252", "windows-1253",   "windows-1254", "windows-1255", "windows-1256",
          "windows-1257", "windows-1258", "x-mac-cyrillic", "GBK",          "gb18030",      "Big5",
          "EUC-JP",       "ISO-2022-JP",  "Shift_JIS",      "EUC-KR",       "UTF-8",        "UTF-16LE",
          "UTF-16BE"})
        EXPECT_TRUE(fileio::can_decode(QLatin1String(name))) << name;
    // A page declaring this encoding is read as if it declared none, with a warning (see
    // unsupportedDeclaredEncoding and the test below).
    EXPECT_FALSE(fileio::can_decode(QStringLiteral("ISO-8859-16")));
}

TEST(ReadWarning, namesThePageAndSaysWhatHappened)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("stray.htm"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Two stray 0xE9 bytes sit in a page that declares UTF-8. Each is followed by an ASCII byte,
    // so each becomes one U+FFFD, hence "2 bytes" in the warning.
    file.write("<meta charset=\"utf-8\"><p>caf\xE9 and th\xE9</p>");
    file.close();

    const fileio::ReadResult read = fileio::read_text_file(path);
    EXPECT_TRUE(read.ok());
    EXPECT_EQ(read->text, QStringLiteral(u"<meta charset=\"utf-8\"><p>caf\uFFFD and th\uFFFD</p>"));
    // The warning quotes the path as given, names the encoding and where it came from, and gives
    // the count.
    EXPECT_EQ(read->warning,
              QStringLiteral("Read \"%1\" as UTF-8 (declared in the page): 2 bytes could not be "
                             "decoded and were replaced by U+FFFD")
                  .arg(path));

    const QString clean = dir.filePath(QStringLiteral("clean.htm"));
    QFile other(clean);
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    // This file is undeclared and not valid UTF-8, so it is read as windows-1252 by fallback,
    // which alone gives no warning.
    other.write("<p>caf\xE9</p>");
    other.close();
    EXPECT_TRUE(fileio::read_text_file(clean)->warning.isEmpty());
    // A missing file gives a failed result, and dereferencing it yields an empty value (as the
    // Result test shows a failure holding one), whose warning is empty.
    EXPECT_TRUE(fileio::read_text_file(dir.filePath(QStringLiteral("missing.htm")))->warning.isEmpty());
}

TEST(ReadWarning, saysWhyADeclaredEncodingWasNotUsed)
{
    // iso-2022-kr maps to the replacement encoding, so the whole page reads as one U+FFFD, and the
    // warning quotes the label as written.
    const fileio::DecodedPage refused = fileio::decode_page("<meta charset=iso-2022-kr><p>x</p>");
    EXPECT_EQ(refused.warning(QStringLiteral("a.htm")),
              QStringLiteral("Read \"a.htm\" as one U+FFFD: it declares the encoding \"iso-2022-kr\", which "
                             "browsers refuse to read"));
    // 0xE9 alone is not valid UTF-8, so this page falls back to windows-1252. In
    // unsupportedDeclaredEncoding, the valid UTF-8 bytes were read as UTF-8 instead. The warning
    // names the encoding without quotes.
    const fileio::DecodedPage lacking = fileio::decode_page("<meta charset=iso-8859-16>\xE9");
    EXPECT_EQ(
        lacking.warning(QStringLiteral("b.htm")),
        QStringLiteral("Read \"b.htm\" as windows-1252: it declares the encoding ISO-8859-16, which this "
                       "program cannot read"));
}

} // namespace
