// SPDX-License-Identifier: MIT
// quillmoor-cli --format=aes-gcm: its options, the pages and decoder files it writes, and the guarantees of
// overwrite mode for the second format.

#include "../protect/AesPageReader.h"
#include "CliFixture.h"
#include "cipher/Scripts.h"
#include "fileio/TextFile.h"
#include "protect/Driver.h"
#include "protect/Spans.h"
#include "protect/formats/AesFormat.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// What the reader sees after the password: the page whole, the banner after its body start tag.
QString openedText(const QByteArray& source)
{
    // The text a reader sees once the page is opened, built by the core's own aes_page_text from
    // the decoded source, so an openAesPage result can be compared with it directly.
    return protect::aes_page_text(fileio::decode_text(source), {});
}

QByteArray expectedDecoder()
{
    // The decoder file as written: the script in UTF-8 with a CRLF after it. Every se-aes.js the
    // program writes is compared with these bytes.
    return cipher::aes_decoding_script().toUtf8() + "\r\n";
}

} // namespace

// --- options ---

class CliAesUsage : public CliUsageTable
{};

TEST_P(CliAesUsage, rejectedWithStatus2_writesNothing)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    // The folder is listed before the run, so the check after it shows that a refused command
    // writes no page, no SE folder and no decoder file.
    const QStringList before = files();

    const CliRun run = runRefused(GetParam(), {page});

    EXPECT_TRUE(run.err.contains(QStringLiteral("--help")));
    EXPECT_EQ(files(), before);
}

