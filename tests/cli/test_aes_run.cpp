// SPDX-License-Identifier: MIT
// quillmoor-cli --format=aes-gcm over several runs: several passwords, the salt kept for ask-once, share
// links, the reader's words and what the options of the second format refuse.

#include "CliFixture.h"
#include "cipher/AesGcm.h"
#include "fileio/TextFile.h"
#include "protect/Driver.h"
#include "protect/PageList.h"
#include "protect/ShareLinks.h"
#include "protect/formats/AesOpen.h"
#include "protect/formats/KekCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// A second password, different from the fixture's kPassword. SetUp writes it into second.txt, and
// pages are opened with it to check that each wrapped key works on its own.
const QString kSecond = QStringLiteral("Second8Password");
// A password that no test lists alongside the others. It checks that a page refuses an outsider,
// and it plants pages whose salts a run with kEnvFirst cannot use.
const QString kStranger = QStringLiteral("Stranger5Pw");

// Passwords in the environment for the cases below, set for each test and cleared after it.
const char* const kEnvFirst = "QM_TEST_FIRST";
const char* const kEnvSecond = "QM_TEST_SECOND";
// Holds the same text as kEnvFirst, so the refusal of one password given under two names can be
// checked.
const char* const kEnvSame = "QM_TEST_SAME";
// Holds a password that the second-password usage case expects the rules to refuse, reported as
// password 2.
const char* const kEnvWeak = "QM_TEST_WEAK";
const char* const kEnvStranger = "QM_TEST_STRANGER";

// Builds the option that makes the program read a password from the named variable. For example,
// env(kEnvFirst) gives --password-env=QM_TEST_FIRST.
QString env(const char* name)
{
    return QStringLiteral("--password-env=") + QString::fromLatin1(name);
}

// Parses the JSON that the page carries in its quillmoor-aes-data script element. The capture
// stops at the first '<', so the block must hold none. A page without the element gives an empty
// capture, which becomes an empty object, so later lookups return undefined values instead of
// failing.
QJsonObject dataBlock(const QString& page)
{
    static const QRegularExpression block(
        QStringLiteral("<script type=\"application/json\" id=\"quillmoor-aes-data\">([^<]*)</script>"));
    return QJsonDocument::fromJson(block.match(page).captured(1).toUtf8()).object();
}

// Decodes a string field as standard base64. A missing or non-string value gives an empty string
// and so empty bytes.
QByteArray base64Field(const QJsonValue& value)
{
    return QByteArray::fromBase64(value.toString().toLatin1());
}

// The page's text under a key-encrypting key, as a share link's reader opens it: the first wrapped key that
// the key unwraps gives the content key. A null QString when none does.
QString openWithKey(const QString& page, const QByteArray& kek)
{
    const QJsonObject data = dataBlock(page);
    // Each entry of keys is one base64 blob: a 12-byte IV followed by the sealed content key. The
    // key-encrypting key is tried on the entries in order.
    for (const QJsonValue& wrapped : data.value(QStringLiteral("keys")).toArray()) {
        const QByteArray bytes = base64Field(wrapped);
        const cipher::BytesResult contentKey =
            cipher::aes256gcm_open(kek, bytes.left(12), bytes.mid(12), "quillmoor-aes-gcm content key");
        // An entry that does not unwrap belongs to another password, so the loop moves on to the
        // next one.
        if (!contentKey.ok)
            continue;
        const cipher::BytesResult text =
            cipher::aes256gcm_open(contentKey.bytes, base64Field(data.value(QStringLiteral("iv"))),
                                   base64Field(data.value(QStringLiteral("data"))));
        // Returns after the first entry that unwraps, even if the body then fails to open. A null
        // string here means the body did not open, not that a later entry was untried.
        return text.ok ? QString::fromUtf8(text.bytes) : QString();
    }
    // Reached when keys is empty, missing, or has no entry that the key unwraps.
    return {};
}

