// SPDX-License-Identifier: MIT
// What a protected page's maker is told besides success: scripts or links left in place, a decoder
// file that cannot open the pages beside it, a page too large to protect, a password cut short.

#include "BatchFixture.h"
#include "QStringPrint.h"
#include "TestFiles.h"
#include "cipher/Scripts.h"
#include "fileio/TextFile.h"
#include "protect/DecoderCheck.h"
#include "protect/PageLimit.h"
#include "protect/PasswordRules.h"
#include "protect/Spans.h"
#include "protect/formats/AesFormat.h"

#include <sys/stat.h>

namespace {

// --- spans left in place ---

struct LeftCase
{
    const char* name;
    QString page;
    bool scripts;
    bool links;
    bool unchanged; // the removal left the page exactly as it was
};

// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const LeftCase& c, std::ostream* os)
{
    *os << c.name;
}

class SpansLeftCases : public ::testing::TestWithParam<LeftCase>
{};

// prepare removes the script and link spans it can close and reports in left any start tag still
// present afterwards. Cases marked unchanged also check that nothing was removed.
TEST_P(SpansLeftCases, anyStartTagStillThereAfterTheRemovalIsReported)
{
    const LeftCase& c = GetParam();
    protect::SpansLeft left;
    const QString cleaned = protect::prepare(c.page, &left);
    EXPECT_EQ(left.scripts, c.scripts);
    EXPECT_EQ(left.links, c.links);
    if (c.unchanged) {
        EXPECT_EQ(cleaned, c.page);
    }
}

// tidy closes both spans, so both are removed and nothing is left. A space or line break before
// the end tag's > keeps it from ending the span, so the start tag stays and is reported. With one
// closed and one open script, the first goes and the second is reported. A bare "<a" at the end
// counts as a link start, but a-tag, scripted, abbr and similar names do not.
INSTANTIATE_TEST_SUITE_P(
    Warnings, SpansLeftCases,
    ::testing::Values(
        LeftCase{"tidy", "<p><script>a()</script><a href=x>b</a></p>", false, false, false},
        LeftCase{"scriptEndWithSpace", "<p>a</p><script>alert(1)</script ><p>b</p>", true, false, true},
        LeftCase{"scriptEndOnNextLine", "<SCRIPT>f()</SCRIPT\n>", true, false, true},
        // DocBook closes its links as "</A" and a line break: no end marker, no link replaced.
        LeftCase{"docBookLinks",
                 "<P>See <A\nHREF=\"a.html\"\n>one</A\n> and <A\nHREF=\"b.html\"\n>two</A\n>.</P>", false,
                 true, true},
        LeftCase{"oneOfTwoScriptsUnclosed", "<script>a()</script><script>b()", true, false, false},
        LeftCase{"startTagAtTheEnd", "<p>x</p><a", false, true, true},
        LeftCase{"scriptAndLinkBothLeft", "<script src=x></script ><a href=y>z</A >", true, true, true},
        // Tags that only begin like a link or a script are none.
        LeftCase{"tagsBeginningLikeALink",
                 "<abbr>a</abbr><address>b</address><aside>c</aside><article>d</article><a href=x>y</a>",
                 false, false, false},
        LeftCase{"customElement", "<a-tag>x</a-tag><scripted>y</scripted>", false, false, true},
        LeftCase{"noMarkers", "<p>plain</p>", false, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty SpansLeft gives no warning. With both flags set, the warning starts with the quoted
// path and names scripts and links.
TEST(Warnings, spansLeftWarningNamesThePageAndWhatStayed)
{
    EXPECT_TRUE(protect::spans_left_warning(QStringLiteral("/x/p.htm"), {}).isEmpty());
    const QString both = protect::spans_left_warning(QStringLiteral("/x/p.htm"), {true, true});
    EXPECT_TRUE(both.startsWith(QStringLiteral("\"/x/p.htm\": its scripts and links were left in place")))
        << both;
}

TEST(Warnings, aesPageTextReportsWhatStayedToo)
{
    protect::SpansLeft left;
    // This uses the same choice the plaintext test below calls clean. The unclosed script is
    // reported, and there is no link to report.
    protect::aes_page_text(QStringLiteral("<script>x()</script >"), {true, true, {}}, &left);
    EXPECT_TRUE(left.scripts);
    EXPECT_FALSE(left.links);
}

// The batch still writes a protected copy at one/SE/a.htm. It gives one warning, naming a's native
// path and only scripts, and b gets none.
TEST_F(Batch, pageWhoseScriptEndHasASpace_isWrittenUnchangedInsideWithAWarning)
{
    put(QStringLiteral("one/a.htm"), "<p>a</p><script>alert(1)</script ><p>b</p>");
    const protect::BatchReport report = run({QStringLiteral("one/a.htm"), QStringLiteral("one/b.htm")});
    ASSERT_EQ(report.failures(), 0);
    ASSERT_EQ(report.pages[0].warnings.size(), 1);
    EXPECT_TRUE(report.pages[0].warnings[0].contains(QStringLiteral("its scripts were left in place")))
        << report.pages[0].warnings[0];
    EXPECT_TRUE(report.pages[0].warnings[0].contains(QDir::toNativeSeparators(path("one/a.htm"))));
    EXPECT_TRUE(report.pages[1].warnings.isEmpty());
    EXPECT_TRUE(isProtectedPage(QStringLiteral("one/SE/a.htm")));
}

// --- a decoder file that is there already ---

class KeptDecoder : public ::testing::Test, public TestFolder
{
protected:
    // Uses path from TestFolder, under the name of the decoder's file.
    QString file(const QString& name) const { return path(name); }
};

TEST_F(KeptDecoder, onlyAScriptThatCanOpenThePagesPassesUnnamed)
{
    const QString shipped = cipher::decoding_script();
    const QByteArray shippedBytes = fileio::text_file_bytes(shipped);
    const QString aesShipped = cipher::aes_decoding_script();
    // Each case holds the bytes on disk, the script this run would have written and a phrase the
    // warning must contain.
    const struct
    {
        const char* name;
        QByteArray bytes;
        QString script;   // what this run would have written
        const char* said; // empty: no warning
    } cases[] = {
        {"theShippedOne", shippedBytes, shipped, ""},
        {"shippedWithUnixLineEnds", shipped.toUtf8() + "\n", shipped, ""},
        {"anEarlierVersionWithTheSameCalls",
         QByteArray("/* older */\nvar OOO0000, makeform;\n(function () {\n  OOO0000 = function () {};\n"
                    "  makeform = function () {};\n})();\n"),
         shipped, ""},
        {"anotherDecoderThatDefinesTheCalls",
         QByteArray("function OOO0000() { OO0000O = x(OO00O0O, O00OOOO); }\nfunction makeform() {}\n"),
         shipped, ""},
        {"anEarlierVersionOfOursCutShort",
         QByteArray("/*\n * Quillmoor page decoding script.\n */\nvar OOO0000, makeform;\n(function () {\n"
                    "    OOO0000 = function () {};\n    makeform = function () {"),
         shipped, "it is cut short"},
        {"empty", QByteArray(), shipped, "it is empty"},
        {"blank", QByteArray(" \r\n\r\n"), shipped, "it is empty"},
        {"cutShort", shippedBytes.left(shippedBytes.size() / 2), shipped, "it is cut short"},
        {"cutAfterTheNames", shippedBytes.left(shippedBytes.size() - 12), shipped, "it is cut short"},
        {"someOtherScript", QByteArray("console.log('hello');\n"), shipped,
         "it lacks OOO0000 and makeform, which the pages call"},
        {"aesDecoderWhereBlowfishPagesAre", fileio::text_file_bytes(aesShipped), shipped,
         "it lacks OOO0000 and makeform"},
        {"aesShipped", fileio::text_file_bytes(aesShipped), aesShipped, ""},
        {"aesEmpty", QByteArray(), aesShipped, "it is empty"},
        {"blowfishDecoderWhereAesPagesAre", shippedBytes, aesShipped, "it lacks quillmoor-aes-data"},
    };
    // se.js is rewritten for each case. The cases pass a kept decoder that defines OOO0000 and
    // makeform, whatever else it holds and whatever its line ends. Whitespace-only counts as
    // empty. A file cut short is named even when both names are in it, as cutAfterTheNames drops
    // only the last 12 bytes. Each format needs its own decoder, so the AES script fails beside
    // Blowfish pages and the reverse.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(QStringLiteral("se.js"), c.bytes);
        const QString warning = protect::kept_decoder_warning(file(QStringLiteral("se.js")), c.script);
        if (!*c.said) {
            EXPECT_TRUE(warning.isEmpty()) << warning;
            continue;
        }
        // Every warning holds the phrase, the file's native path and what this means for the
        // pages.
        EXPECT_TRUE(warning.contains(QString::fromUtf8(c.said))) << warning;
        EXPECT_TRUE(warning.contains(QDir::toNativeSeparators(file(QStringLiteral("se.js"))))) << warning;
        EXPECT_TRUE(warning.contains(QStringLiteral("the pages beside it will not open"))) << warning;
    }
}

TEST_F(KeptDecoder, aPipeOrAFolderIsNamedWithoutWaiting)
{
    // Opening a FIFO for reading blocks until a writer appears, so this returns only if the check
    // looks at the file's type before reading it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(file(QStringLiteral("se.js"))).constData(), 0600), 0);
    EXPECT_TRUE(protect::kept_decoder_warning(file(QStringLiteral("se.js")), cipher::decoding_script())
                    .contains(QStringLiteral("it is not a regular file")));
    // A folder under the AES decoder's name is reported the same way.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("se-aes.js")));
    EXPECT_TRUE(
        protect::kept_decoder_warning(file(QStringLiteral("se-aes.js")), cipher::aes_decoding_script())
            .contains(QStringLiteral("it is not a regular file")));
}

TEST_F(Batch, emptySeJs_isNamedOnceAndKept)
{
    // An empty decoder already exists in one/SE; folder two has none.
    ASSERT_TRUE(QDir(path("one")).mkpath(QStringLiteral("SE")));
    put(QStringLiteral("one/SE/se.js"), QByteArray());
    const protect::BatchReport report =
        run({QStringLiteral("one/a.htm"), QStringLiteral("one/b.htm"), QStringLiteral("two/c.htm")});
    ASSERT_EQ(report.failures(), 0);
    QStringList warnings;
    for (const protect::BatchPage& page : report.pages)
        warnings << page.warnings;
    // a and b share one/SE, yet the empty se.js is named only once across the whole report.
    ASSERT_EQ(warnings.size(), 1) << warnings.join(u'\n');
    EXPECT_TRUE(warnings[0].contains(QDir::toNativeSeparators(path("one/SE/se.js")))) << warnings[0];
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("it is empty"))) << warnings[0];
    // The empty file is kept as it was, while two/SE gets the shipped decoder's bytes.
    EXPECT_EQ(bytes(QStringLiteral("one/SE/se.js")), QByteArray());
    EXPECT_TRUE(isProtectedPage(QStringLiteral("one/SE/a.htm")));
    EXPECT_EQ(bytes(QStringLiteral("two/SE/se.js")), fileio::text_file_bytes(cipher::decoding_script()));
}

TEST_F(Batch, overwrite_emptySeJsBesideThePages_isNamedAndKept)
{
    put(QStringLiteral("one/se.js"), QByteArray());
    // In Overwrite mode the decoder checked is the one beside the page, one/se.js, and it is also
    // kept empty.
    m_request.mode = protect::SaveMode::Overwrite;
    const protect::BatchReport report = run({QStringLiteral("one/a.htm")});
    ASSERT_EQ(report.failures(), 0);
    ASSERT_EQ(report.pages[0].warnings.size(), 1);
    EXPECT_TRUE(report.pages[0].warnings[0].contains(QStringLiteral("it is empty")));
    EXPECT_EQ(bytes(QStringLiteral("one/se.js")), QByteArray());
}

TEST_F(Batch, inlineDecoder_aBrokenSeJsBesideIsNoConcern)
{
    ASSERT_TRUE(QDir(path("one")).mkpath(QStringLiteral("SE")));
    put(QStringLiteral("one/SE/se.js"), QByteArray());
    // With decode_inline set, the broken se.js beside the page raises no warning.
    m_settings.options.decode_inline = true;
    const protect::BatchReport report = run({QStringLiteral("one/a.htm")});
    ASSERT_EQ(report.failures(), 0);
    EXPECT_TRUE(report.pages[0].warnings.isEmpty());
}

TEST(WriteProtectedPage, keptDecoderThatCannotOpenThePageIsNamed)
{
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("p.htm"));
    {
        QFile script(dir.filePath(QStringLiteral("se.js")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    }
    QStringList warnings;
    // An empty return means no error. The warning about the empty se.js beside the page is
    // appended to warnings.
    EXPECT_TRUE(protect::write_protected_page(page, QStringLiteral("<HTML>"), false,
                                              cipher::decoding_script(), QStringLiteral("se.js"), &warnings)
                    .isEmpty());
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("it is empty")));
}