// The cases mark the edges: --kdf-iterations takes 100000 to 10000000 and --remember takes 1 to
// 3650, so 99999, 10000001, 0 and 3651 are refused. Options that need the second format are
// refused both without --format and with --format=blowfish, and the page-shaping ones are refused
// with --decrypt.
INSTANTIATE_TEST_SUITE_P(
    Options, CliAesUsage,
    ::testing::Values(
        UsageCase{"unknownFormat",
                  {"--format=aes"},
                  "invalid value 'aes' for --format (expected blowfish or aes-gcm)"},
        UsageCase{"iterationsBelowTheFloor",
                  {"--format=aes-gcm", "--kdf-iterations=99999"},
                  "--kdf-iterations must be at least 100000"},
        UsageCase{"iterationsZero", {"--format=aes-gcm", "--kdf-iterations=0"}, "must be at least 100000"},
        UsageCase{"iterationsNegative",
                  {"--format=aes-gcm", "--kdf-iterations=-600000"},
                  "must be at least 100000"},
        UsageCase{"iterationsNotANumber",
                  {"--format=aes-gcm", "--kdf-iterations=600k"},
                  "invalid value '600k' for --kdf-iterations"},
        UsageCase{"iterationsAboveTheCeiling",
                  {"--format=aes-gcm", "--kdf-iterations=10000001"},
                  "from 100000 to 10000000"},
        UsageCase{"iterationsWithoutTheFormat",
                  {"--kdf-iterations=600000"},
                  "--kdf-iterations needs --format=aes-gcm"},
        UsageCase{"iterationsWithTheFirstFormat",
                  {"--format=blowfish", "--kdf-iterations=600000"},
                  "--kdf-iterations needs --format=aes-gcm"},
        UsageCase{"promptAsked",
                  {"--format=aes-gcm", "--ask=prompt"},
                  "--ask=prompt is not available with --format=aes-gcm"},
        UsageCase{"rememberZero",
                  {"--format=aes-gcm", "--remember", "0"},
                  "invalid value '0' for --remember (expected a number of days from 1 to 3650)"},
        UsageCase{"rememberPastTenYears", {"--format=aes-gcm", "--remember=3651"}, "from 1 to 3650"},
        UsageCase{"rememberNotANumber", {"--format=aes-gcm", "--remember=7d"}, "invalid value '7d'"},
        UsageCase{"rememberWithoutTheFormat", {"--remember=7"}, "--remember needs --format=aes-gcm"},
        UsageCase{"lockWithoutTheFormat", {"--lock-button"}, "--lock-button needs --format=aes-gcm"},
        UsageCase{"lockBothWays",
                  {"--format=aes-gcm", "--lock-button", "--no-lock-button"},
                  "--lock-button and --no-lock-button cannot be used together"},
        UsageCase{"rememberWithDecrypt",
                  {"--decrypt", "--remember=7"},
                  "--remember shapes protected pages, and --decrypt writes none"},
        UsageCase{"lockWithDecrypt",
                  {"--decrypt", "--no-lock-button"},
                  "--no-lock-button shapes protected pages, and --decrypt writes none"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, aes_passwordRulesApply)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    // A password of lower-case letters only breaks a rule whose message names UPPER CASE. The run
    // is refused as a usage error before anything is written, so the folder still holds only the
    // source.
    const CliRun run = runCli({kAes, page}, "alllowercase\n");
    EXPECT_EQ(run.status, cli::UsageError);
    EXPECT_TRUE(run.err.contains(QStringLiteral("UPPER CASE"))) << run.err.toStdString();
    EXPECT_EQ(files(), QStringList({"page.htm"}));
}

TEST(CliHelp, help_namesBothFormatsAndTheIterations)
{
    const CliRun run = runCli({QStringLiteral("--help")});
    // simplified() folds the help's line breaks and runs of spaces into single spaces, so a
    // fragment matches even where the help wraps it across lines.
    const QString words = QString::fromUtf8(run.out).simplified();
    for (const char* fragment : {"--format <name>", "blowfish", "aes-gcm", "se-aes.js",
                                 "--kdf-iterations <N>", "at least 100000", "600000"})
        EXPECT_TRUE(words.contains(QString::fromUtf8(fragment))) << fragment;
}

// --- how long the reader's browser keeps the key ---

struct KeepingCase
{
    const char* name;
    QStringList options;
    int remember; // 0: no "remember" in the data
    // Whether the data carries "lock" set to 1; false means there is no "lock" key at all.
    bool lock;
};

class CliAesKeeping : public CliTest, public ::testing::WithParamInterface<KeepingCase>
{};

TEST_P(CliAesKeeping, theDataNamesTheDaysAndTheLockControl_andThePageStillOpens)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    const QString out = path(QStringLiteral("out.htm"));
    const CliRun run =
        runCli(QStringList{kAes, kFast} + GetParam().options + QStringList{"-o", out, page}, passwordLine());
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    const QString written = pageText(out);
    const AesPageData data = readAesPage(written);
    // A key missing from the data reads as 0, so presence and value are checked together. For
    // example, rememberBringsTheLock expects remember 7 and lock 1, while noLockAlone expects
    // neither key.
    EXPECT_EQ(data.json.contains(QStringLiteral("remember")), GetParam().remember > 0);
    EXPECT_EQ(data.json.value(QStringLiteral("remember")).toInt(), GetParam().remember);
    EXPECT_EQ(data.json.contains(QStringLiteral("lock")), GetParam().lock);
    EXPECT_EQ(data.json.value(QStringLiteral("lock")).toInt(), GetParam().lock ? 1 : 0);
    // Whatever the keeping options, the page still opens with the password to the sample's text.
    EXPECT_EQ(openAesPage(written, kPassword), openedText(samplePage("page.htm")));
}