// The key a share link's fragment carries.
QByteArray fragmentKey(const QString& link)
{
    // section(u'#', 1) keeps everything after the first '#'. A link without one gives an empty
    // fragment, and the check below fails.
    const QString fragment = link.section(u'#', 1);
    // EXPECT, not ASSERT: gtest's ASSERT macros only work in functions returning void, so a bad
    // link is reported and decoding still goes on.
    EXPECT_TRUE(fragment.startsWith(QStringLiteral("qm-key="))) << link.toStdString();
    // mid(7) skips the seven characters of "qm-key=". The key is URL-safe base64 with no padding,
    // so a 32-byte key arrives as 43 characters.
    return QByteArray::fromBase64(fragment.mid(7).toLatin1(),
                                  QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray kekOf(const QString& password, const QString& page)
{
    // Takes the salt and iteration count from the page itself, so the derived key matches the one
    // the page was written with.
    const protect::AesPageInfo info = protect::read_aes_page_info(page);
    // Derives a key of kAesKeyBytes bytes from the UTF-8 password with PBKDF2-SHA256. Comparing it
    // with a link's fragment shows which password's derived key the link carries.
    const cipher::BytesResult kek =
        cipher::pbkdf2_sha256(password.toUtf8(), info.salt, info.iterations, cipher::kAesKeyBytes);
    EXPECT_TRUE(kek.ok);
    return kek.bytes;
}

QStringList outLines(const CliRun& run)
{
    // Standard output split into lines, with empty ones dropped, so a trailing newline adds no
    // entry.
    return QString::fromUtf8(run.out).split(u'\n', Qt::SkipEmptyParts);
}

// Keeps, in order, the output lines that begin with start. The tests use it to pick share links
// out of the other output.
QStringList linesStartingWith(const CliRun& run, const QString& start)
{
    QStringList lines;
    for (const QString& line : outLines(run))
        if (line.startsWith(start))
            lines << line;
    return lines;
}

// Before each test, puts five passwords in the environment and writes a password file and four
// malformed reader-text files into the test folder. The usage cases name these files through
// {dir}.
class AesRun : public CliTest
{
protected:
    void SetUp() override
    {
        // kEnvFirst and kEnvSame get the same text on purpose, for the duplicate-password refusal.
        qputenv(kEnvFirst, kPassword.toUtf8());
        qputenv(kEnvSecond, kSecond.toUtf8());
        qputenv(kEnvSame, kPassword.toUtf8());
        qputenv(kEnvWeak, "weakpassword");
        qputenv(kEnvStranger, kStranger.toUtf8());
        // The password file ends in a newline. The two-password test opens the page with kSecond
        // alone, so the line end must not become part of the password.
        writeFile(path(QStringLiteral("second.txt")), kSecond.toUtf8() + "\n");
        // The trailing comma makes this invalid JSON, for badJson. The blowfish case names the
        // same file and still gets the format refusal, so the format is checked before the file is
        // read.
        writeFile(path(QStringLiteral("bad.json")), "{\"title\": \"Members\",}");
        // An array instead of an object. The next two files hold an unknown key and a title that
        // is a number; each file triggers one refusal.
        writeFile(path(QStringLiteral("list.json")), "[\"Members\"]");
        writeFile(path(QStringLiteral("unknown.json")), "{\"title\": \"Members\", \"colour\": \"red\"}");
        writeFile(path(QStringLiteral("number.json")), "{\"title\": 3}");
    }
    void TearDown() override
    {
        // Clears every variable so that no password carries over into the next test's environment.
        for (const char* name : {kEnvFirst, kEnvSecond, kEnvSame, kEnvWeak, kEnvStranger})
            qunsetenv(name);
    }
};

// The refusal cases, each given as a UsageCase with a name, extra arguments and part of the
// expected error.
class AesRunUsage : public AesRun, public ::testing::WithParamInterface<UsageCase>
{};

} // namespace

// --- what the command line refuses ---

TEST_P(AesRunUsage, refusedWithStatus2_writesNothing)
{
    // A real page is written first, so the run is refused for its options and not for a missing
    // input.
    const QString page = writePage(QStringLiteral("page.htm"));
    // The folder listing before the run. Comparing it afterwards shows that a refused run adds or
    // removes no file.
    const QStringList before = files();
    const CliRun run = runRefused(GetParam(), {page});
    // A refused run prints nothing on standard output.
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_EQ(files(), before);
}

// {dir} stands for the test folder. Cases without --format are refused for options that need
// aes-gcm, so the default format is not aes-gcm. fileTwice shows that a path with an extra ./
// still counts as the same file. samePasswordTwice shows that two sources holding equal text are
// refused and numbered in the order given. emptyPasswordFile is refused even without aes-gcm.
INSTANTIATE_TEST_SUITE_P(
    Options, AesRunUsage,
    ::testing::Values(
        UsageCase{"blowfishTwoPasswords",
                  {"--password-env=QM_TEST_FIRST", "--password-file={dir}/second.txt"},
                  "more than one password needs --format=aes-gcm: a page of the blowfish format is encrypted "
                  "with the password itself"},
        UsageCase{"blowfishClean", {"--format=blowfish", "--clean"}, "--clean needs --format=aes-gcm"},
        UsageCase{"blowfishNoBanner", {"--no-banner"}, "--no-banner needs --format=aes-gcm"},
        UsageCase{"blowfishNewSalt", {"--new-salt"}, "--new-salt needs --format=aes-gcm"},
        UsageCase{"blowfishTitle", {"--title=Members"}, "--title needs --format=aes-gcm"},
        UsageCase{"blowfishColour", {"--accent-colour=red"}, "--accent-colour needs --format=aes-gcm"},
        UsageCase{
            "blowfishTextsFile", {"--reader-texts={dir}/bad.json"}, "--reader-texts needs --format=aes-gcm"},
        UsageCase{
            "blowfishShareUrl", {"--share-url=https://example.org/"}, "--share-url needs --format=aes-gcm"},
        UsageCase{"badLang", {"--format=aes-gcm", "--lang=en<x"}, "en<x"},
        UsageCase{"badColour", {"--format=aes-gcm", "--background-colour=red;x"}, "red;x"},
        UsageCase{"badJson",
                  {"--format=aes-gcm", "--reader-texts={dir}/bad.json"},
                  "reader texts {dir}/bad.json: not valid JSON"},
        UsageCase{"jsonNotAnObject",
                  {"--format=aes-gcm", "--reader-texts={dir}/list.json"},
                  "reader texts {dir}/list.json: must hold one JSON object"},
        UsageCase{"jsonUnknownKey",
                  {"--format=aes-gcm", "--reader-texts={dir}/unknown.json"},
                  "reader texts {dir}/unknown.json: unknown key 'colour'"},
        UsageCase{"jsonNotAString",
                  {"--format=aes-gcm", "--reader-texts={dir}/number.json"},
                  "reader texts {dir}/number.json: the value of 'title' is not a string"},
        UsageCase{"jsonMissing",
                  {"--format=aes-gcm", "--reader-texts={dir}/none.json"},
                  "reader texts {dir}/none.json: no such file"},
        UsageCase{"jsonFolder",
                  {"--format=aes-gcm", "--reader-texts={dir}"},
                  "reader texts {dir}: not a regular file"},
        UsageCase{"variableTwice",
                  {"--format=aes-gcm", "--password-env=QM_TEST_FIRST", "--password-env=QM_TEST_FIRST"},
                  "--password-env=QM_TEST_FIRST is given twice; give each password once"},
        UsageCase{
            "fileTwice",
            {"--format=aes-gcm", "--password-file={dir}/second.txt", "--password-file={dir}/./second.txt"},
            "--password-file={dir}/./second.txt is given twice"},
        UsageCase{"samePasswordTwice",
                  {"--format=aes-gcm", "--password-env=QM_TEST_FIRST", "--password-env=QM_TEST_SAME"},
                  "password 1 (--password-env=QM_TEST_FIRST) and password 2 (--password-env=QM_TEST_SAME) "
                  "are the same password"},
        UsageCase{"secondPasswordBreaksTheRules",
                  {"--format=aes-gcm", "--password-env=QM_TEST_FIRST", "--password-env=QM_TEST_WEAK"},
                  "password 2 (--password-env=QM_TEST_WEAK): "},
        UsageCase{"emptyPasswordFile", {"--password-file="}, "--password-file needs a file name"},
        UsageCase{"shareUrlWithoutScheme",
                  {"--format=aes-gcm", "--share-url=example.org/docs"},
                  "--share-url takes the address the output is served under"},
        UsageCase{"shareUrlWithFragment",
                  {"--format=aes-gcm", "--share-url=https://example.org/#top"},
                  "may have no query (?) or fragment (#)"},
        UsageCase{"shareUrlToStandardOutput",
                  {"--format=aes-gcm", "--share-url=https://example.org/", "-o", "-"},
                  "--share-url and -o - cannot be used together"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- several passwords ---

TEST_F(AesRun, twoPasswords_eachOpensThePage_aThirdDoesNot_andTheFirstGivenIsTheFirst)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    const QString out = path(QStringLiteral("out.htm"));
    // The file before the variable: the order across both options counts.
    const CliRun run = runCli(
        {kAes, kFast, QStringLiteral("--password-file=") + path(QStringLiteral("second.txt")), env(kEnvFirst),
         QStringLiteral("--share-url=https://example.org"), QStringLiteral("-o"), out, page});
    // The run must succeed, or the page checks below would read a missing file.
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    const QString written = pageText(out);

    // Each password alone opens the page to the same text, so both wrapped keys seal the one
    // content key.
    const protect::AesOpened bySecond = protect::open_aes_page(written, {kSecond});
    EXPECT_EQ(bySecond.problem, protect::AesProblem::None);
    EXPECT_TRUE(bySecond.text.contains(QStringLiteral("the other page"))) << bySecond.text.toStdString();
    const protect::AesOpened byFirst = protect::open_aes_page(written, {kPassword});
    EXPECT_EQ(byFirst.problem, protect::AesProblem::None);
    EXPECT_EQ(byFirst.text, bySecond.text);
    // A password outside the list is reported as Wrong, not as a damaged page.
    EXPECT_EQ(protect::open_aes_page(written, {kStranger}).problem, protect::AesProblem::Wrong);
    // One wrapped key per password: two passwords give two entries.
    EXPECT_EQ(dataBlock(written).value(QStringLiteral("keys")).toArray().size(), 2);

    // The link carries the key of the password given first, here the file's.
    const QStringList links = linesStartingWith(run, QStringLiteral("https://"));
    ASSERT_EQ(links.size(), 1) << run.out.toStdString();
    // The fragment equals kSecond's derived key under the page's salt. The link therefore holds a
    // derived key rather than a password, and it belongs to the password given first, the file's.
    EXPECT_EQ(fragmentKey(links.constFirst()), kekOf(kSecond, written));
}

// The built program, with two passwords from two pipes: each opens the page, the first pipe named is the
// first password.
TEST_F(AesRun, process_twoPasswordFilesFromProcessSubstitution)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    const QString out = path(QStringLiteral("out.htm"));
    // The built binary runs under bash, because <(...) process substitution is a bash feature.
    // Each password file is then a pipe that can be read only once.
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Paths and passwords go in through environment variables and are expanded inside quotes, so
    // none of them is pasted into the command string.
    environment.insert(QStringLiteral("QM_CLI"), QStringLiteral(QUILLMOOR_CLI_PATH));
    environment.insert(QStringLiteral("QM_PAGE"), page);
    environment.insert(QStringLiteral("QM_OUT"), out);
    environment.insert(QStringLiteral("QM_ONE"), kSecond);
    environment.insert(QStringLiteral("QM_TWO"), kPassword);
    shell.setProcessEnvironment(environment);
    shell.start(QStringLiteral("bash"),
                {QStringLiteral("-c"),
                 QStringLiteral("\"$QM_CLI\" --format=aes-gcm --kdf-iterations=100000 "
                                "--password-file=<(printf '%s\\n' \"$QM_ONE\") "
                                "--password-file=<(printf '%s\\n' \"$QM_TWO\") "
                                "--share-url=https://example.org/ -o \"$QM_OUT\" \"$QM_PAGE\"")});
    // Waits up to 60 seconds. A run that has not finished by then fails the test.
    ASSERT_TRUE(shell.waitForFinished(60000));
    ASSERT_EQ(shell.exitCode(), cli::Success) << shell.readAllStandardError().toStdString();
    const QStringList lines =
        QString::fromUtf8(shell.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
    // Two output lines, with the link expected as the second.
    ASSERT_EQ(lines.size(), 2);
    const QString written = pageText(out);
    // The link's key is kSecond's, and kSecond came through the first pipe named, so the pipes
    // keep their command-line order as passwords.
    EXPECT_EQ(fragmentKey(lines.at(1)), kekOf(kSecond, written));
    // Both passwords, one per pipe, open the page.
    for (const QString& password : {kSecond, kPassword})
        EXPECT_EQ(protect::open_aes_page(written, {password}).problem, protect::AesProblem::None);
}

// --- share links ---

TEST_F(AesRun, shareUrl_oneLinkPerPageWritten_belowTheOutputsTop_whoseKeyOpensThePage)
{
    // Three pages, one with a space and one with a non-ASCII letter in its name, plus a PNG. Three
    // links are expected, not four, so the PNG gets none.
    writePage(QStringLiteral("site/index.htm"));
    writePage(QStringLiteral("site/docs/a b.htm"));
    writePage(QStringLiteral("site/docs/caf\u00e9.html"));
    writeFile(path(QStringLiteral("site/logo.png")), "not a page");
    const QString base = QStringLiteral("https://example.org/site");

    // One output mode: its extra arguments, the folder the written pages land under, and each
    // page's path below it in link order.
    struct Mode
    {
        QStringList arguments;
        QString top; // where the pages land, as the links name them
        QStringList relative;
    };
    // The first mode mirrors site into out. The second passes no -d, and each page goes into an SE
    // folder beside its source, so SE appears in both the paths and the links.
    const QList<Mode> modes{
        {{QStringLiteral("-d"), path(QStringLiteral("out"))},
         path(QStringLiteral("out/")),
         {QStringLiteral("docs/a b.htm"), QStringLiteral("docs/caf\u00e9.html"),
          QStringLiteral("index.htm")}},
        {{},
         path(QStringLiteral("site/")),
         {QStringLiteral("docs/SE/a b.htm"), QStringLiteral("docs/SE/caf\u00e9.html"),
          QStringLiteral("SE/index.htm")}},
    };
    for (const Mode& mode : modes) {
        // -q keeps the summary back, not the links asked for.
        const CliRun run = runCli(QStringList{kAes, kFast, QStringLiteral("-q"), QStringLiteral("-r"),
                                              QStringLiteral("--share-url=") + base} +
                                      mode.arguments + QStringList{path(QStringLiteral("site"))},
                                  passwordLine());
        ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
        // With -q, standard output holds only the links, so every line counts.
        const QStringList links = outLines(run);
        ASSERT_EQ(links.size(), 3) << run.out.toStdString();
        // Links are in relative-path order: docs/a b.htm, docs/café.html, index.htm. The space
        // becomes %20, and é becomes its UTF-8 bytes, %C3%A9.
        const QStringList expected{QStringLiteral("https://example.org/site/docs/a%20b.htm"),
                                   QStringLiteral("https://example.org/site/docs/caf%C3%A9.html"),
                                   QStringLiteral("https://example.org/site/index.htm")};
        for (qsizetype i = 0; i < links.size(); ++i) {
            QString address = expected.at(i);
            // In subfolder mode the SE segment is inserted where the copy lands, so each link
            // names the written copy, not the source.
            if (mode.arguments.isEmpty())
                address.replace(QStringLiteral("/docs/"), QStringLiteral("/docs/SE/"))
                    .replace(QStringLiteral("/site/index"), QStringLiteral("/site/SE/index"));
            // section(u'#', 0, 0) keeps the address before the fragment.
            EXPECT_EQ(links.at(i).section(u'#', 0, 0), address);
            const QString written = pageText(mode.top + mode.relative.at(i));
            const QByteArray key = fragmentKey(links.at(i));
            // 32 bytes is the key size of AES-256.
            EXPECT_EQ(key.size(), 32);
            // The fragment's key alone, with no password, must unwrap a content key and open the
            // body.
            EXPECT_FALSE(openWithKey(written, key).isNull()) << links.at(i).toStdString();
        }
    }
}

TEST_F(AesRun, shareUrl_withOutputFile_linksItsFileName_andSaysSoOnlyForPagesWritten)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    // A space in the output name, to see it become %20 in the link.
    const QString out = path(QStringLiteral("public/members page.htm"));
    // public is created beforehand. The later run shows that an output whose folder does not exist
    // fails.
    QDir().mkpath(path(QStringLiteral("public")));
    CliRun run = runCli(
        {kAes, kFast, QStringLiteral("--share-url=https://example.org/m/"), QStringLiteral("-o"), out, page},
        passwordLine());
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    const QStringList links = linesStartingWith(run, QStringLiteral("https://"));
    ASSERT_EQ(links.size(), 1) << run.out.toStdString();
    EXPECT_TRUE(
        links.constFirst().startsWith(QStringLiteral("https://example.org/m/members%20page.htm#qm-key=")))
        << links.constFirst().toStdString();
    const QByteArray key = fragmentKey(links.constFirst());
    // The link's key is kPassword's derived key, and it opens the page directly.
    EXPECT_EQ(key, kekOf(kPassword, pageText(out)));
    EXPECT_FALSE(openWithKey(pageText(out), key).isNull());

    // A page that fails gets no link.
    run = runCli({kAes, kFast, QStringLiteral("--share-url=https://example.org/m/"), QStringLiteral("-o"),
                  path(QStringLiteral("none/x.htm")), page},
                 passwordLine());
    EXPECT_EQ(run.status, cli::SomeFailed);
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
}

TEST_F(AesRun, shareUrl_overPlainHttpToAnotherComputer_isWarnedAbout)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    // Plain http to another host is warned about; plain http to localhost and https are not. The
    // run succeeds in all three cases, and only standard error is checked.
    for (const auto& [base, warned] : {std::pair{QStringLiteral("http://example.org/"), true},
                                       std::pair{QStringLiteral("http://localhost:8000/"), false},
                                       std::pair{QStringLiteral("https://example.org/"), false}}) {
        const CliRun run = runCli({kAes, kFast, QStringLiteral("--share-url=") + base, QStringLiteral("-o"),
                                   path(QStringLiteral("out.htm")), page},
                                  passwordLine());
        ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
        EXPECT_EQ(run.err.contains(QStringLiteral("warning: --share-url ") + base), warned)
            << run.err.toStdString();
    }
}

// --- the salt kept across runs ---

TEST_F(AesRun, secondRunIntoTheSameFolder_keepsTheSalt_unlessNewSaltOrAnotherKey)
{
    writePage(QStringLiteral("site/index.htm"));
    writePage(QStringLiteral("site/docs/guide.htm"));
    const QString out = path(QStringLiteral("out"));
    const QString index = path(QStringLiteral("out/index.htm"));
    // Arguments shared by every run: recursive, into out. kFast and the extra options are put
    // before them.
    const QStringList run = {kAes, QStringLiteral("-r"), QStringLiteral("-d"), out,
                             path(QStringLiteral("site"))};
    // Runs once with the extra options, checks that the trimmed summary ends with the expected
    // words, and returns the salt of out/index.htm.
    const auto saltAfter = [&](const QStringList& extra, const QString& said) {
        const CliRun done = runCli(QStringList{kFast} + extra + run, passwordLine());
        EXPECT_EQ(done.status, cli::Success) << done.err.toStdString();
        const QString summary = QString::fromUtf8(done.out).trimmed();
        EXPECT_TRUE(summary.endsWith(said))
            << summary.toStdString() << "\nexpected the end: " << said.toStdString();
        return protect::read_aes_page_info(pageText(index)).salt;
    };

    // Nothing is in out yet, so a new 16-byte salt is drawn. The deeper page carries the same
    // salt: one salt per run.
    const QByteArray first = saltAfter({}, QStringLiteral("written into %1; a new salt").arg(out));
    EXPECT_EQ(first.size(), 16);
    EXPECT_EQ(protect::read_aes_page_info(pageText(path(QStringLiteral("out/docs/guide.htm")))).salt, first);

    // Same password and same iterations, so the salt of the pages already in out is reused.
    EXPECT_EQ(
        saltAfter({}, QStringLiteral("; reused the salt of the pages already in %1: readers who opened them "
                                     "with ask-once are not asked again")
                          .arg(out)),
        first);
    // The password that opens them may be any of the list.
    EXPECT_EQ(saltAfter({env(kEnvStranger), env(kEnvFirst)},
                        QStringLiteral("reused the salt of the pages already in %1: readers who opened them "
                                       "with ask-once are not asked again")
                            .arg(out)),
              first);

    // --new-salt draws a fresh salt even though the password would open the old pages.
    const QByteArray fresh = saltAfter(
        {QStringLiteral("--new-salt")},
        QStringLiteral(
            "; a new salt (--new-salt): remembered keys and share links of earlier pages do not open these"));
    EXPECT_NE(fresh, first);
    // With only kStranger, which opens none of the pages in out, another new salt is drawn,
    // distinct from the one just made.
    EXPECT_NE(
        saltAfter({env(kEnvStranger)}, QStringLiteral("; a new salt: no page already there was made with "
                                                      "these iterations and a password of this run")),
        fresh);
}

TEST_F(AesRun, runThatOnlyAddsAPageToTheFolder_keepsTheSaltOfThePagesThere)
{
    writePage(QStringLiteral("site/index.htm"));
    // Outside site, so the second run has no page of its own in out yet.
    const QString added = writePage(QStringLiteral("later/added.htm"));
    const QString out = path(QStringLiteral("out"));
    ASSERT_EQ(
        runCli({kAes, kFast, QStringLiteral("-r"), QStringLiteral("-d"), out, path(QStringLiteral("site"))},
               passwordLine())
            .status,
        cli::Success);
    const QByteArray first =
        protect::read_aes_page_info(pageText(path(QStringLiteral("out/index.htm")))).salt;

    // Nothing of this run is in out yet: the site's page beside it gives the salt.
    const CliRun run = runCli({kAes, kFast, QStringLiteral("-d"), out, added}, passwordLine());
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    // added.htm lands at the top of out and takes the salt of the index.htm written by the first
    // run.
    EXPECT_EQ(protect::read_aes_page_info(pageText(path(QStringLiteral("out/added.htm")))).salt, first);
    EXPECT_TRUE(QString::fromUtf8(run.out).contains(
        QStringLiteral("reused the salt of the pages already in %1").arg(out)))
        << run.out.toStdString();
}

TEST_F(AesRun, otherIterationsDrawANewSalt_andTheSubfolderAndOutputFileKeepTheirs)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    // With neither -d nor -o, the output goes to SE/page.htm beside the source.
    const QString seCopy = path(QStringLiteral("SE/page.htm"));
    const auto saltOf = [&](const QString& file) { return protect::read_aes_page_info(pageText(file)).salt; };

    ASSERT_EQ(runCli({kAes, kFast, page}, passwordLine()).status, cli::Success);
    const QByteArray first = saltOf(seCopy);
    // An identical second run finds SE/page.htm, reuses its salt and names the SE folder in its
    // summary.
    CliRun run = runCli({kAes, kFast, page}, passwordLine());
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_EQ(saltOf(seCopy), first);
    EXPECT_TRUE(QString::fromUtf8(run.out).contains(
        QStringLiteral("reused the salt of the pages already in %1").arg(path(QStringLiteral("SE")))))
        << run.out.toStdString();

    // A different iteration count cannot reuse the salt, so the copy in SE gets a new one.
    run = runCli({kAes, QStringLiteral("--kdf-iterations=100001"), page}, passwordLine());
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_NE(saltOf(seCopy), first);

    // In -o mode the salt comes from the existing output file itself, and the summary speaks of
    // one page at that path.
    const QString out = path(QStringLiteral("one.htm"));
    ASSERT_EQ(runCli({kAes, kFast, QStringLiteral("-o"), out, page}, passwordLine()).status, cli::Success);
    const QByteArray single = saltOf(out);
    run = runCli({kAes, kFast, QStringLiteral("-o"), out, page}, passwordLine());
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_EQ(saltOf(out), single);
    EXPECT_TRUE(QString::fromUtf8(run.out).contains(
        QStringLiteral("; reused the salt of the page already at %1: readers who opened it").arg(out)))
        << run.out.toStdString();
}