// --- page size ---

class SizeLimit : public Batch
{
protected:
    // Sets a 100-byte limit for every test of this fixture, after Batch's own setup.
    void SetUp() override
    {
        Batch::SetUp();
        protect::set_page_size_limit(100);
    }
    // Sets the limit back to 0. With no limit set, PageLimit below expects page_size_limit() to
    // equal kMaxPageBytes.
    void TearDown() override { protect::set_page_size_limit(0); }
};

TEST_F(SizeLimit, pageAboveTheLimitIsRefusedBeforeAnyWorkAndLeftAlone)
{
    // 3 + 120 + 4 = 127 bytes, over the 100-byte limit.
    const QByteArray big = "<p>" + QByteArray(120, 'x') + "</p>";
    put(QStringLiteral("one/a.htm"), big);
    // Both save modes are tried on the same source. In each, a is refused with its path in the
    // error, b still succeeds, and a is left as it was with no backup and no subfolder copy.
    for (const protect::SaveMode mode : {protect::SaveMode::Subfolder, protect::SaveMode::Overwrite}) {
        m_request.mode = mode;
        const protect::BatchReport report = run({QStringLiteral("one/a.htm"), QStringLiteral("one/b.htm")});
        ASSERT_FALSE(report.pages[0].ok);
        EXPECT_TRUE(report.pages[0].error.contains(QDir::toNativeSeparators(path("one/a.htm"))))
            << report.pages[0].error;
        EXPECT_TRUE(report.pages[0].error.contains(QStringLiteral("above the limit of")))
            << report.pages[0].error;
        EXPECT_TRUE(report.pages[1].ok) << report.pages[1].error;
        EXPECT_EQ(bytes(QStringLiteral("one/a.htm")), big);
        EXPECT_FALSE(QFileInfo::exists(path("one/a.htm.bak")));
        EXPECT_FALSE(QFileInfo::exists(path("one/SE/a.htm")));
    }
}

