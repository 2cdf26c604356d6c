// SPDX-License-Identifier: MIT
#include "TestFiles.h"
#include "fileio/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray bytesOf(const QString& path)
{
    return fileBytes(path, "<unreadable>");
}

// An effective user id of 0 means permission bits are not enforced, so tests that rely on a denied
// read or write skip themselves when this returns true.
bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// Each test gets its own fresh temporary folder, and SetUp stops the test if that folder could not
// be made, so path() and entries() always refer to a real, initially empty directory.
class TextFiles : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Lists hidden and system entries too, leaving out only "." and "..", so a leftover temporary
    // file is still counted even if its name starts with a dot.
    QStringList entries() const
    {
        return QDir(m_dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    QTemporaryDir m_dir;
};

// ---- reading: which bytes become which text ----

struct DecodeCase
{
    const char* name;
    QByteArray bytes;
    QString text;
};

// Google Test calls this to show a parameter; printing only the name keeps failure output readable
// instead of dumping the raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.name;
}

class Decoding : public ::testing::TestWithParam<DecodeCase>
{};

TEST_P(Decoding, bytesBecomeTheExpectedText)
{
    EXPECT_EQ(fileio::decode_text(GetParam().bytes), GetParam().text);
}

// The lambda names each generated test after its case, e.g. "utf8Bom". Bytes that are not valid
// UTF-8 are decoded byte by byte as windows-1252, with its five undefined bytes kept as the
// same-numbered control code points. So overlong, surrogate and truncated sequences all fall back,
// e.g. ED A0 80 becomes í, U+00A0 and €.
INSTANTIATE_TEST_SUITE_P(
    TextFile, Decoding,
    ::testing::Values(
        DecodeCase{"ascii", "<p>plain</p>\r\n", QStringLiteral("<p>plain</p>\r\n")},
        DecodeCase{"utf8", "caf\xC3\xA9 \xD0\x9F \xF0\x9F\x98\x80", QStringLiteral(u"café П 😀")},
        DecodeCase{"utf8Bom", "\xEF\xBB\xBFhi", QStringLiteral("hi")},
        DecodeCase{"cp1252Latin", "caf\xE9", QStringLiteral(u"café")},
        DecodeCase{"cp1252High", "\x80\x85\x93q\x94\x99\x9F", QStringLiteral(u"€…“q”™Ÿ")},
        DecodeCase{"cp1252Undefined", "\x81\x8D\x8F\x90\x9D\xE9",
                   QStringLiteral(u"\u0081\u008D\u008F\u0090\u009Dé")},
        DecodeCase{"overlongIsNotUtf8", "\xC0\xAFx", QStringLiteral(u"À¯x")},
        DecodeCase{"encodedSurrogateIsNotUtf8", "\xED\xA0\x80", QStringLiteral(u"í\u00A0€")},
        DecodeCase{"truncatedSequenceIsNotUtf8", "ab\xC3", QStringLiteral(u"abÃ")},
        // The byte-order mark decides: a byte that is not UTF-8 after it becomes U+FFFD.
        DecodeCase{"bomThenStrayByteIsReplaced", "\xEF\xBB\xBF\xE9", QStringLiteral(u"\uFFFD")},
        DecodeCase{"nulKept", QByteArray("a\0b", 3), QString(QStringLiteral("a")) + QChar(0) + u'b'},
        DecodeCase{"empty", QByteArray(), QString()}),
    [](const auto& info) { return std::string(info.param.name); });

// The mix of CRLF, lone LF and a trailing CRLF shows that reading keeps line breaks exactly as
// stored and does not normalize them.
TEST_F(TextFiles, readReturnsTheWholeContentWithItsLineBreaks)
{
    putFile(path("page.htm"), "<p>one</p>\r\n<p>two</p>\n\r\n");
    const fileio::ReadResult read = fileio::read_text_file(path("page.htm"));
    EXPECT_TRUE(read.ok());
    EXPECT_EQ(read->text, QStringLiteral("<p>one</p>\r\n<p>two</p>\n\r\n"));
}