// Two runs into one folder share the salt, so a password's KEK is the same in both: every wrapping of a new
// content key draws an IV of its own, or two content keys would be sealed under one key and one IV. A run
// with exactly the same passwords keeps the content key, and its wrapped keys byte for byte.
TEST_F(AesRun, twoRunsWithOnePassword_wrapTheirKeysUnderDifferentIvs)
{
    writePage(QStringLiteral("site/index.htm"));
    // Per run: the salt of out/index.htm, the IVs of its wrapped keys (first two runs only), and
    // the whole keys array.
    QList<QByteArray> salts;
    QList<QByteArray> ivs;
    QList<QJsonArray> keys;
    // The second run takes a password away (a new content key); the third runs with the second's passwords.
    const QList<QStringList> passwords{{env(kEnvFirst), env(kEnvSecond)}, {env(kEnvFirst)}, {env(kEnvFirst)}};
    for (const QStringList& given : passwords) {
        const CliRun done =
            runCli(QStringList{kAes, kFast} + given +
                   QStringList{QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-d"),
                               path(QStringLiteral("out")), path(QStringLiteral("site"))});
        ASSERT_EQ(done.status, cli::Success) << done.err.toStdString();
        const QString page = pageText(path(QStringLiteral("out/index.htm")));
        salts << protect::read_aes_page_info(page).salt;
        keys << dataBlock(page).value(QStringLiteral("keys")).toArray();
        // Only runs one and two add IVs: two keys from the first and one from the second make
        // three. The third run's keys are compared whole instead.
        if (keys.size() < 3)
            for (const QJsonValue& wrapped : keys.last())
                ivs << base64Field(wrapped).left(12);
    }
    ASSERT_EQ(salts.at(0), salts.at(1)); // the salt kept, as ask-once readers need
    ASSERT_EQ(salts.at(1), salts.at(2));
    ASSERT_EQ(ivs.size(), 3);
    for (qsizetype i = 0; i < ivs.size(); ++i) {
        // No IV may equal the first 12 bytes of the salt, so the IVs are not taken from the salt.
        EXPECT_NE(ivs.at(i), salts.at(0).left(12)) << i;
        // Every pair of IVs differs, including the two within the first run.
        for (qsizetype j = i + 1; j < ivs.size(); ++j)
            EXPECT_NE(ivs.at(i), ivs.at(j)) << i << " and " << j;
    }
    // The third run, with the same password list as the second, keeps its wrapped keys byte for
    // byte, IVs included.
    EXPECT_EQ(keys.at(2), keys.at(1));
}

