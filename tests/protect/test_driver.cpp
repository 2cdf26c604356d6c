// SPDX-License-Identifier: MIT
#include "QStringPrint.h"
#include "cipher/ScriptHost.h"
#include "cipher/Scripts.h"
#include "protect/Driver.h"
#include "protect/Site.h"
#include "protect/Spans.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <vector>

namespace {

// An encoding script that hands back what it was given, to see what reaches the cipher.
const QString kProbeScript = QStringLiteral("function pre_encodeblowfish(t, p) { return t + '|' + p; }");

// The page's unescape, for percent sequences of two hexadecimal digits.
QString unescapePercent(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        bool ok = false;
        // Reads the two characters after position i as hexadecimal.
        const int code = text.mid(i + 1, 2).toInt(&ok, 16);
        // Only a % with two hex digits after it is decoded: "%41" gives 'A', while "%zz" or a
        // trailing "%" stays as it is.
        if (text.at(i) == u'%' && i + 2 < text.size() && ok) {
            out.append(QChar(code));
            // Skips the two digits just decoded.
            i += 2;
        } else {
            out.append(text.at(i));
        }
    }
    return out;
}

struct TextCase
{
    const char* name;
    QString in;
    QString out;
};

// gtest prints a failing case by its name only.
void PrintTo(const TextCase& c, std::ostream* os)
{
    *os << c.name;
}

class CharRefs : public ::testing::TestWithParam<TextCase>
{};

TEST_P(CharRefs, unitsAbove255BecomeDecimalReferences)
{
    EXPECT_EQ(protect::encode_char_refs(GetParam().in), GetParam().out);
}

// Units up to 255 stay; from 256 each unit becomes a decimal reference, a valid surrogate pair
// becomes one reference to its code point, lone or reversed surrogates each become their own, and
// 40000 stays positive.
INSTANTIATE_TEST_SUITE_P(
    Driver, CharRefs,
    ::testing::Values(
        TextCase{"latin1Unchanged", QStringLiteral(u"café\u00FF\u0001"), QStringLiteral(u"café\u00FF\u0001")},
        TextCase{"code256", QStringLiteral(u"\u0100"), "&#256;"},
        TextCase{"cyrillic", QStringLiteral(u"<p>П</p>"), "<p>&#1055;</p>"},
        TextCase{"code40000NeverNegative", QStringLiteral(u"\u9C40"), "&#40000;"},
        TextCase{"code65535", QStringLiteral(u"\uFFFF"), "&#65535;"},
        TextCase{"pairIsOneReference", QStringLiteral(u"a😀b"), "a&#128512;b"},
        TextCase{"loneHighSurrogate", QString(QChar(0xD83D)) + u'x', "&#55357;x"},
        TextCase{"loneLowSurrogate", QString(QChar(0xDE00)), "&#56832;"},
        TextCase{"reversedPairIsTwoReferences", QString(QChar(0xDE00)) + QChar(0xD83D), "&#56832;&#55357;"},
        TextCase{"empty", QString(), QString()}),
    [](const auto& info) { return std::string(info.param.name); });

class Escaping : public ::testing::TestWithParam<TextCase>
{};