// The table shows --remember bringing the lock control with it unless --no-lock-button is given,
// while --lock-button or --no-lock-button alone changes only the lock.
INSTANTIATE_TEST_SUITE_P(
    Options, CliAesKeeping,
    ::testing::Values(KeepingCase{"neither", {}, 0, false},
                      KeepingCase{"rememberBringsTheLock", {"--remember=7"}, 7, true},
                      KeepingCase{"rememberTenYears", {"--remember", "3650"}, 3650, true},
                      KeepingCase{"rememberWithoutTheLock", {"--remember=1", "--no-lock-button"}, 1, false},
                      KeepingCase{"lockAlone", {"--lock-button"}, 0, true},
                      KeepingCase{"noLockAlone", {"--no-lock-button"}, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliHelp, help_saysWhatOnceCovers)
{
    const QString words = QString::fromUtf8(runCli({QStringLiteral("--help")}).out).simplified();
    for (const char* fragment :
         {"--remember <days>", "--lock-button", "--no-lock-button", "the site's key then serves every tab",
          "for as long as a page of the site is open",
          "With --remember DAYS the browser keeps the key for DAYS", "need https or localhost"})
        EXPECT_TRUE(words.contains(QString::fromUtf8(fragment))) << fragment;
}

// --- the format chosen ---

TEST_F(CliTest, aes_defaultIterations_andTheFirstFormatStaysTheDefault)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    // Without --kdf-iterations, the second format records 600000 rounds in the page's data.
    ASSERT_EQ(
        runCli({kAes, QStringLiteral("-o"), path(QStringLiteral("aes.htm")), page}, passwordLine()).status,
        cli::Success);
    const AesPageData data = readAesPage(pageText(path(QStringLiteral("aes.htm"))));
    EXPECT_EQ(data.iterations, 600000);

    // Both no --format at all and --format=blowfish must give exactly the core's first-format page
    // with default options, which shows that blowfish stays the default.
    for (const QStringList& first : {QStringList{}, QStringList{QStringLiteral("--format=blowfish")}}) {
        // The previous pass's output is removed, so each pass writes first.htm anew.
        QFile::remove(path(QStringLiteral("first.htm")));
        ASSERT_EQ(runCli(first + QStringList{QStringLiteral("-o"), path(QStringLiteral("first.htm")), page},
                         passwordLine())
                      .status,
                  cli::Success);
        EXPECT_EQ(bytes(path(QStringLiteral("first.htm"))),
                  expectedPage(samplePage("page.htm"), kPassword, protect::PageOptions{}));
    }
}

TEST_F(CliTest, aes_subfolder_pagesOpenWithThePassword_shareTheSalt_andGetOneDecoderFilePerFolder)
{
    const QString one = writePage(QStringLiteral("a/one.htm"));
    const QString two = writePage(QStringLiteral("a/two.html"));
    const QString three = writePage(QStringLiteral("b/three.htm"));
    // A decoder file already in b/SE stands for one the owner placed there; the run must leave its
    // bytes as they are.
    writeFile(path(QStringLiteral("b/SE/se-aes.js")), "// the owner's own decoder\n");

    const CliRun run = runCli({kAes, kFast, QStringLiteral("--once"), one, two, three}, passwordLine());

    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    // Each page goes into an SE folder beside its source, and each such folder gets its own
    // se-aes.js unless one is already there.
    EXPECT_EQ(files(), QStringList({"a/SE/one.htm", "a/SE/se-aes.js", "a/SE/two.html", "a/one.htm",
                                    "a/two.html", "b/SE/se-aes.js", "b/SE/three.htm", "b/three.htm"}));
    EXPECT_EQ(bytes(path(QStringLiteral("a/SE/se-aes.js"))), expectedDecoder());
    EXPECT_EQ(bytes(path(QStringLiteral("b/SE/se-aes.js"))), QByteArray("// the owner's own decoder\n"));

    QList<AesPageData> pages;
    for (const char* name : {"a/one.htm", "a/two.html", "b/three.htm"}) {
        // Maps a source path to its output: "a/one.htm" becomes "a/SE/one.htm".
        const QString written =
            pageText(path(QString::fromLatin1(name).replace(u'/', QStringLiteral("/SE/"))));
        EXPECT_EQ(openAesPage(written, kPassword), openedText(samplePage(name))) << name;
        // A password that differs only in the case of its last letter must not open the page;
        // openAesPage then gives a null string.
        EXPECT_TRUE(openAesPage(written, QStringLiteral("Quill7moorPW")).isNull());
        pages << readAesPage(written);
        // --once shows in each page's data as "once" set to 1.
        EXPECT_EQ(pages.last().json.value(QStringLiteral("once")).toInt(), 1);
    }
    // One run draws one salt for all its pages, even across folders, while each page gets its own
    // IV.
    EXPECT_EQ(pages[0].salt, pages[1].salt);
    EXPECT_EQ(pages[0].salt, pages[2].salt);
    EXPECT_NE(pages[0].iv, pages[1].iv);
    EXPECT_NE(pages[1].iv, pages[2].iv);
    // kFast sets the rounds, so the data records 100000.
    EXPECT_EQ(pages[0].iterations, 100000);

    // A second run keeps the salt of the pages it finds (ask-once goes on across runs), --new-salt draws a
    // new one, and both keep the decoder files.
    writeFile(path(QStringLiteral("a/SE/se-aes.js")), "// edited by hand\n");
    ASSERT_EQ(runCli({kAes, kFast, QStringLiteral("-q"), one}, passwordLine()).status, cli::Success);
    EXPECT_EQ(readAesPage(pageText(path(QStringLiteral("a/SE/one.htm")))).salt, pages[0].salt);
    ASSERT_EQ(
        runCli({kAes, kFast, QStringLiteral("-q"), QStringLiteral("--new-salt"), one}, passwordLine()).status,
        cli::Success);
    EXPECT_NE(readAesPage(pageText(path(QStringLiteral("a/SE/one.htm")))).salt, pages[0].salt);
    EXPECT_EQ(bytes(path(QStringLiteral("a/SE/se-aes.js"))), QByteArray("// edited by hand\n"));
}

TEST_F(CliTest, aes_besidePagesOfTheFirstFormat_eachFormatKeepsItsOwnDecoderFile)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    const QString other = writePage(QStringLiteral("other.htm"));
    // The first run uses the default format and writes se.js. The second writes se-aes.js into the
    // same SE folder, and neither file replaces the other.
    ASSERT_EQ(runCli({page}, passwordLine()).status, cli::Success);
    ASSERT_EQ(runCli({kAes, kFast, other}, passwordLine()).status, cli::Success);
    EXPECT_EQ(files(), QStringList({"SE/other.htm", "SE/page.htm", "SE/se-aes.js", "SE/se.js", "other.htm",
                                    "page.htm"}));
    // Each decoder file matches its own format's script byte for byte.
    EXPECT_EQ(bytes(path(QStringLiteral("SE/se.js"))), expectedSeJs());
    EXPECT_EQ(bytes(path(QStringLiteral("SE/se-aes.js"))), expectedDecoder());
}

