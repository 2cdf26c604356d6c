// SPDX-License-Identifier: MIT
#include "CliFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

// --- options ---

class CliUsage : public CliUsageTable
{};

TEST_P(CliUsage, rejectedWithStatus2_writesNothing)
{
    writePage(QStringLiteral("page.htm"));
    writePage(QStringLiteral("other.htm"));
    const QStringList before = files();

    const CliRun run = runRefused(GetParam());

    EXPECT_TRUE(run.err.contains(QStringLiteral("--help"))) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("Secret1x")));
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_EQ(files(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Options, CliUsage,
    ::testing::Values(
        UsageCase{"noPage", {}, "no page given"},
        UsageCase{"badSave",
                  {"--save=backup", "{dir}/page.htm"},
                  "invalid value 'backup' for --save (expected subfolder or overwrite)"},
        UsageCase{"badAsk", {"--ask=dialog", "{dir}/page.htm"}, "invalid value 'dialog' for --ask"},
        UsageCase{
            "badDecoder", {"--decoder=Inline", "{dir}/page.htm"}, "invalid value 'Inline' for --decoder"},
        UsageCase{"unknownOption", {"--frobnicate", "{dir}/page.htm"}, "Unknown option 'frobnicate'"},
        UsageCase{"missingValue", {"{dir}/page.htm", "--save"}, "Missing value after '--save'"},
        UsageCase{"passwordArgument",
                  {"--password=Secret1x", "{dir}/page.htm"},
                  "the password is never given as an argument"},
        UsageCase{"outputTwoPages",
                  {"-o", "{dir}/out.htm", "{dir}/page.htm", "{dir}/other.htm"},
                  "-o takes one page only"},
        UsageCase{"outputWithSave",
                  {"--save=subfolder", "-o", "{dir}/out.htm", "{dir}/page.htm"},
                  "--save and -o cannot be used together"},
        UsageCase{"outputEmpty", {"--output=", "{dir}/page.htm"}, "-o needs a file name"},
        UsageCase{"outputOverPage",
                  {"-o", "{dir}/./page.htm", "{dir}/page.htm"},
                  "would write over the page itself"},
        UsageCase{"templateMissing",
                  {"--template={dir}/none.htm", "{dir}/page.htm"},
                  "template {dir}/none.htm: no such file"},
        UsageCase{"templateFolder", {"--template={dir}", "{dir}/page.htm"}, "not a file"},
        UsageCase{"folderWithoutRecursive",
                  {"{dir}"},
                  "{dir} is a folder; add -r to protect the pages in it and in its subfolders"},
        UsageCase{
            "badJobs", {"-j", "0", "{dir}/page.htm"}, "-j takes a number of pages at a time from 1 to 256"},
        UsageCase{"directoryWithSave",
                  {"-d", "{dir}/out", "--save=overwrite", "{dir}/page.htm"},
                  "--save and -d cannot be used together"},
        UsageCase{"directoryWithOutput",
                  {"-d", "{dir}/out", "-o", "{dir}/x.htm", "{dir}/page.htm"},
                  "-d and -o cannot be used together"},
        UsageCase{"directoryOverSource", {"-r", "-d", "{dir}", "{dir}"}, "would write over the page"},
        UsageCase{"recursiveWithOutput",
                  {"-r", "-o", "{dir}/x.htm", "{dir}/page.htm"},
                  "-r and -o cannot be used together"},
        UsageCase{"folderWithOutput",
                  {"-o", "{dir}/x.htm", "{dir}"},
                  "-o protects one page, and {dir} is a folder"},
        UsageCase{"quietAndVerbose",
                  {"-q", "-v", "{dir}/page.htm"},
                  "--quiet and --verbose cannot be used together"},
        UsageCase{
            "pagesOnlyWithoutDirectory", {"--pages-only", "{dir}/page.htm"}, "--pages-only goes with -d"},
        UsageCase{
            "copyLinksWithoutDirectory", {"--copy-links", "{dir}/page.htm"}, "--copy-links goes with -d"},
        UsageCase{"twoPasswordSources",
                  {"--password-file={dir}/page.htm", "--password-env=HOME", "{dir}/page.htm"},
                  "more than one password needs --format=aes-gcm"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CliHelp, help_documentsEveryOptionAndTheExitStatuses)
{
    const CliRun run = runCli({QStringLiteral("--help")});
    EXPECT_EQ(run.status, cli::Success);
    const QString text = QString::fromUtf8(run.out);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Usage: quillmoor-cli [options] PAGE...\n")));
    const QString words = text.simplified();
    for (const char* fragment : {"--save <mode>",
                                 "subfolder",
                                 "overwrite",
                                 ".bak",
                                 "-o, --output <file>",
                                 "standard output",
                                 "--ask <how>",
                                 "prompt",
                                 "box",
                                 "--once",
                                 "--decoder <place>",
                                 "external",
                                 "inline",
                                 "se.js",
                                 "never replaced",
                                 "--template <file>",
                                 "--password-file <file>",
                                 "--password-env <name>",
                                 "without echo",
                                 "at least 6 characters",
                                 "--version",
                                 "-v, --verbose",
                                 "--pages-only",
                                 "every other file of the walked folders",
                                 "Not copied: .bak files, SE folders, the output folder itself",
                                 "Nothing is written outside the output folder",
                                 "Only .htm and .html files are pages",
                                 "Exit status:",
                                 "2 usage or password"}) {
        EXPECT_TRUE(words.contains(QString::fromUtf8(fragment))) << fragment;
    }
    EXPECT_TRUE(run.err.isEmpty());
}

TEST(CliHelp, version_printsTheProgramVersion)
{
    const CliRun run = runCli({QStringLiteral("--version")});
    EXPECT_EQ(run.status, cli::Success);
    EXPECT_EQ(run.out, QByteArray("quillmoor-cli 4.2\n"));
}

// --- password ---

struct PasswordSource
{
    const char* name;
    QByteArray fileContent; // written to a password file when not null
    QByteArray envValue;    // set in an environment variable when not null
    QByteArray input;       // standard input
};

class CliPasswordSource : public CliTest, public ::testing::WithParamInterface<PasswordSource>
{};

TEST_P(CliPasswordSource, takesThePasswordWithoutItsLineBreak)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    QStringList arguments{QStringLiteral("-o"), QStringLiteral("-")};
    if (!GetParam().fileContent.isNull()) {
        QFile file(m_scratch.filePath(QStringLiteral("pw.txt")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(GetParam().fileContent);
        arguments << QStringLiteral("--password-file=") + file.fileName();
    }
    if (!GetParam().envValue.isNull()) {
        qputenv("QUILLMOOR_TEST_PASSWORD", GetParam().envValue);
        arguments << QStringLiteral("--password-env") << QStringLiteral("QUILLMOOR_TEST_PASSWORD");
    }

    const CliRun run = runCli(arguments << page, GetParam().input);
    qunsetenv("QUILLMOOR_TEST_PASSWORD");

    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_EQ(run.out, expectedPage(samplePage("page.htm"), kPassword, protect::PageOptions{}));
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Password, CliPasswordSource,
    ::testing::Values(PasswordSource{"fileLf", "Quill7moorPw\nsecond line\n", {}, "Wrong1Password\n"},
                      PasswordSource{"fileCrLf", "Quill7moorPw\r\n", {}, {}},
                      PasswordSource{"fileNoLineBreak", "Quill7moorPw", {}, {}},
                      PasswordSource{"fileWithBom", "\xef\xbb\xbfQuill7moorPw\n", {}, {}},
                      PasswordSource{"environment", {}, "Quill7moorPw", "Wrong1Password\n"},
                      PasswordSource{"stdinLine", {}, {}, "Quill7moorPw\nmore\n"},
                      PasswordSource{"stdinCrLf", {}, {}, "Quill7moorPw\r\n"},
                      PasswordSource{"stdinNoLineBreak", {}, {}, "Quill7moorPw"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, passwordIsUsedUnchanged_spacesAndQuotesIncluded)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    const QString password = QStringLiteral(" it's \"Quill\\moor\" ");
    const CliRun run = runCli({QStringLiteral("-o"), QStringLiteral("-"), page}, password.toUtf8() + "\n");
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_EQ(run.out, expectedPage(samplePage("page.htm"), password, protect::PageOptions{}));
}

TEST_F(CliTest, output_warnsAboutBytesThatDidNotDecodeAndStillProtects)
{
    const QByteArray source = "<meta charset=\"utf-8\"><p>caf\xE9</p>";
    const QString page = writePage(QStringLiteral("stray.htm"), source);
    const CliRun run = runCli({QStringLiteral("-o"), QStringLiteral("-"), page}, passwordLine());
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_TRUE(
        run.err.contains(QStringLiteral("warning: Read \"%1\" as UTF-8 (declared in the page): 1 byte "
                                        "could not be decoded and was replaced by U+FFFD")
                             .arg(page)))
        << run.err.toStdString();
    EXPECT_EQ(run.out, expectedPage(source, kPassword, protect::PageOptions{}));
}

struct PasswordRule
{
    const char* name;
    QByteArray password;
    int status;
    const char* message;
};

class CliPasswordRule : public CliTest, public ::testing::WithParamInterface<PasswordRule>
{};

TEST_P(CliPasswordRule, rulesOfTheWindow)
{
    writePage(QStringLiteral("page.htm"));
    const CliRun run = runCli({path(QStringLiteral("page.htm"))}, GetParam().password + "\n");

    EXPECT_EQ(run.status, GetParam().status) << run.err.toStdString();
    if (GetParam().status == cli::UsageError) {
        EXPECT_EQ(run.err, QStringLiteral("quillmoor-cli: ") + QString::fromUtf8(GetParam().message) +
                               QLatin1Char('\n'));
        EXPECT_TRUE(run.out.isEmpty());
        EXPECT_FALSE(exists(path(QStringLiteral("SE"))));
    } else {
        EXPECT_TRUE(exists(path(QStringLiteral("SE/page.htm"))));
    }
    if (!GetParam().password.isEmpty()) {
        EXPECT_FALSE(run.err.toUtf8().contains(GetParam().password));
        EXPECT_FALSE(run.out.contains(GetParam().password));
    }
}

const char* const kLetterRule =
    "Password not accepted!\n\nEach password must contain at least one lower case "
    "letter and at least one UPPER CASE letter";

INSTANTIATE_TEST_SUITE_P(
    Password, CliPasswordRule,
    ::testing::Values(PasswordRule{"empty", "", cli::UsageError, "Password must be at least 6 characters"},
                      PasswordRule{"fiveCharacters", "Ab3de", cli::UsageError,
                                   "Password must be at least 6 characters"},
                      PasswordRule{"noUpperCase", "abcdef12", cli::UsageError, kLetterRule},
                      PasswordRule{"noLowerCase", "ABCDEF12", cli::UsageError, kLetterRule},
                      PasswordRule{"accentedLettersOnly",
                                   "\xc3\xa9\xc3\x89\xc3\xa0\xc3\x80"
                                   "123",
                                   cli::UsageError, kLetterRule},
                      PasswordRule{"carriageReturnInside", "Quill\rmoor1", cli::UsageError,
                                   "the password holds a carriage return, which no browser's password box or "
                                   "prompt can take: a page protected with it could never be opened"},
                      PasswordRule{"tab", "Quill\tmoor1", cli::UsageError,
                                   "the password holds a tab, which no browser's password box or "
                                   "prompt can take: a page protected with it could never be opened"},
                      PasswordRule{"escape", "\x1b[AQuillmoor", cli::UsageError,
                                   "the password holds the control character U+001B, which no browser's "
                                   "password box or prompt can take: a page protected with it could never be "
                                   "opened"},
                      PasswordRule{"sixWithBothCases", "1A2b34", cli::Success, ""},
                      PasswordRule{"punctuationAndSpaces", "a B!? ,;", cli::Success, ""}),
    [](const auto& info) { return std::string(info.param.name); });

class CliPasswordSourceError : public CliUsageTable
{};

TEST_P(CliPasswordSourceError, status2_andNothingWritten)
{
    writePage(QStringLiteral("page.htm"));
    qunsetenv("QUILLMOOR_UNSET_VARIABLE");
    runRefused(GetParam(), {path(QStringLiteral("page.htm"))});
    EXPECT_FALSE(exists(path(QStringLiteral("SE"))));
}

INSTANTIATE_TEST_SUITE_P(
    Password, CliPasswordSourceError,
    ::testing::Values(UsageCase{"fileMissing",
                                {"--password-file={dir}/nothing.txt"},
                                "password file {dir}/nothing.txt: no such file"},
                      UsageCase{
                          "fileIsFolder", {"--password-file={dir}"}, "password file {dir}: it is a folder"},
                      UsageCase{"variableUnset",
                                {"--password-env=QUILLMOOR_UNSET_VARIABLE"},
                                "environment variable QUILLMOOR_UNSET_VARIABLE is not set"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, passwordWithALineBreakFromTheEnvironmentIsRefused)
{
    writePage(QStringLiteral("page.htm"));
    qputenv("QUILLMOOR_TEST_PASSWORD", "Quill\nmoor1");
    const CliRun run =
        runCli({QStringLiteral("--password-env=QUILLMOOR_TEST_PASSWORD"), path(QStringLiteral("page.htm"))});
    qunsetenv("QUILLMOOR_TEST_PASSWORD");
    EXPECT_EQ(run.status, cli::UsageError);
    EXPECT_TRUE(run.err.contains(QStringLiteral("the password holds a line feed"))) << run.err.toStdString();
    EXPECT_FALSE(exists(path(QStringLiteral("SE"))));
}

// --- page shapes ---

struct Shape
{
    const char* name;
    QStringList arguments;
    protect::PageOptions options;
};

class CliShape : public CliTest, public ::testing::WithParamInterface<Shape>
{};

TEST_P(CliShape, optionsChooseThePageShape)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    const CliRun run =
        runCli(QStringList(GetParam().arguments) << QStringLiteral("-o") << QStringLiteral("-") << page,
               passwordLine());
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_EQ(run.out, expectedPage(samplePage("page.htm"), kPassword, GetParam().options));

    // What follows the ciphertext decides how the page asks.
    const protect::PageOptions& options = GetParam().options;
    const QByteArray tail = run.out.mid(run.out.lastIndexOf("';var OO0000O='';"));
    EXPECT_TRUE(run.out.startsWith("<HTML><HEAD>"));
    EXPECT_EQ(run.out.contains("<script src='se.js'></script>"), !options.decode_inline);
    EXPECT_EQ(tail.contains("prompt('Enter password', '')"), options.use_js_prompt);
    EXPECT_EQ(tail.contains("makeform()"), !options.use_js_prompt);
    EXPECT_EQ(tail.contains("window.name.indexOf('afpo')"), options.pass_once);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, CliShape,
    ::testing::Values(Shape{"defaults", {}, {true, false, false}},
                      Shape{"promptOnceExternal", {"--once"}, {true, false, true}},
                      Shape{"promptInline", {"--ask=prompt", "--decoder=inline"}, {true, true, false}},
                      Shape{"promptOnceInline", {"--decoder", "inline", "--once"}, {true, true, true}},
                      Shape{"box", {"--ask=box"}, {false, false, false}},
                      Shape{"boxOnce", {"--ask=box", "--once", "--decoder=external"}, {false, false, true}},
                      Shape{"boxInline", {"--ask", "box", "--decoder=inline"}, {false, true, false}},
                      Shape{
                          "boxOnceInline", {"--ask=box", "--decoder=inline", "--once"}, {false, true, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, template_givesTheBodyOfPasswordBoxPages)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    const QByteArray body = "<BODY bgcolor='#eeeeee'><p>Members only</p></BODY></HTML>";
    writePage(QStringLiteral("template.htm"),
              "<HTML><HEAD><TITLE>Members</TITLE>" + QByteArray(300, ' ') + "</HEAD>\r\n" + body + "\r\n");
    const CliRun run =
        runCli({QStringLiteral("--ask=box"), QStringLiteral("--template"),
                path(QStringLiteral("template.htm")), QStringLiteral("-o"), QStringLiteral("-"), page},
               passwordLine());
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("</script></HEAD>" + body)) << run.out.right(200).toStdString();
}