// % is escaped first, so "%41" becomes "%2541" and the page's own percent sequences survive one
// unescape.
TEST_P(Escaping, percentFirstThenTheSevenCharacters)
{
    EXPECT_EQ(protect::escape_for_script(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Driver, Escaping,
                         ::testing::Values(TextCase{"all", "\r\n()'\"\\", "%0D%0A%28%29%27%22%5C"},
                                           TextCase{"percentSequenceOfThePage", "%41 %3Cb%3E",
                                                    "%2541 %253Cb%253E"},
                                           TextCase{"loneAndTrailingPercent", "100% %", "100%25 %25"},
                                           TextCase{"othersUntouched", QStringLiteral(u"<b>a&amp;é;</b>"),
                                                    QStringLiteral(u"<b>a&amp;é;</b>")}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Driver, escapedTextCarriesNoScriptBreakerAndUnescapesToItself)
{
    // A fixed seed makes the 500 random texts the same on every run.
    QRandomGenerator random(7);
    // The alphabet mixes the seven escaped characters with % and hex digits, so random text forms
    // sequences like "%25" that unescape could misread.
    const QString alphabet = QStringLiteral(u"%\r\n()'\"\\ab <>/&;é25AF");
    for (int round = 0; round < 500; ++round) {
        QString text;
        // Each text is 0 to 59 characters long.
        for (int i = random.bounded(60); i > 0; --i)
            text.append(alphabet.at(random.bounded(int(alphabet.size()))));
        const QString escaped = protect::escape_for_script(text);
        // None of CR, LF, (, ), ', " or backslash may be left to break the script that carries the
        // text.
        EXPECT_EQ(escaped.indexOf(QRegularExpression(QStringLiteral("[\\r\\n()'\"\\\\]"))), -1) << escaped;
        // One unescape returns exactly the original text.
        EXPECT_EQ(unescapePercent(escaped), text);
    }
}

TEST(Driver, bannerNamesTheSiteAndStandsInOneStringLiteral)
{
    const QString banner = protect::notice_banner();
    EXPECT_TRUE(banner.startsWith(QStringLiteral(
        "<table width='100%' border='0' cellspacing='0' cellpadding='4' bgcolor='red'><tr><td align = "
        "'center'><font style ='font-family: Verdana, Arial, Helvetica, sans-serif; font-size: 12px; color: "
        "#FFFFFF; background-color: red'>This page is protected by Quillmoor&nbsp;</font><a href='")));
    EXPECT_TRUE(banner.endsWith(QStringLiteral("color: #FFFFFF; background-color:red'>") +
                                protect::site_host() + QStringLiteral("</font></b></a></td></tr></table>")));
    EXPECT_TRUE(banner.contains(QStringLiteral("<a href='") + protect::site_address() +
                                QStringLiteral("' target='_blank'> <b>")));
    // No double quote, so the banner fits inside the double-quoted string of banner_script below.
    EXPECT_FALSE(banner.contains(u'"'));
    EXPECT_EQ(protect::banner_script(),
              QStringLiteral("<script>document.write(\"") + banner + QStringLiteral("\")</script>"));
    // The host is bare: no scheme and no trailing slash.
    EXPECT_FALSE(protect::site_host().contains(QLatin1String("://")));
    EXPECT_FALSE(protect::site_host().endsWith(u'/'));
    EXPECT_EQ(protect::update_check_address(), protect::site_address() + "update/up_check.php?cver=420");
}

// ---- template body ----

// A template of the given length, filled with x, with markers placed at 1-based positions.
QString templateWith(qsizetype length, const std::vector<std::pair<qsizetype, QString>>& marks)
{
    QString text(length, u'x');
    // Each mark overwrites as many x's as it has characters, so the template keeps its length.
    for (const auto& [position, mark] : marks)
        text.replace(position - 1, mark.size(), mark);
    return text;
}

TEST(TemplateBody, searchStartsAtPosition300)
{
    // A "<BODY" at position 400 is found in any letter case, and the body runs from index 399 to
    // the end.
    const QString onlyAt400 = templateWith(2000, {{400, "<BODY"}});
    EXPECT_EQ(protect::template_body_of(onlyAt400), onlyAt400.mid(399));

    // The tag at 120 is before position 300 and is ignored; the one at 900 is taken.
    const QString twice = templateWith(2000, {{120, "<body"}, {900, "<Body"}});
    EXPECT_EQ(protect::template_body_of(twice), twice.mid(899));

    // A tag starting exactly at position 300 is found.
    const QString at300 = templateWith(400, {{300, "<body"}});
    EXPECT_EQ(protect::template_body_of(at300), at300.mid(299));

    // A tag starting at 299 is not found, though most of it lies past 300.
    EXPECT_EQ(protect::template_body_of(templateWith(400, {{299, "<body"}})), QString());
    // A template shorter than 300 characters has no body.
    EXPECT_EQ(protect::template_body_of(templateWith(299, {{10, "<body"}})), QString());
    EXPECT_EQ(protect::template_body_of(QString()), QString());
}

TEST(TemplateBody, loweringKeepsPositions)
{
    // U+0130 lowers to two code units as a whole string; the search must not shift.
    QString text = templateWith(400, {{299, "<body"}});
    // U+0130 lowers to two units when the whole string is lowered; that would move the tag from
    // 299 to 300 and wrongly find it.
    text[0] = QChar(0x0130);
    EXPECT_EQ(protect::template_body_of(text), QString());
}

TEST(TemplateBody, onlySpacesAreTrimmed)
{
    // 320 x's, then a body with a tab inside and CRLF plus two spaces after it.
    const QString text = QString(320, u'x') + QStringLiteral("<body>\tHi</body>\r\n  ");
    // Only the trailing spaces go; tab and CRLF stay.
    EXPECT_EQ(protect::template_body_of(text), QStringLiteral("<body>\tHi</body>\r\n"));
}

// ---- strong_encrypt ----

class StrongEncrypt : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // Never created in the fresh directory, so strong_encrypt finds no template.
    QString missingTemplate() const { return m_dir.filePath(QStringLiteral("se_template.htm")); }

    // m_templateBody is passed by reference and gets the template body; the callback records each
    // busy change in order.
    protect::EncryptResult encrypt(const QString& page, const QString& password, const QString& script)
    {
        return protect::strong_encrypt(page, password, script, m_templateBody, missingTemplate(),
                                       [this](bool busy) { m_busy.push_back(busy); });
    }

    QTemporaryDir m_dir;
    // Starts non-empty, so emptying it shows strong_encrypt overwrote it.
    QString m_templateBody = QStringLiteral("left from before");
    std::vector<bool> m_busy;
};

TEST_F(StrongEncrypt, cipherReceivesTheBannerThenTheCleanedEscapedPage)
{
    // Quotes, brackets, a backslash, percent sequences, non-Latin characters, an emoji, a script
    // and a link, so each step of the preparing path shows in what reaches the cipher.
    const QString page = QStringLiteral(u"<p class=\"c\">It's (1) C:\\dir %41 %3Cb%3E é П 😀</p>\r\n"
                                        u"<SCRIPT>alert('x')</script><a href='x.htm'>next</a>kmqqqd");
    // The probe appends the password verbatim, so its quote, backslash and CRLF show it is passed
    // without escaping.
    const QString password = QStringLiteral("it's a \\ pass\r\n");
    const protect::EncryptResult result = encrypt(page, password, kProbeScript);
    ASSERT_TRUE(result.ok()) << result.error();

    // What reaches the cipher: banner script and cleaned page, references above 255, then
    // escaping.
    const QString expected = protect::escape_for_script(protect::banner_script() +
                                                        protect::encode_char_refs(protect::prepare(page)));
    EXPECT_EQ(result->ciphertext, expected + u'|' + password);
    EXPECT_TRUE(result->ciphertext.startsWith(protect::escape_for_script(protect::banner_script())));
    const QString reached = result->ciphertext.left(expected.size());
    // The part before "|" is the text alone, without the password the probe appended.
    EXPECT_EQ(reached.indexOf(QRegularExpression(QStringLiteral("[\\r\\n()'\"\\\\]"))), -1);
    EXPECT_TRUE(reached.contains(QLatin1String("%2541 %253Cb%253E")));
    EXPECT_TRUE(reached.contains(QLatin1String("&#1055; &#128512;")));
    // The script is removed by prepare before encryption.
    EXPECT_FALSE(reached.contains(QLatin1String("alert")));
    // The cleaned page ends with the replacement link twice.
    EXPECT_TRUE(unescapePercent(reached).endsWith(protect::replacement_link() + protect::replacement_link()));
    // Busy is set once before the host runs and cleared after it.
    EXPECT_EQ(m_busy, (std::vector<bool>{true, false}));
    EXPECT_TRUE(m_templateBody.isEmpty()); // no template file
}

// The threshold of character references, at both sides of 255, on the path strong_encrypt takes (one
// pass over the cleaned text) and on the reference steps, each against the text written out by hand.
TEST_F(StrongEncrypt, characterReferencesBeginAbove255OnTheRealPath)
{
    const struct
    {
        const char* name;
        QString page;
        QString reached; // after the banner, as the cipher receives it
    } cases[] = {
        {"thorn", QStringLiteral(u"\u00FE"), QStringLiteral(u"\u00FE")},
        {"yDiaeresis", QStringLiteral(u"\u00FF"), QStringLiteral(u"\u00FF")},
        {"aMacron", QStringLiteral(u"\u0100"), QStringLiteral("&#256;")},
        {"allThreeInText", QStringLiteral(u"x\u00FE\u00FF\u0100(y)"),
         QStringLiteral(u"x\u00FE\u00FF&#256;%28y%29")},
    };
    // Every case starts with the same escaped banner, so only the text after it differs.
    const QString banner = protect::escape_for_script(protect::banner_script());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const protect::EncryptResult result = encrypt(c.page, QStringLiteral("Secret1"), kProbeScript);
        ASSERT_TRUE(result.ok()) << result.error();
        // 254 and 255 stay, 256 becomes &#256;, and the brackets are escaped after the references
        // are made.
        EXPECT_EQ(result->ciphertext, banner + c.reached + QStringLiteral("|Secret1"));
        // strong_encrypt, escaped_with_banner and the two separate steps must all agree.
        EXPECT_EQ(protect::escaped_with_banner(c.page), banner + c.reached);
        EXPECT_EQ(protect::escape_for_script(protect::encode_char_refs(c.page)), c.reached);
    }
}

TEST_F(StrongEncrypt, emptyPageCarriesTheBannerAlone)
{
    // An empty page still goes through the cipher, carrying only the banner.
    const protect::EncryptResult result = encrypt(QString(), QStringLiteral("Secret1"), kProbeScript);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->ciphertext, protect::escape_for_script(protect::banner_script()) + "|Secret1");
}