TEST_F(CliTest, aes_inlineDecoder_writesNoDecoderFile)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    const CliRun run = runCli({kAes, kFast, QStringLiteral("--decoder=inline"), page}, passwordLine());
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    // Only the source and the protected page appear: with the decoder inside the page, no
    // se-aes.js is written.
    EXPECT_EQ(files(), QStringList({"SE/page.htm", "page.htm"}));
    const QString written = pageText(path(QStringLiteral("SE/page.htm")));
    EXPECT_TRUE(written.contains(cipher::aes_decoding_script()));
    EXPECT_EQ(openAesPage(written, kPassword), openedText(samplePage("page.htm")));
}

TEST_F(CliTest, aes_outputFile_writesTheDecoderBeside_andDashWritesThePageOnly)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    ASSERT_EQ(runCli({kAes, kFast, QStringLiteral("-o"), path(QStringLiteral("p.htm")), page}, passwordLine())
                  .status,
              cli::Success);
    // With -o, the decoder lands next to the output file, in the test folder itself, rather than
    // in an SE folder.
    EXPECT_EQ(files(), QStringList({"p.htm", "page.htm", "se-aes.js"}));

    // "-" sends the page to standard output. The folder listing is unchanged, so no decoder and no
    // other file is written.
    const CliRun run = runCli({kAes, kFast, QStringLiteral("-o"), QStringLiteral("-"), page}, passwordLine());
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_EQ(files(), QStringList({"p.htm", "page.htm", "se-aes.js"}));
    const QString shown = QString::fromUtf8(run.out);
    EXPECT_TRUE(protect::is_aes_page(shown));
    EXPECT_EQ(openAesPage(shown, kPassword), openedText(samplePage("page.htm")));
}