// A missing file counts as success with empty text, and the empty listing shows that the read did
// not create the file.
TEST_F(TextFiles, readingAMissingFileGivesEmptyTextAndCreatesNothing)
{
    const fileio::ReadResult read = fileio::read_text_file(path("missing.htm"));
    EXPECT_TRUE(read.ok());
    EXPECT_TRUE(read->text.isEmpty());
    EXPECT_TRUE(entries().isEmpty());
}

// Every case must fail with empty text and an error that holds the path in native separators plus
// the reason, matched case-insensitively. Treating a regular file as a folder ("file/page.htm")
// must report the same reason as a missing folder.
TEST_F(TextFiles, readFailuresNameThePathAndTheReason)
{
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder.htm")));
    putFile(path("file"), "x");
    // A pipe named like a page must not block the reader waiting for a writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("pipe.htm")).constData(), 0600), 0);
    const struct
    {
        QString path;
        const char* reason;
    } cases[] = {
        {path("folder.htm"), "folder"},
        {path("pipe.htm"), "not a regular file"},
        {path("no-such-folder/page.htm"), "does not exist"},
        {path("file/page.htm"), "does not exist"},
        // The kernel refuses to read this file from its start.
        {QStringLiteral("/proc/self/mem"), "error"},
    };
    // SCOPED_TRACE adds the path to every failure inside the loop, so a failed expectation shows
    // which case broke.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const fileio::ReadResult read = fileio::read_text_file(c.path);
        EXPECT_FALSE(read.ok());
        EXPECT_TRUE(read->text.isEmpty());
        EXPECT_TRUE(read.error().contains(QDir::toNativeSeparators(c.path))) << read.error().toStdString();
        EXPECT_TRUE(read.error().contains(QLatin1String(c.reason), Qt::CaseInsensitive))
            << read.error().toStdString();
    }
}

// Write-only permission removes the owner's read bit, so an existing file that cannot be opened
// must be reported as an error rather than read as empty the way a missing file is.
TEST_F(TextFiles, unreadableFileIsAnErrorNotEmptyText)
{
    if (runningAsRoot())
        GTEST_SKIP() << "permission bits do not stop root";
    putFile(path("locked.htm"), "secret");
    ASSERT_TRUE(QFile::setPermissions(path("locked.htm"), QFileDevice::WriteOwner));
    const fileio::ReadResult read = fileio::read_text_file(path("locked.htm"));
    EXPECT_FALSE(read.ok());
    EXPECT_TRUE(read.error().contains(QDir::toNativeSeparators(path("locked.htm"))));
}

// ---- writing ----

TEST_F(TextFiles, writeAppendsCrLfAndNoByteOrderMark)
{
    // Exactly one CRLF is added even when the text already ends in one, and empty text still gives
    // "\r\n". The UTF-8 output has no EF BB BF prefix, so reading it back yields the text plus
    // that CRLF.
    const struct
    {
        QString text;
        QByteArray bytes;
    } cases[] = {
        {QStringLiteral("abc"), "abc\r\n"},
        {QString(), "\r\n"},
        {QStringLiteral("line\r\n"), "line\r\n\r\n"},
        {QStringLiteral(u"café 😀"), "caf\xC3\xA9 \xF0\x9F\x98\x80\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        ASSERT_TRUE(fileio::write_text_file(path("out.htm"), c.text).ok());
        EXPECT_EQ(bytesOf(path("out.htm")), c.bytes);
        const fileio::ReadResult back = fileio::read_text_file(path("out.htm"));
        EXPECT_EQ(back->text, c.text + QStringLiteral("\r\n"));
    }
}

// The old content is 10000 bytes, so a write that did not truncate would leave a tail after
// "new\r\n". The mode rw-r----- must survive the replacement.
TEST_F(TextFiles, writeReplacesALongerFileAndKeepsItsPermissions)
{
    putFile(path("page.htm"), QByteArray(10000, 'x'));
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(path("page.htm"), mode));
    ASSERT_TRUE(fileio::write_text_file(path("page.htm"), QStringLiteral("new")).ok());
    EXPECT_EQ(bytesOf(path("page.htm")), QByteArray("new\r\n"));
    // The mask 0x7077 keeps the owner, group and other bits and drops the 0x0700 "user" bits,
    // which Qt reports for the current user rather than from the file's mode.
    EXPECT_EQ(QFile::permissions(path("page.htm")) & 0x7077, mode); // owner, group, others
    EXPECT_EQ(entries(), QStringList{QStringLiteral("page.htm")});  // no temporary file left
}