TEST_F(StrongEncrypt, hostFailuresComeBackAsErrorsAndEndTheBusyTime)
{
    const struct
    {
        const char* name;
        QString script;
    } cases[] = {
        {"syntaxError", QStringLiteral("function pre_encodeblowfish(")},
        {"throws", QStringLiteral("function pre_encodeblowfish(t, p) { throw new Error('broken'); }")},
        {"missingFunction", QStringLiteral("var x = 1;")},
        {"emptyScript", QString()},
    };
    // A syntax error, a throw, a missing function and an empty script each come back as an error
    // with no ciphertext.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_busy.clear();
        const protect::EncryptResult result = encrypt(QStringLiteral("<p>x</p>"), "Secret1", c.script);
        EXPECT_FALSE(result.ok());
        EXPECT_FALSE(result.error().isEmpty());
        EXPECT_TRUE(result->ciphertext.isEmpty());
        // Busy ends even when the host fails.
        EXPECT_EQ(m_busy, (std::vector<bool>{true, false}));
    }
}

TEST_F(StrongEncrypt, noValueFromTheScriptIsEmptyCiphertext)
{
    // A function that returns nothing is no error; the ciphertext is just empty.
    const protect::EncryptResult result =
        encrypt(QStringLiteral("x"), "Secret1", QStringLiteral("function pre_encodeblowfish(t, p) {}"));
    EXPECT_TRUE(result.ok());
    EXPECT_TRUE(result->ciphertext.isEmpty());
}