// --- overwrite mode ---

TEST_F(CliTest, aes_overwrite_backsUpFirst_andLeavesProtectedPagesOfEitherFormatAlone)
{
    const QString page = writePage(QStringLiteral("site/index.htm"));
    const QString classic = writePage(QStringLiteral("site/classic.htm"));
    // The first-format page is made first, in overwrite mode, so the loop below has a protected
    // page of each format to offer again.
    ASSERT_EQ(runCli({QStringLiteral("--save=overwrite"), classic}, passwordLine()).status, cli::Success);
    const QByteArray classicPage = bytes(classic);

    CliRun run = runCli({kAes, kFast, QStringLiteral("--save=overwrite"), page}, passwordLine());
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    // Overwrite mode leaves the source's original bytes in a .bak file beside it and puts the
    // protected page in the source's place.
    EXPECT_EQ(bytes(page + QStringLiteral(".bak")), samplePage("site/index.htm"));
    EXPECT_EQ(openAesPage(pageText(page), kPassword), openedText(samplePage("site/index.htm")));
    const QByteArray aesPage = bytes(page);

    // The page of the second format again, in either format, and the first format's page in the second.
    for (const QStringList& arguments : {QStringList{kAes, kFast, page, classic}, QStringList{page}}) {
        run = runCli(QStringList{QStringLiteral("--save=overwrite")} + arguments, passwordLine());
        EXPECT_EQ(run.status, cli::SomeFailed);
        EXPECT_TRUE(run.err.contains(QStringLiteral("is already a protected page"))) << run.err.toStdString();
        EXPECT_EQ(bytes(page), aesPage);
        EXPECT_EQ(bytes(page + QStringLiteral(".bak")), samplePage("site/index.htm"));
        EXPECT_EQ(bytes(classic), classicPage);
        EXPECT_EQ(bytes(classic + QStringLiteral(".bak")), samplePage("site/classic.htm"));
    }
}

// --- folders and mirrors ---

TEST_F(CliTest, aes_folderWalkAndMirror_writeTheFormatsDecoderBesideThePages_andWarnAboutScriptsLeft)
{
    writePage(QStringLiteral("site/index.htm"));
    // guide.htm holds a script start tag with no end tag, so the docs folder has a page with a
    // script in it.
    writePage(QStringLiteral("site/docs/guide.htm"), "<p>a</p>/script><script>y()");

    // Kept whole, no script is removed, so none is left in place either; --clean cleans and says so.
    CliRun run = runCli({kAes, kFast, QStringLiteral("-r"), path(QStringLiteral("site"))}, passwordLine());
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("left in place"))) << run.err.toStdString();
    run = runCli(
        {kAes, kFast, QStringLiteral("--clean"), QStringLiteral("-r"), path(QStringLiteral("site/docs"))},
        passwordLine());
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("its scripts were left in place"))) << run.err.toStdString();
    // Each folder walked gets its own SE/se-aes.js, and no first-format se.js appears in site/SE.
    EXPECT_TRUE(exists(path(QStringLiteral("site/SE/se-aes.js"))));
    EXPECT_TRUE(exists(path(QStringLiteral("site/docs/SE/se-aes.js"))));
    EXPECT_FALSE(exists(path(QStringLiteral("site/SE/se.js"))));
    EXPECT_EQ(openAesPage(pageText(path(QStringLiteral("site/SE/index.htm"))), kPassword),
              openedText(samplePage("site/index.htm")));

    // With -d, the docs folder is mirrored into out. Its page lands at out/guide.htm and the
    // decoder at out/se-aes.js, next to the pages rather than in an SE folder.
    run = runCli({kAes, kFast, QStringLiteral("-r"), QStringLiteral("-d"), path(QStringLiteral("out")),
                  path(QStringLiteral("site/docs"))},
                 passwordLine());
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_TRUE(exists(path(QStringLiteral("out/se-aes.js"))));
    EXPECT_TRUE(protect::is_aes_page(pageText(path(QStringLiteral("out/guide.htm")))));
}
