// SPDX-License-Identifier: MIT
// What the command line says besides success, and the bounds of what it reads: scripts or links
// left in place, a decoder file that cannot open the pages, a password cut short, password files
// that never end, UTF-16 password files, pages above the size limit.

#include "CliFixture.h"
#include "protect/PageLimit.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// --- scripts or links left in place, in every way of running ---

struct LeftCase
{
    const char* name;
    QByteArray page;
    const char* said;
};

struct RunShape
{
    const char* name;
    QStringList arguments; // {out} stands for the output file
};

class CliSpansLeft : public CliTest, public ::testing::WithParamInterface<std::tuple<LeftCase, RunShape>>
{};

TEST_P(CliSpansLeft, pageIsProtectedAsBeforeAndNamedInTheWarning)
{
    const auto& [left, shape] = GetParam();
    // writePage returns the full path of the written page, which is then named both on the command
    // line and inside the expected warning text.
    const QString page = writePage(QStringLiteral("page.htm"), left.page);
    QStringList arguments;
    // Each argument is taken by value, so replace() edits a copy and the shared RunShape keeps its
    // "{out}" placeholder for the other cases that use it.
    for (QString argument : shape.arguments)
        arguments << argument.replace(QStringLiteral("{out}"), path(QStringLiteral("out.htm")));
    // The page is appended after the shape's options, and the password is fed as a line on
    // standard input.
    const CliRun run = runCli(arguments << page, passwordLine());

    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_EQ(run.err, QStringLiteral("quillmoor-cli: warning: \"%1\": %2 left in place (their tags do not "
                                      "pair up, or there are more than 32,767 of them)\n")
                           .arg(page, QString::fromUtf8(left.said)));
    // The warning changes nothing about the output: the page must still match what the library
    // produces with default options.
    const QByteArray expected = expectedPage(left.page, kPassword, protect::PageOptions{});
    // The "-" check must come first, because the standard-output shape also contains "-o" and
    // would otherwise be matched as a file output.
    if (shape.arguments.contains(QStringLiteral("-")))
        EXPECT_EQ(run.out, expected);
    else if (shape.arguments.contains(QStringLiteral("-o")))
        EXPECT_EQ(bytes(path(QStringLiteral("out.htm"))), expected);
    else
        EXPECT_EQ(bytes(path(QStringLiteral("SE/page.htm"))), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Warnings, CliSpansLeft,
    ::testing::Combine(
        ::testing::Values(
            LeftCase{"scriptEndWithSpace", "<p>a</p><script>alert(1)</script ><p>b</p>", "its scripts were"},
            LeftCase{"docBookLinks",
                     "<P>See <A\nHREF=\"a.html\"\n>one</A\n> and <A\nHREF=\"b.html\"\n>two</A\n>.</P>",
                     "its links were"},
            LeftCase{"both", "<script>x()</script ><a href=y>z</A\n>", "its scripts and links were"}),
        ::testing::Values(RunShape{"output", {"-o", "{out}"}}, RunShape{"standardOutput", {"-o", "-"}},
                          RunShape{"batch", {"-q"}})),
    [](const auto& info) {
        // Test names join the two case names, e.g. "docBookLinks_standardOutput".
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

TEST_F(CliTest, tidyPage_noWarningInAnyWay)
{
    const QString page = writePage(QStringLiteral("page.htm"), "<p><abbr>a</abbr> <a href=x>b</a></p>");
    // Paired tags and a link that closes normally must leave standard error empty, both when
    // writing to standard output and in batch mode.
    EXPECT_TRUE(runCli({QStringLiteral("-o"), QStringLiteral("-"), page}, passwordLine()).err.isEmpty());
    EXPECT_TRUE(runCli({QStringLiteral("-q"), page}, passwordLine()).err.isEmpty());
}

// --- a decoder file there already ---

class CliKeptDecoder : public CliTest, public ::testing::WithParamInterface<RunShape>
{};

TEST_P(CliKeptDecoder, emptySeJsIsNamedAndKept)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    // Beside the page, except for copies into SE.
    const QStringList& shape = GetParam().arguments;
    // With -o or --save=overwrite the output sits beside the page, so se.js is looked for there;
    // plain batch writes into SE/, so se.js is looked for in that folder.
    const bool beside =
        shape.contains(QStringLiteral("-o")) || shape.contains(QStringLiteral("--save=overwrite"));
    const QString folder = beside ? QString() : QStringLiteral("SE/");
    // When the folder is empty the scratch directory itself is created; otherwise SE/ is created
    // so the empty se.js can be placed inside it.
    QDir().mkpath(path(folder.isEmpty() ? QStringLiteral(".") : folder));
    const QString seJs = path(folder + QStringLiteral("se.js"));
    {
        // The inner scope closes the QFile before the run, leaving a zero-byte se.js on disk.
        QFile empty(seJs);
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    QStringList arguments;
    for (QString argument : GetParam().arguments)
        arguments << argument.replace(QStringLiteral("{out}"), path(QStringLiteral("out.htm")));
    const CliRun run = runCli(arguments << page, passwordLine());

    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_TRUE(
        run.err.startsWith(QStringLiteral("quillmoor-cli: warning: \"%1\" is not a decoding script of "
                                          "this program (it is empty)")
                               .arg(seJs)))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("the pages beside it will not open")))
        << run.err.toStdString();
    // Exactly one line on standard error: the kept-decoder warning alone, with nothing else
    // reported.
    EXPECT_EQ(run.err.count(u'\n'), 1) << run.err.toStdString();
    // The existing se.js is left untouched and stays empty; it is not replaced with a working
    // decoder.
    EXPECT_EQ(bytes(seJs), QByteArray());
}

INSTANTIATE_TEST_SUITE_P(Warnings, CliKeptDecoder,
                         ::testing::Values(RunShape{"output", {"-o", "{out}"}}, RunShape{"batch", {"-q"}},
                                           RunShape{"overwrite", {"-q", "--save=overwrite"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- password length ---

struct LengthCase
{
    const char* name;
    int length;
    bool aes;
    bool warned;
};

class CliLongPassword : public CliTest, public ::testing::WithParamInterface<LengthCase>
{};

TEST_P(CliLongPassword, blowfishPasswordPast56CharactersIsWarned)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    // The password has exactly the requested length, e.g. 57 gives "Aa" plus 55 'x'. Each length
    // case must therefore be at least 2.
    const QString password = QStringLiteral("Aa") + QString(GetParam().length - 2, u'x');
    // The variable is set only for this run and unset right after, so later tests in the same
    // process do not see it.
    qputenv("QUILLMOOR_TEST_PASSWORD", password.toUtf8());
    QStringList arguments{QStringLiteral("--password-env=QUILLMOOR_TEST_PASSWORD"), QStringLiteral("-o"),
                          path(QStringLiteral("out.htm"))};
    if (GetParam().aes)
        arguments << QStringLiteral("--format=aes-gcm") << QStringLiteral("--kdf-iterations=100000");
    const CliRun run = runCli(arguments << page);
    qunsetenv("QUILLMOOR_TEST_PASSWORD");

    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    if (GetParam().warned) {
        EXPECT_EQ(run.err,
                  QStringLiteral("quillmoor-cli: warning: the password has %1 characters, but only its "
                                 "first 56 count in this page format: any password that begins "
                                 "with the same 56 characters opens the pages too\n")
                      .arg(GetParam().length));
    } else {
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
    }
    // Whether or not it warns, the program must never echo the password itself.
    EXPECT_FALSE(run.err.contains(password));
}

// The first two cases pin the boundary: 56 characters pass silently, 57 are warned about.
INSTANTIATE_TEST_SUITE_P(Warnings, CliLongPassword,
                         ::testing::Values(LengthCase{"fiftySix", 56, false, false},
                                           LengthCase{"fiftySeven", 57, false, true},
                                           LengthCase{"twoHundred", 200, false, true},
                                           LengthCase{"aesUsesItWhole", 200, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- password files and variables that never end ---

TEST_F(CliTest, passwordFileThatNeverEnds_isRefusedAtTheBound)
{
    writePage(QStringLiteral("page.htm"));
    // /dev/zero supplies zero bytes without end and never a line feed, so only the 4096-byte bound
    // stops the read.
    const CliRun run = runCli({QStringLiteral("--password-file=/dev/zero"), QStringLiteral("-o"),
                               QStringLiteral("-"), path(QStringLiteral("page.htm"))});
    EXPECT_EQ(run.status, cli::UsageError);
    EXPECT_EQ(run.err, QStringLiteral("quillmoor-cli: password file /dev/zero: no line end within its first "
                                      "4096 bytes: a password file holds the password on its first line\n"));
    EXPECT_TRUE(run.out.isEmpty());
}

TEST_F(CliTest, passwordFileLineLongerThanTheBound_isRefused)
{
    writePage(QStringLiteral("page.htm"));
    QFile file(m_scratch.filePath(QStringLiteral("pw.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The line feed comes at byte 5002, past the 4096-byte bound, so the file is refused even
    // though it does end its line.
    file.write(QByteArray(5000, 'A') + "b\n");
    file.close();
    const CliRun run =
        runCli({QStringLiteral("--password-file=") + file.fileName(), path(QStringLiteral("page.htm"))});
    EXPECT_EQ(run.status, cli::UsageError);
    EXPECT_TRUE(run.err.contains(QStringLiteral("no line end within its first 4096 bytes")))
        << run.err.toStdString();
    // A refused password means nothing is written: no SE folder appears.
    EXPECT_FALSE(exists(path(QStringLiteral("SE"))));
}

TEST_F(CliTest, fifoNobodyWrites_isRefusedAfterTheWait)
{
    writePage(QStringLiteral("page.htm"));
    const QString fifo = m_scratch.filePath(QStringLiteral("pw.fifo"));
    // The FIFO gets no writer, so reading from it can only end through the wait.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const CliRun run = runCli({QStringLiteral("--password-file=") + fifo, path(QStringLiteral("page.htm"))},
                              {}, std::chrono::milliseconds(300));
    EXPECT_EQ(run.status, cli::UsageError);
    EXPECT_EQ(run.err,
              QStringLiteral("quillmoor-cli: password file %1: nothing ended the password within 0.3 "
                             "seconds (a pipe that nobody writes?)\n")
                  .arg(fifo));
    EXPECT_FALSE(exists(path(QStringLiteral("SE"))));
}

TEST_F(CliTest, pipeWhoseWriterComesLate_givesItsFirstLine)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    // pipe() fills ends[0] with the read end and ends[1] with the write end.
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // As <(pass show site) hands it over: a pipe, written a moment after the program starts reading.
    std::thread writer([&] {
        // The 150 ms delay makes the program start reading before any byte exists.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        // Only the first line counts as the password; the "second line" must be ignored.
        const QByteArray line = kPassword.toUtf8() + "\nsecond line\n";
        EXPECT_EQ(::write(ends[1], line.constData(), size_t(line.size())), line.size());
        ::close(ends[1]);
    });
    // The read end is handed over by its /dev/fd path, the same kind of name process substitution
    // produces.
    const CliRun run = runCli({QStringLiteral("--password-file=/dev/fd/%1").arg(ends[0]),
                               QStringLiteral("-o"), QStringLiteral("-"), page},
                              {}, std::chrono::seconds(20));
    // The writer is joined before the read end is closed, so the write never hits a closed pipe.
    writer.join();
    ::close(ends[0]);
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_EQ(run.out, expectedPage(samplePage("page.htm"), kPassword, protect::PageOptions{}));
}

TEST_F(CliTest, passwordVariableAboveTheBound_isRefused)
{
    writePage(QStringLiteral("page.htm"));
    // 5001 bytes, one more than 4096 would already be too many.
    qputenv("QUILLMOOR_TEST_PASSWORD", QByteArray(5000, 'a') + "B");
    const CliRun run =
        runCli({QStringLiteral("--password-env=QUILLMOOR_TEST_PASSWORD"), path(QStringLiteral("page.htm"))});
    qunsetenv("QUILLMOOR_TEST_PASSWORD");
    EXPECT_EQ(run.status, cli::UsageError);
    EXPECT_EQ(run.err,
              QStringLiteral("quillmoor-cli: environment variable QUILLMOOR_TEST_PASSWORD holds more than "
                             "4096 bytes, too many for a password\n"));
    EXPECT_FALSE(exists(path(QStringLiteral("SE"))));
}

TEST_F(CliTest, standardInputWithoutALineEnd_isRefusedAtTheBound)
{
    writePage(QStringLiteral("page.htm"));
    // 10000 bytes with no line feed on standard input, which is more than twice the bound.
    const CliRun run = runCli({path(QStringLiteral("page.htm"))}, QByteArray(10000, 'x'));
    EXPECT_EQ(run.status, cli::UsageError);
    EXPECT_TRUE(run.err.contains(QStringLiteral("standard input: no line end within its first 4096 bytes")))
        << run.err.toStdString();
    EXPECT_FALSE(exists(path(QStringLiteral("SE"))));
}

// --- UTF-16 password files ---

struct Utf16Case
{
    const char* name;
    QByteArray bytes;
};

// Starts with the byte order mark for the chosen order, then writes each UTF-16 code unit as two
// bytes. For example, 'A' (0x0041) becomes 41 00 in little-endian and 00 41 in big-endian.
QByteArray utf16(const QString& text, bool littleEndian)
{
    QByteArray bytes = littleEndian ? QByteArray("\xff\xfe", 2) : QByteArray("\xfe\xff", 2);
    for (const QChar ch : text) {
        const char low = char(ch.unicode() & 0xff);
        const char high = char(ch.unicode() >> 8);
        bytes.append(littleEndian ? low : high);
        bytes.append(littleEndian ? high : low);
    }
    return bytes;
}

class CliUtf16PasswordFile : public CliTest, public ::testing::WithParamInterface<Utf16Case>
{};

TEST_P(CliUtf16PasswordFile, isDecoded)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    QFile file(m_scratch.filePath(QStringLiteral("pw.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().bytes);
    file.close();
    const CliRun run = runCli({QStringLiteral("--password-file=") + file.fileName(), QStringLiteral("-o"),
                               QStringLiteral("-"), page});
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_EQ(run.out, expectedPage(samplePage("page.htm"), kPassword, protect::PageOptions{}));
}

INSTANTIATE_TEST_SUITE_P(
    Warnings, CliUtf16PasswordFile,
    ::testing::Values(Utf16Case{"littleEndianCrLf", utf16(kPassword + QStringLiteral("\r\n"), true)},
                      Utf16Case{"littleEndianLf", utf16(kPassword + QStringLiteral("\nsecond\n"), true)},
                      Utf16Case{"littleEndianNoLineEnd", utf16(kPassword, true)},
                      Utf16Case{"bigEndianCrLf", utf16(kPassword + QStringLiteral("\r\n"), false)},
                      // A code unit whose low byte is a line feed ends no line.
                      Utf16Case{"unitHoldingALineFeedByte", utf16(kPassword + QStringLiteral("\r\n"), true)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, utf16PasswordWithACharacterWhoseByteIsALineFeed_keepsIt)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    // In a reader that split on byte 0x0A before decoding, this character would cut the password
    // after "Quill". Decoding first keeps it whole.
    const QString password = QStringLiteral(u"Quill\u010Amoor7"); // U+010A: bytes 0A 01 in UTF-16LE
    QFile file(m_scratch.filePath(QStringLiteral("pw.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(utf16(password + QStringLiteral("\r\n"), true));
    file.close();
    const CliRun run = runCli({QStringLiteral("--password-file=") + file.fileName(), QStringLiteral("-o"),
                               QStringLiteral("-"), page});
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    // The expected page is built with this unusual password, so a cut or altered password would
    // give different output.
    EXPECT_EQ(run.out, expectedPage(samplePage("page.htm"), password, protect::PageOptions{}));
}

// --- page size ---

class CliSizeLimit : public CliTest
{
protected:
    // Every test here runs with a 100-byte page limit. TearDown resets it to 0, so the limit does
    // not carry into other tests in the same process.
    void SetUp() override { protect::set_page_size_limit(100); }
    void TearDown() override { protect::set_page_size_limit(0); }
};

TEST_F(CliSizeLimit, pageAboveTheLimitIsRefusedNamingIt)
{
    // 3 + 200 + 4 = 207 bytes, the size the message must report.
    const QByteArray big = "<p>" + QByteArray(200, 'x') + "</p>";
    const QString page = writePage(QStringLiteral("big.htm"), big);
    const QString small = writePage(QStringLiteral("small.htm"), "<p>small</p>");

    const CliRun output =
        runCli({QStringLiteral("-o"), path(QStringLiteral("out.htm")), page}, passwordLine());
    EXPECT_EQ(output.status, cli::SomeFailed);
    EXPECT_EQ(output.err,
              QStringLiteral("quillmoor-cli: \"%1\" is 207 bytes, above the limit of 100 bytes for one "
                             "page; not protected\n")
                  .arg(page));
    // A refused page produces no output file at all.
    EXPECT_FALSE(exists(path(QStringLiteral("out.htm"))));

    // The oversized page fails while the small page in the same run is still protected: the status
    // is SomeFailed, not a total stop.
    const CliRun batch =
        runCli({QStringLiteral("-q"), QStringLiteral("--save=overwrite"), page, small}, passwordLine());
    EXPECT_EQ(batch.status, cli::SomeFailed);
    EXPECT_TRUE(batch.err.contains(QStringLiteral("above the limit of"))) << batch.err.toStdString();
    // With --save=overwrite the refused page keeps its original bytes and gets no .bak backup. The
    // small page, which was overwritten, does get one.
    EXPECT_EQ(bytes(page), big);
    EXPECT_FALSE(exists(page + QStringLiteral(".bak")));
    EXPECT_TRUE(exists(small + QStringLiteral(".bak")));
}

} // namespace

// --- file names cannot forge what the program prints ---

namespace {

// Every byte below 0x20 but the line feed, DEL, the C1 controls and the bidirectional overrides
// in UTF-8: what a terminal acts on instead of showing.
bool holdsTerminalControls(const QByteArray& text)
{
    // Decoding first turns multi-byte UTF-8 sequences such as U+202E into single characters, so
    // the C1 range 0x80–0x9F is matched as code points rather than as raw continuation bytes.
    const QString decoded = QString::fromUtf8(text);
    return std::any_of(decoded.cbegin(), decoded.cend(), [](QChar c) {
        const char16_t code = c.unicode();
        // 0x202A–0x202E are the bidirectional embeddings and overrides, and 0x2066–0x2069 are the
        // isolates.
        return (code < 0x20 && code != u'\n') || (code >= 0x7F && code <= 0x9F) ||
               (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
    });
}

} // namespace

TEST_F(CliTest, fileNamesWithControlCharactersAreShownEscaped)
{
    // A site whose names try to colour the terminal, forge a line of their own and turn text round.
    const QString forged = QStringLiteral("quillmoor-cli: 0 pages protected");
    // The newline in this name would otherwise start a line that reads like the program's own
    // summary.
    writePage(QStringLiteral("site/a\n") + forged + QStringLiteral(".htm"));
    // The escape sequences erase the line, return to column 0 and switch to red.
    writePage(QStringLiteral("site/b\x1b[2K\r\x1b[31mred.htm"));
    // U+202E reverses the display of what follows, so the name could pass for a different
    // extension.
    writeFile(path(QStringLiteral("site/c\u202Egpj.html.png")), "an image");
    // This sequence sets the terminal title and ends with BEL.
    writeFile(path(QStringLiteral("site/d\x1b]0;title\x07.css")), "body{}");
    // A failure too: an output folder that is a file.
    writeFile(path(QStringLiteral("out/sub\x1b[1m")), "in the way");
    writePage(QStringLiteral("site/sub\x1b[1m/page.htm"));

    const CliRun run = runCli({QStringLiteral("-r"), QStringLiteral("-v"), QStringLiteral("-d"),
                               path(QStringLiteral("out")), path(QStringLiteral("site"))},
                              passwordLine());
    EXPECT_EQ(run.status, 1) << run.err.toStdString();
    const QByteArray err = run.err.toUtf8();
    EXPECT_FALSE(holdsTerminalControls(run.out)) << run.out.toStdString();
    EXPECT_FALSE(holdsTerminalControls(err)) << run.err.toStdString();
    // Each name is still there to read, escaped.
    EXPECT_TRUE(run.out.contains("a\\x0A" + forged.toUtf8() + ".htm")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("b\\x1B[2K\\x0D\\x1B[31mred.htm")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("c\\u202Egpj.html.png")) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("d\\x1B]0;title\\x07.css")) << run.out.toStdString();
    EXPECT_TRUE(err.contains("sub\\x1B[1m")) << run.err.toStdString();
    // No line of either stream is one a name made.
    for (const QByteArray& line : run.out.split('\n') + err.split('\n'))
        EXPECT_FALSE(line.startsWith(forged.toUtf8())) << line.toStdString();
}