// After the write the link must still be a link and its target must hold the new bytes, so writing
// follows the link instead of replacing it with a plain file.
TEST_F(TextFiles, writeGoesThroughASymbolicLinkToItsTarget)
{
    putFile(path("target.htm"), "old");
    ASSERT_TRUE(QFile::link(path("target.htm"), path("link.htm")));
    ASSERT_TRUE(fileio::write_text_file(path("link.htm"), QStringLiteral("new")).ok());
    EXPECT_TRUE(QFileInfo(path("link.htm")).isSymLink());
    EXPECT_EQ(bytesOf(path("target.htm")), QByteArray("new\r\n"));
}

// The three targets cover a missing parent folder, a parent that is a regular file, and a target
// that is itself a folder.
TEST_F(TextFiles, writeFailuresNameThePathAndCreateNothing)
{
    putFile(path("file"), "x");
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder.htm")));
    const QString targets[] = {path("no-such-folder/page.htm"), path("file/page.htm"), path("folder.htm")};
    for (const QString& target : targets) {
        SCOPED_TRACE(target.toStdString());
        const fileio::WriteResult written = fileio::write_text_file(target, QStringLiteral("text"));
        EXPECT_FALSE(written.ok());
        EXPECT_TRUE(written.error().contains(QDir::toNativeSeparators(target)))
            << written.error().toStdString();
    }
    // Only "file" and "folder.htm" may remain: no failed write may leave a new or temporary entry
    // behind.
    EXPECT_EQ(entries().size(), 2);
    EXPECT_TRUE(QDir(path("folder.htm")).isEmpty());
    EXPECT_EQ(bytesOf(path("file")), QByteArray("x"));
}

// Every write to /dev/full fails with ENOSPC. Reaching it through a link in the test folder gives
// a path the error can be checked against, and the link must survive the failed write.
TEST_F(TextFiles, fullDiskIsReportedWithTheSystemsReason)
{
    if (!QFileInfo(QStringLiteral("/dev/full")).exists())
        GTEST_SKIP() << "no /dev/full here";
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), path("full.htm")));
    const fileio::WriteResult written = fileio::write_text_file(path("full.htm"), QStringLiteral("text"));
    EXPECT_FALSE(written.ok());
    EXPECT_TRUE(written.error().contains(QDir::toNativeSeparators(path("full.htm"))));
    EXPECT_TRUE(written.error().contains(QLatin1String("space"), Qt::CaseInsensitive))
        << written.error().toStdString();
    EXPECT_TRUE(QFileInfo(path("full.htm")).isSymLink());
}