namespace {

// One output mode for the iterations test: a name, the arguments that place the output, and the
// written file relative to the test folder.
struct IterationsCase
{
    const char* name;
    QStringList where; // where the page goes ({dir}: the test's folder); the page comes last
    const char* written;
};

class AesRunIterations : public AesRun, public ::testing::WithParamInterface<IterationsCase>
{};

// Sets a file's modification time to now plus seconds.
void setModifiedFromNow(const QString& file, qint64 seconds)
{
    // UTIME_OMIT leaves the access time untouched. The second entry sets the modification time to
    // whole seconds from now; for example, -100 makes the file 100 seconds old.
    const timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) + seconds, 0}};
    // utimensat returns 0 on success. Flags 0 makes it follow a symbolic link to its target.
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, 0), 0) << file.toStdString();
}

} // namespace

// The same salt under another count gives other keys: a run reuses only a salt made with its own iterations.
TEST_P(AesRunIterations, aSecondRunWithOtherIterations_takesANewSalt)
{
    const QString page = writePage(QStringLiteral("site/index.htm"));
    const QString written = path(QString::fromLatin1(GetParam().written));
    // Runs with the given iterations option, always as kEnvFirst, in the case's mode. Returns the
    // written page's salt and count together with standard output.
    const auto runWith = [&](const QString& iterations) {
        const CliRun run = runCli(QStringList{kAes, iterations, env(kEnvFirst)} +
                                  withPaths(GetParam().where, m_dir.path()) + QStringList{page});
        EXPECT_EQ(run.status, cli::Success) << run.err.toStdString();
        return std::pair{protect::read_aes_page_info(pageText(written)), QString::fromUtf8(run.out)};
    };

    const auto [first, firstSaid] = runWith(kFast);
    const auto [again, againSaid] = runWith(kFast);
    // The same count twice, so the salt is reused.
    EXPECT_EQ(again.salt, first.salt) << againSaid.toStdString();
    const auto [other, otherSaid] = runWith(QStringLiteral("--kdf-iterations=100001"));

    // The page records the new count of 100001 and a new salt, and it still opens with kPassword.
    EXPECT_EQ(other.iterations, 100001);
    EXPECT_NE(other.salt, first.salt);
    EXPECT_TRUE(otherSaid.contains(QStringLiteral(
        "a new salt: no page already there was made with these iterations and a password of this run")))
        << otherSaid.toStdString();
    EXPECT_EQ(protect::open_aes_page(pageText(written), {kPassword}).problem, protect::AesProblem::None);
}