TEST(PageLimit, limitItselfPassesOneByteMoreDoesNot)
{
    // 255 << 20 is 267,386,880, the figure quoted in the refusal message below.
    EXPECT_GE(protect::kMaxPageBytes, qint64(255) << 20);
    EXPECT_EQ(protect::page_size_limit(), protect::kMaxPageBytes);
    // A page of exactly the limit passes and one byte more is refused. The AES pair shows this
    // with its own limit passed as the third argument.
    EXPECT_TRUE(
        protect::page_size_refusal_for_size(QStringLiteral("p.htm"), protect::kMaxPageBytes).isEmpty());
    EXPECT_TRUE(protect::page_size_refusal_for_size(QStringLiteral("p.htm"), protect::kMaxAesPageBytes,
                                                    protect::kMaxAesPageBytes)
                    .isEmpty());
    EXPECT_FALSE(protect::page_size_refusal_for_size(QStringLiteral("p.htm"), protect::kMaxAesPageBytes + 1,
                                                     protect::kMaxAesPageBytes)
                     .isEmpty());
    // The refusal quotes the path, the size and the limit, in MB and in bytes, with thousands
    // separators.
    EXPECT_EQ(protect::page_size_refusal_for_size(QStringLiteral("p.htm"), protect::kMaxPageBytes + 1),
              QStringLiteral("\"p.htm\" is 267,386,881 bytes, above the limit of 255 MB (267,386,880 "
                             "bytes) for one page; not protected"));
}