TEST_F(TextFiles, writeThatFailsPartWayLeavesTheOldFileIntact)
{
    putFile(path("page.htm"), "the old page");
    // A file size limit makes the write fail after some bytes, even for root.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // With SIGXFSZ ignored, going past the size limit makes the write call return an error instead
    // of killing the test process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // The limit is 65536 bytes, while the text is 1048576 'x' characters, which is over one MiB of
    // UTF-8, so the write must fail part way.
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const fileio::WriteResult written = fileio::write_text_file(path("page.htm"), QString(1 << 20, u'x'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(written.ok());
    EXPECT_TRUE(written.error().contains(QDir::toNativeSeparators(path("page.htm"))))
        << written.error().toStdString();
    // The old bytes and a single entry show the new content never replaced the page, and no
    // partial file was left next to it.
    EXPECT_EQ(bytesOf(path("page.htm")), QByteArray("the old page"));
    EXPECT_EQ(entries(), QStringList{QStringLiteral("page.htm")});
}

TEST_F(TextFiles, readOnlyFolderRefusesTheWriteAndKeepsThePage)
{
    if (runningAsRoot())
        GTEST_SKIP() << "permission bits do not stop root; the size-limit test covers failing writes";
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("ro")));
    putFile(path("ro/page.htm"), "old");
    // Read and search only: the existing page can be opened, but no new entry can be created in
    // the folder.
    ASSERT_TRUE(QFile::setPermissions(path("ro"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const fileio::WriteResult written = fileio::write_text_file(path("ro/page.htm"), QStringLiteral("new"));
    // Write permission is restored before checking, so the temporary folder can still be removed
    // when the test ends.
    QFile::setPermissions(path("ro"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_FALSE(written.ok());
    EXPECT_EQ(bytesOf(path("ro/page.htm")), QByteArray("old"));
}

// ---- copies and folders ----

TEST_F(TextFiles, copyReplacesAnExistingFileByteForByte)
{
    // The eight bytes hold E9, CRLF and a NUL, so any decoding or line-break change would show.
    // The longer backup checks that the target is truncated.
    const QByteArray original("caf\xE9\r\n\x00z", 8);
    putFile(path("page.htm"), original);
    putFile(path("page.htm.bak"), "an older backup that is longer");
    ASSERT_TRUE(fileio::copy_file(path("page.htm"), path("page.htm.bak")).ok());
    EXPECT_EQ(bytesOf(path("page.htm.bak")), original);
    EXPECT_EQ(bytesOf(path("page.htm")), original);
}

// A 0600 source must produce a 0600 copy, compared with the same owner, group and other mask as
// above.
TEST_F(TextFiles, copyOfAPrivateFileStaysPrivate)
{
    putFile(path("private.htm"), "mine");
    ASSERT_TRUE(QFile::setPermissions(path("private.htm"), QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_TRUE(fileio::copy_file(path("private.htm"), path("private.htm.bak")).ok());
    EXPECT_EQ(QFile::permissions(path("private.htm.bak")) & 0x7077,
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(bytesOf(path("private.htm.bak")), QByteArray("mine"));
}

// A missing source must name the source, and a bad target must name the target; "keep.bak" must
// stay unchanged.
TEST_F(TextFiles, copyFailuresLeaveTheTargetAlone)
{
    putFile(path("page.htm"), "page");
    putFile(path("keep.bak"), "keep");
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder.bak")));
    const struct
    {
        QString from, to, named;
    } cases[] = {
        {path("missing.htm"), path("keep.bak"), path("missing.htm")},
        {path("page.htm"), path("folder.bak"), path("folder.bak")},
        {path("page.htm"), path("no-such-folder/page.bak"), path("no-such-folder/page.bak")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from.toStdString() + " -> " + c.to.toStdString());
        const fileio::WriteResult copied = fileio::copy_file(c.from, c.to);
        EXPECT_FALSE(copied.ok());
        EXPECT_TRUE(copied.error().contains(QDir::toNativeSeparators(c.named)))
            << copied.error().toStdString();
    }
    EXPECT_EQ(bytesOf(path("keep.bak")), QByteArray("keep"));
    // Exactly page.htm, keep.bak and folder.bak: no failed copy created a file.
    EXPECT_EQ(entries().size(), 3);
}

// Creating an existing folder succeeds again; a missing parent fails without creating "a"; a path
// held by a regular file fails and names that path.
TEST_F(TextFiles, ensureFolderCreatesOneLevelOnly)
{
    EXPECT_TRUE(fileio::ensure_folder(path("SE")).ok());
    EXPECT_TRUE(QFileInfo(path("SE")).isDir());
    EXPECT_TRUE(fileio::ensure_folder(path("SE")).ok()); // already there

    const fileio::WriteResult deep = fileio::ensure_folder(path("a/b"));
    EXPECT_FALSE(deep.ok());
    EXPECT_TRUE(deep.error().contains(QDir::toNativeSeparators(path("a/b"))));
    EXPECT_FALSE(QFileInfo::exists(path("a")));

    putFile(path("taken"), "x");
    const fileio::WriteResult taken = fileio::ensure_folder(path("taken"));
    EXPECT_FALSE(taken.ok());
    EXPECT_TRUE(taken.error().contains(QDir::toNativeSeparators(path("taken"))));
}

} // namespace