TEST_F(StrongEncrypt, templateBodyIsTakenFromTheGivenTemplate)
{
    const QString path = m_dir.filePath(QStringLiteral("t.htm"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 310 filler characters put "<BODY" at position 311, past 300, and two trailing spaces follow
    // the closing tag.
    file.write(QByteArray(310, 'h') + "<BODY bgcolor=white><p>Enter it</p></BODY></HTML>  ");
    file.close();
    ASSERT_TRUE(protect::strong_encrypt("x", "Secret1", kProbeScript, m_templateBody, path).ok());
    // The body runs from the tag to the end, without the trailing spaces.
    EXPECT_EQ(m_templateBody, QStringLiteral("<BODY bgcolor=white><p>Enter it</p></BODY></HTML>"));

    // A template that cannot be read is an error naming it, before the host starts.
    const QString folder = m_dir.filePath(QStringLiteral("folder.htm"));
    // A folder with a page's name cannot be read as a template.
    ASSERT_TRUE(QDir().mkdir(folder));
    m_busy.clear();
    const protect::EncryptResult failed = protect::strong_encrypt(
        "x", "Secret1", kProbeScript, m_templateBody, folder, [this](bool busy) { m_busy.push_back(busy); });
    EXPECT_FALSE(failed.ok());
    // The error names the template by its native path.
    EXPECT_TRUE(failed.error().contains(QDir::toNativeSeparators(folder))) << failed.error();
    // The busy callback is never called, so the host did not start.
    EXPECT_TRUE(m_busy.empty());
}

// ---- with the real encoding script ----

QString decrypt(const QString& ciphertext, const QString& password)
{
    cipher::ScriptHost host;
    EXPECT_TRUE(host.addCode(cipher::encoding_script()).ok);
    // Wrapper that sets the script's inpdata and passwd, resets bf_Init, calls decodeblowfish and
    // returns outdata.
    EXPECT_TRUE(
        host.addCode(QStringLiteral("function test_decode(c, p) { inpdata = c; passwd = p; bf_Init = 0; "
                                    "decodeblowfish(); return outdata; }"))
            .ok);
    const cipher::ScriptResult plain = host.call(QStringLiteral("test_decode"), {ciphertext, password});
    EXPECT_TRUE(plain.ok) << plain.error;
    QString text = plain.value;
    // Trailing NUL characters pad out the last block and are not part of the text.
    while (text.endsWith(QChar(0)))
        text.chop(1);
    return text;
}

TEST_F(StrongEncrypt, nothingPassesBetweenPages)
{
    const QString script = cipher::encoding_script();
    const QString page = QStringLiteral(u"<h1>Title</h1><p>Some text, é and П.</p>");
    // Each password appears twice, so a repeat shows whether anything carried over from the page
    // before.
    const QString passwords[] = {QStringLiteral("FirstPass1"), QStringLiteral("o'Neil\\Two"),
                                 QStringLiteral("FirstPass1"), QStringLiteral("o'Neil\\Two")};
    QStringList ciphertexts;
    for (const QString& password : passwords) {
        const protect::EncryptResult result = encrypt(page, password, script);
        ASSERT_TRUE(result.ok()) << result.error();
        // The ciphertext is whole blocks of 16 upper-case hex digits.
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^([0-9A-F]{16})+$")).match(result->ciphertext).hasMatch());
        ciphertexts.append(result->ciphertext);
    }
    // Same password, same ciphertext: no state passes from one page to the next.
    EXPECT_EQ(ciphertexts[0], ciphertexts[2]);
    EXPECT_EQ(ciphertexts[1], ciphertexts[3]);
    EXPECT_NE(ciphertexts[0], ciphertexts[1]);

    // Built without prepare, so the test also holds that prepare leaves this page unchanged.
    const QString reached =
        protect::escape_for_script(protect::banner_script() + protect::encode_char_refs(page));
    EXPECT_EQ(decrypt(ciphertexts[0], passwords[0]), reached);
    EXPECT_EQ(decrypt(ciphertexts[1], passwords[1]), reached);
}

TEST_F(StrongEncrypt, awkwardPasswordGivesWhatTheScriptComputesDirectly)
{
    const QString script = cipher::encoding_script();
    // A quote, backslash, double quote, CRLF, U+2028 and non-Latin letters, any of which could
    // break a password placed in script text.
    const QString password = QStringLiteral(u"a'b\\c\"d\r\ne\u2028fПé");
    const protect::EncryptResult result = encrypt(QStringLiteral("<p>x</p>"), password, script);
    ASSERT_TRUE(result.ok());

    cipher::ScriptHost host;
    ASSERT_TRUE(host.addCode(script).ok);
    const QString text = protect::escape_for_script(protect::banner_script() + QStringLiteral("<p>x</p>"));
    // The password goes in as an argument, so equality shows strong_encrypt passes it on
    // unchanged.
    const cipher::ScriptResult direct = host.call(QStringLiteral("pre_encodeblowfish"), {text, password});
    ASSERT_TRUE(direct.ok);
    EXPECT_EQ(result->ciphertext, direct.value);
}

// A large page goes through the program's own script in pieces; its ciphertext is still the one a single
// call over the whole prepared text gives, padding and all (the text's length is no multiple of 8).
TEST_F(StrongEncrypt, largePageInPiecesGivesTheCiphertextOfOneCall)
{
    const QString script = cipher::encoding_script();
    QString page;
    // Grows the page past two pieces and 1000 more, so the text is split into at least three
    // pieces.
    while (page.size() < 2 * protect::kScriptPieceChars + 1000)
        page += QStringLiteral(u"<p>Z\u00fcrich \u041f\u0440\u0438 (\"x\") 100%</p>\r\n");
    // The odd tail keeps the text's length off a multiple of 8, which is asserted below.
    page += QStringLiteral("<b>end");
    const QString password = QStringLiteral("Pieces1x");
    const protect::EncryptResult result = encrypt(page, password, script);
    ASSERT_TRUE(result.ok()) << result.error();

    const QString text = protect::escaped_with_banner(protect::prepare(page));
    ASSERT_GT(text.size(), 2 * protect::kScriptPieceChars);
    ASSERT_NE(text.size() % 8, 0);
    cipher::ScriptHost host;
    ASSERT_TRUE(host.addCode(script).ok);
    const cipher::ScriptResult whole = host.call(QStringLiteral("pre_encodeblowfish"), {text, password});
    ASSERT_TRUE(whole.ok) << whole.error;
    // Each 8 characters make one block of 16 hex digits, the last one padded: 17 characters give 3
    // blocks and 48 digits.
    EXPECT_EQ(result->ciphertext.size(), (text.size() + 7) / 8 * 16);
    EXPECT_EQ(result->ciphertext, whole.value);
}

// The pieces are the escaped text cut at whole multiples of their size, also where a reference or an
// escape of one character straddles a cut.
TEST(Driver, escapedPiecesAreTheEscapedTextCutInOrder)
{
    // Every kind of expansion appears: a Cyrillic reference, an emoji as one reference, % as %25,
    // CR/LF and quotes as escapes, then 40 q's.
    const QString page = QStringLiteral(u"ab\u041f(cd)\U0001F600%\r\n\u00e9xyz'\"\\") + QString(40, u'q');
    const QString whole = protect::escaped_with_banner(page);
    // 8, 16 and 24 cut the text in several places; a size past its length gives a single piece.
    for (const qsizetype size : {qsizetype(8), qsizetype(16), qsizetype(24), whole.size() + 8}) {
        SCOPED_TRACE(size);
        const std::vector<QByteArray> pieces = protect::escaped_with_banner_pieces(page, size);
        QString joined;
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            // Every piece but the last is exactly the given size.
            if (i + 1 < pieces.size()) {
                EXPECT_EQ(pieces[i].size(), size);
            }
            // Pieces hold Latin-1 bytes, so joining them back as Latin-1 must give the whole
            // escaped text.
            joined += QString::fromLatin1(pieces[i]);
        }
        EXPECT_EQ(joined, whole);
    }
}

} // namespace