// --- password length ---

TEST(PasswordRules, blowfishPasswordPast56CharactersIsWarned)
{
    // 56 characters pass without a warning. 57 draws one that gives the length and says only the
    // first 56 count.
    EXPECT_TRUE(protect::long_password_warning(QString(56, u'a')).isEmpty());
    const QString warning = protect::long_password_warning(QString(57, u'a'));
    EXPECT_TRUE(warning.contains(QStringLiteral("57 characters")) &&
                warning.contains(QStringLiteral("only its first 56 count")))
        << warning;
}

} // namespace

namespace {

// --- the AES page's bytes, built in one buffer ---

TEST(AesPageBytes, ciphertextIsStandardBase64AndTheFileEndsAsAWrittenPage)
{
    // One key and one IV serve both builds below, so the two byte arrays can be compared.
    const protect::AesRunKeyResult key = protect::make_aes_run_key(
        {QStringLiteral("Secret99")}, protect::kAesMinIterations, QByteArray(16, 's'));
    ASSERT_TRUE(key.ok()) << key.error();
    const QByteArray iv(12, 'i');
    // Sizes 0 to 6 cover every base64 remainder: 0, 3 and 6 bytes need no padding, 1 and 4 end in
    // two '=', and 2 and 5 in one.
    for (const qsizetype size : {0, 1, 2, 3, 4, 5, 6, 100}) {
        SCOPED_TRACE(size);
        QByteArray sealed;
        // Starts at 250 and steps by 37, so high bytes are among the sealed data.
        for (qsizetype i = 0; i < size; ++i)
            sealed.append(char(i * 37 + 250));
        const QByteArray bytes = protect::build_aes_page_bytes(key.value(), iv, sealed, false, false,
                                                               QStringLiteral(u"<body>\u00e9</body>"));
        // The data field holds standard base64 of the sealed bytes, followed directly by the
        // script's end.
        EXPECT_TRUE(bytes.contains("\"data\":\"" + sealed.toBase64() + "\"}</script>"))
            << bytes.toStdString();
        // The one-buffer build must equal the text page after conversion by text_file_bytes.
        EXPECT_EQ(bytes, fileio::text_file_bytes(protect::build_aes_page(
                             key.value(), iv, sealed, false, false, QStringLiteral(u"<body>\u00e9</body>"))));
        // The decoder file the page loads holds the script that reads it.
        EXPECT_EQ(protect::AesFormat(key.value(), {}, {}).decoder_script(), cipher::aes_decoding_script());
    }
}

TEST(AesPagePlaintext, isTheUtf8OfThePageText_wholeOrCleaned)
{
    // Converted in slices of 2^20 code units: a pair across a slice's end stays whole.
    const QString page = QString((qsizetype(1) << 20) - 1, u'x') + QStringLiteral(u"😀 é П <a href=x>y</a>") +
                         QString(qsizetype(1) << 20, u'z') + QStringLiteral(u"<script>x()</script>");
    protect::SpansLeft left;
    const protect::AesPageChoice clean{true, true, {}};
    // With the clean choice, the sliced conversion must match converting the cleaned text in one
    // go.
    const QByteArray plain = protect::aes_page_plaintext(page, clean, &left);
    EXPECT_EQ(plain, protect::aes_page_text(page, clean).toUtf8());
    // Kept whole, with the banner inside the first slice or after a pair across the slice's end.
    for (const QString& whole : {page, QString((qsizetype(1) << 20) - 1, u'x') + QStringLiteral(u"😀<body>") +
                                           QString(qsizetype(1) << 20, u'z')})
        EXPECT_EQ(protect::aes_page_plaintext(whole, {}), protect::aes_page_text(whole, {}).toUtf8());
}

} // namespace