// Three modes: -d into out, the SE subfolder beside the source, and -o into one file. Each names
// the file its page is read back from.
INSTANTIATE_TEST_SUITE_P(Salt, AesRunIterations,
                         ::testing::Values(IterationsCase{"directory", {"-d", "{dir}/out"}, "out/index.htm"},
                                           IterationsCase{"subfolder", {}, "site/SE/index.htm"},
                                           IterationsCase{"outputFile", {"-o", "{dir}/one.htm"}, "one.htm"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Pages a run cannot open, planted where it writes, cost it a few key derivations and no more: the salts
// of the newest pages are tried first, and the run says when it stops trying.
TEST_F(AesRun, saltSearch_triesTheNewestFewSalts_thenDrawsANewOneAndSaysSo)
{
    const QString out = path(QStringLiteral("out"));
    const QString page = writePage(QStringLiteral("site/index.htm"));
    // Protects the page into out under the given password, quietly and as a single output. It then
    // moves the file's modification time by age seconds from now.
    const auto plant = [&](const QString& name, const char* password, qint64 age) {
        const QString file = out + u'/' + name;
        QDir().mkpath(out);
        const CliRun run =
            runCli({kAes, kFast, env(password), QStringLiteral("-q"), QStringLiteral("-o"), file, page});
        EXPECT_EQ(run.status, cli::Success) << run.err.toStdString();
        setModifiedFromNow(file, age);
        return file;
    };
    // Five strangers' pages, each of a run (and a salt) of its own, and the run's own page, older than all.
    for (int i = 0; i < 5; ++i)
        plant(QStringLiteral("stranger%1.htm").arg(i), kEnvStranger, -100 + i);
    const QString ours = plant(QStringLiteral("ours.htm"), kEnvFirst, -1000);
    const QByteArray ourSalt = protect::read_aes_page_info(pageText(ours)).salt;
    // The password comes from the environment, so no password line is passed to the run.
    const QStringList run = {kAes, kFast, env(kEnvFirst), QStringLiteral("-d"), out, page};

    // The counter moves across runCli, so the run happens in this process, and the difference is
    // the run's number of derivations.
    quint64 before = protect::kek_derivations();
    CliRun done = runCli(run);
    ASSERT_EQ(done.status, cli::Success) << done.err.toStdString();
    // A derivation for each salt tried, and one for the new salt.
    EXPECT_EQ(protect::kek_derivations() - before, quint64(protect::kMaxSaltsTried + 1));
    EXPECT_TRUE(done.err.contains(QStringLiteral("warning: no password of this run opens the pages of the %1 "
                                                 "newest salts already in %2")
                                      .arg(protect::kMaxSaltsTried)
                                      .arg(out)))
        << done.err.toStdString();
    EXPECT_TRUE(done.err.contains(QStringLiteral("a new salt is drawn"))) << done.err.toStdString();
    EXPECT_TRUE(
        QString::fromUtf8(done.out).contains(QStringLiteral("a new salt: no password of this run opens")))
        << done.out.toStdString();
    // A salt unlike our page's: the search stopped before reaching our old page.
    EXPECT_NE(protect::read_aes_page_info(pageText(path(QStringLiteral("out/index.htm")))).salt, ourSalt);

    // Made the newest, the run's own page is the first tried: its one derivation serves the run as well.
    setModifiedFromNow(ours, 1000);
    before = protect::kek_derivations();
    done = runCli(run);
    ASSERT_EQ(done.status, cli::Success) << done.err.toStdString();
    // One derivation: the newest salt is now ours, kEnvFirst opens it, and the run keeps that key
    // instead of deriving again.
    EXPECT_EQ(protect::kek_derivations() - before, 1U);
    // Nothing is warned about once a tried salt opens.
    EXPECT_FALSE(done.err.contains(QStringLiteral("warning"))) << done.err.toStdString();
    EXPECT_EQ(protect::read_aes_page_info(pageText(path(QStringLiteral("out/index.htm")))).salt, ourSalt);
}

// --- the reader's words ---

TEST_F(AesRun, readerTexts_fromTheFileAndTheCommandLine_whichWins)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    // The texts file sets title, lang, button and the wrong-password text. The command line also
    // gives a title.
    writeFile(path(QStringLiteral("texts.json")),
              "{\"title\": \"Nur f\xc3\xbcr Mitglieder\", \"lang\": \"de\", \"button\": \"\xc3\x96"
              "ffnen\", "
              "\"wrong-password-text\": \"Falsch\"}");
    const CliRun run = runCli(
        {kAes, kFast, QStringLiteral("--reader-texts=") + path(QStringLiteral("texts.json")),
         QStringLiteral("--title=Club <Rot>"), QStringLiteral("-o"), path(QStringLiteral("out.htm")), page},
        passwordLine());
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    const QString written = pageText(path(QStringLiteral("out.htm")));
    // The command-line title wins over the file's and is HTML-escaped, so <Rot> appears as
    // &lt;Rot&gt;.
    EXPECT_TRUE(written.contains(QStringLiteral("<title>Club &lt;Rot&gt;</title>")))
        << written.left(2000).toStdString();
    // The file's title appears nowhere in the page.
    EXPECT_FALSE(written.contains(QStringLiteral("Mitglieder")));
    // Keys the command line leaves alone still come from the file.
    EXPECT_TRUE(written.contains(QStringLiteral("lang=\"de\"")));
    EXPECT_TRUE(written.contains(QStringLiteral("\u00d6ffnen")));
    // The file's wrong-password-text key reaches the page's data block as texts.wrong.
    EXPECT_EQ(dataBlock(written)
                  .value(QStringLiteral("texts"))
                  .toObject()
                  .value(QStringLiteral("wrong"))
                  .toString(),
              QStringLiteral("Falsch"));
}

TEST_F(AesRun, bannerAndCleaning_followTheirOptions)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    // Protects page.htm with the extra options and returns the text that kPassword opens.
    const auto opened = [&](const QStringList& extra) {
        const QString out = path(QStringLiteral("out.htm"));
        const CliRun run = runCli(
            QStringList{kAes, kFast} + extra + QStringList{QStringLiteral("-o"), out, page}, passwordLine());
        EXPECT_EQ(run.status, cli::Success) << run.err.toStdString();
        return protect::open_aes_page(pageText(out), {kPassword}).text;
    };
    const QString whole = opened({});
    // By default the notice banner is added, and the sample's script string and single-quoted link
    // are kept as written.
    EXPECT_TRUE(whole.contains(protect::notice_banner()));
    EXPECT_TRUE(whole.contains(QStringLiteral("var x = \"%41\";")));
    EXPECT_TRUE(whole.contains(QStringLiteral("href='other.htm'")));

    const QString bare = opened({QStringLiteral("--no-banner")});
    // --no-banner drops the banner and leaves the rest as it was.
    EXPECT_FALSE(bare.contains(protect::notice_banner()));
    EXPECT_TRUE(bare.contains(QStringLiteral("var x = \"%41\";")));

    // --clean gives exactly the banner followed by the prepared form of the decoded sample page.
    EXPECT_EQ(opened({QStringLiteral("--clean")}),
              protect::notice_banner() + protect::prepare(fileio::decode_text(samplePage("page.htm"))));
}

TEST(CliHelp, help_namesTheSecondFormatsOptions_andWhatALinkGivesAway)
{
    const CliRun run = runCli({QStringLiteral("--help")});
    // simplified() collapses whitespace, so fragments still match when the help text wraps them
    // across lines.
    const QString words = QString::fromUtf8(run.out).simplified();
    for (const char* fragment :
         {"--share-url <address>", "--new-salt", "--no-banner", "--clean", "--title <text>",
          "--instructions <text>", "--button <text>", "--wrong-password-text <text>",
          "--damaged-page-text <text>", "--lang <tag>", "--accent-colour <colour>",
          "--background-colour <colour>", "--reader-texts <file>", "stays in the browser's history",
          "not the password itself", "protect the pages again without it"})
        EXPECT_TRUE(words.contains(QString::fromUtf8(fragment))) << fragment;
}

// A base address, a page path below the output's top, and the link share_link should make with the
// fragment qm-key=abc.
struct LinkCase
{
    const char* name;
    const char* base;
    const char* relative;
    const char* link;
};

class ShareLink : public ::testing::TestWithParam<LinkCase>
{};

TEST_P(ShareLink, joinsTheBaseAndTheEncodedPath)
{
    // share_link joins base and path, adding a slash only when the base lacks one. It
    // percent-encodes each segment, keeps the slashes between segments, then appends '#' and the
    // fragment.
    EXPECT_EQ(protect::share_link(QString::fromUtf8(GetParam().base), QString::fromUtf8(GetParam().relative),
                                  QStringLiteral("qm-key=abc")),
              QString::fromUtf8(GetParam().link));
}

// In reservedCharacters, ? becomes %3F, # becomes %23, the space %20 and % itself %25. The link's
// own '#' thus stays its only one, and the slash between q?a and the rest is kept.
INSTANTIATE_TEST_SUITE_P(
    Links, ShareLink,
    ::testing::Values(
        LinkCase{"slashAdded", "https://example.org/docs", "index.htm",
                 "https://example.org/docs/index.htm#qm-key=abc"},
        LinkCase{"slashKept", "https://example.org/docs/", "a/b.htm",
                 "https://example.org/docs/a/b.htm#qm-key=abc"},
        LinkCase{"hostOnly", "https://example.org", "index.htm", "https://example.org/index.htm#qm-key=abc"},
        // What a file name may hold that an address may not, segment by segment; the slashes stay.
        LinkCase{"reservedCharacters", "https://example.org/", "q?a/x#1 %.htm",
                 "https://example.org/q%3Fa/x%231%20%25.htm#qm-key=abc"},
        LinkCase{"notAscii", "file:///srv/site", "d\xc3\xa9j\xc3\xa0/\xe2\x82\xac.htm",
                 "file:///srv/site/d%C3%A9j%C3%A0/%E2%82%AC.htm#qm-key=abc"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- where the outputs of a list are ---

TEST_F(CliTest, pageList_outputPathsPerMode_andPathsBelowTheOutputsTop)
{
    writePage(QStringLiteral("site/index.htm"));
    writePage(QStringLiteral("site/docs/guide.htm"));
    const QString alone = writePage(QStringLiteral("other/alone.htm"));
    const QString site = path(QStringLiteral("site"));
    // site contributes two pages and alone.htm one. The listing names out as the folder the mirror
    // writes into.
    const protect::PageList list = protect::collect_pages({{site, alone}, true, path(QStringLiteral("out"))});
    ASSERT_TRUE(list.usageError.isEmpty()) << list.usageError.toStdString();
    // Pages from site are listed by path inside it, with docs/guide.htm before index.htm. The lone
    // file follows under its bare name, in input order.
    EXPECT_EQ(list.relative_paths, QStringList({QStringLiteral("docs/guide.htm"), QStringLiteral("index.htm"),
                                                QStringLiteral("alone.htm")}));
    // Mirror mode writes to the list's own out_paths.
    EXPECT_EQ(protect::output_paths(list, protect::SaveMode::Mirror), list.out_paths);
    // Subfolder mode puts an SE folder inside each source's own folder, including other/ for the
    // lone file.
    EXPECT_EQ(
        protect::output_paths(list, protect::SaveMode::Subfolder),
        QStringList({site + QStringLiteral("/docs/SE/guide.htm"), site + QStringLiteral("/SE/index.htm"),
                     path(QStringLiteral("other/SE/alone.htm"))}));
    // Overwrite mode writes over the input files themselves.
    EXPECT_EQ(protect::output_paths(list, protect::SaveMode::Overwrite), list.paths);
    // Relative output paths in subfolder mode gain SE just before the file name; the lone file
    // gives SE/alone.htm.
    EXPECT_EQ(protect::output_relative_paths(list, protect::SaveMode::Subfolder),
              QStringList({QStringLiteral("docs/SE/guide.htm"), QStringLiteral("SE/index.htm"),
                           QStringLiteral("SE/alone.htm")}));
    // Mirror mode keeps the relative paths unchanged.
    EXPECT_EQ(protect::output_relative_paths(list, protect::SaveMode::Mirror), list.relative_paths);
}
