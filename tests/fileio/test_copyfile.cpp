// SPDX-License-Identifier: MIT
// Copying a site's files into a mirror, and listing the folders walked.
#include "TestFiles.h"
#include "fileio/CopyFile.h"
#include "fileio/FlushFiles.h"
#include "fileio/Folder.h"
#include "fileio/Temporary.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Copies : public ::testing::Test, public TestFolder
{
public:
    Copies() : TestFolder("<none>") {}
    // With follow false this uses lstat, which describes a link itself rather than what it leads
    // to. EXPECT is used instead of ASSERT so the helper can still return a value, a zeroed stat
    // on failure.
    struct stat statOf(const QString& name, bool follow = true) const
    {
        struct stat st
        {};
        const QByteArray at = QFile::encodeName(path(name));
        EXPECT_EQ(follow ? ::stat(at.constData(), &st) : ::lstat(at.constData(), &st), 0) << at.constData();
        return st;
    }
    // Every name in the folder, hidden ones included.
    QStringList names() const
    {
        // Sorted by name, with dot-files included and "." and ".." left out, so a leftover
        // temporary file shows up as an extra name.
        return QDir(m_dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    }
};

TEST_F(Copies, copyKeepsBytesModeAndTime_andLeavesAnUnchangedCopyAlone)
{
    // 3 * 1024 * 1024 + 17 = 3145745 bytes, which is not a whole number of MiB, so a copy in
    // fixed-size chunks ends on a partial one.
    QByteArray big(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char(i * 31 + (i >> 11));
    put(QStringLiteral("logo.png"), big);
    const QByteArray source = QFile::encodeName(path(QStringLiteral("logo.png")));
    ASSERT_EQ(::chmod(source.constData(), 0640), 0);
    // utimensat takes the access time first, then the modification time. The nonzero nanoseconds
    // check that the copy keeps sub-second precision.
    const timespec times[2] = {{1000000000, 5}, {1234567890, 987654321}};
    ASSERT_EQ(::utimensat(AT_FDCWD, source.constData(), times, 0), 0);

    const fileio::CloneResult first =
        fileio::clone_file(path(QStringLiteral("logo.png")), path(QStringLiteral("copy.png")));
    ASSERT_TRUE(first.ok()) << first.error().toStdString();
    // The first copy has no earlier copy beside it, so it is not reported as unchanged.
    EXPECT_FALSE(first->unchanged);
    EXPECT_EQ(bytes(QStringLiteral("copy.png")), big);
    const struct stat copy = statOf(QStringLiteral("copy.png"));
    EXPECT_EQ(copy.st_mode & 07777, 0640u);
    EXPECT_EQ(copy.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(copy.st_mtim.tv_nsec, 987654321);
    EXPECT_EQ(names(), QStringList({"copy.png", "logo.png"})); // no temporary file left

    // Same source and an untouched copy: the result is unchanged, and the same inode shows the
    // copy was not rewritten.
    const fileio::CloneResult again =
        fileio::clone_file(path(QStringLiteral("logo.png")), path(QStringLiteral("copy.png")));
    EXPECT_TRUE(again.ok() && again->unchanged);
    EXPECT_EQ(statOf(QStringLiteral("copy.png")).st_ino, copy.st_ino);

    // Same size, another time: copied again.
    const timespec later[2] = {{1000000000, 5}, {1234567891, 0}};
    // Only the modification time moves, by one second, while size and bytes stay the same. The
    // copy is still made again and takes the new time.
    ASSERT_EQ(::utimensat(AT_FDCWD, source.constData(), later, 0), 0);
    const fileio::CloneResult changed =
        fileio::clone_file(path(QStringLiteral("logo.png")), path(QStringLiteral("copy.png")));
    EXPECT_TRUE(changed.ok() && !changed->unchanged);
    EXPECT_EQ(statOf(QStringLiteral("copy.png")).st_mtim.tv_sec, 1234567891);
}

// copy.css starts as a link to elsewhere.txt. The copy must replace the link with a regular file,
// checked with lstat, and leave elsewhere.txt as it was.
TEST_F(Copies, linkAtTheTargetIsReplaced_neverWrittenThrough)
{
    put(QStringLiteral("style.css"), "p { color: red }");
    put(QStringLiteral("elsewhere.txt"), "not to be touched");
    ASSERT_TRUE(QFile::link(path(QStringLiteral("elsewhere.txt")), path(QStringLiteral("copy.css"))));

    const fileio::CloneResult result =
        fileio::clone_file(path(QStringLiteral("style.css")), path(QStringLiteral("copy.css")));
    ASSERT_TRUE(result.ok()) << result.error().toStdString();
    EXPECT_EQ(bytes(QStringLiteral("elsewhere.txt")), "not to be touched");
    EXPECT_TRUE(S_ISREG(statOf(QStringLiteral("copy.css"), false).st_mode));
    EXPECT_EQ(bytes(QStringLiteral("copy.css")), "p { color: red }");
}

// Three failing copies (a pipe source, a missing source and a folder target) must each leave
// kept.css as it was and add no names.
TEST_F(Copies, whatCannotBeCopied_isAnErrorNamingItAndTheTargetStays)
{
    put(QStringLiteral("kept.css"), "the copy from before");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("pipe"))).constData(), 0644), 0);
    const fileio::CloneResult pipe =
        fileio::clone_file(path(QStringLiteral("pipe")), path(QStringLiteral("kept.css")));
    EXPECT_FALSE(pipe.ok());
    // The message quotes the source path and then gives the reason.
    EXPECT_TRUE(
        pipe.error().contains(path(QStringLiteral("pipe")) + QStringLiteral("\": it is not a regular file")))
        << pipe.error().toStdString();

    const fileio::CloneResult missing =
        fileio::clone_file(path(QStringLiteral("gone.css")), path(QStringLiteral("kept.css")));
    EXPECT_FALSE(missing.ok());
    // The reason is the system's text for a missing file.
    EXPECT_TRUE(missing.error().contains(QStringLiteral("No such file"))) << missing.error().toStdString();

    QDir().mkpath(path(QStringLiteral("folder")));
    put(QStringLiteral("a.css"), "x");
    const fileio::CloneResult folder =
        fileio::clone_file(path(QStringLiteral("a.css")), path(QStringLiteral("folder")));
    EXPECT_FALSE(folder.ok());
    EXPECT_TRUE(folder.error().contains(QStringLiteral("it is a folder"))) << folder.error().toStdString();

    EXPECT_EQ(bytes(QStringLiteral("kept.css")), "the copy from before");
    // This also shows that the failures left no temporary file behind.
    EXPECT_EQ(names(), QStringList({"a.css", "folder", "kept.css", "pipe"}));
}

// notes.txt is a link to secret.txt. By default the copy is refused and out.txt kept; with
// SourceLink::Follow the linked file's bytes are copied.
TEST_F(Copies, aSourceThatIsALink_isFollowedOnlyWhenAsked)
{
    // A file of the site swapped for a link after the walk: what it leads to is not published,
    // not even when an earlier copy of the file looks unchanged beside it.
    put(QStringLiteral("secret.txt"), "private");
    put(QStringLiteral("out.txt"), "the copy from before");
    ASSERT_TRUE(QFile::link(path(QStringLiteral("secret.txt")), path(QStringLiteral("notes.txt"))));
    const fileio::CloneResult refused =
        fileio::clone_file(path(QStringLiteral("notes.txt")), path(QStringLiteral("out.txt")));
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(
        refused.error().contains(path(QStringLiteral("notes.txt")) +
                                 QStringLiteral("\": it has become a link since the folder was read")))
        << refused.error().toStdString();
    EXPECT_EQ(bytes(QStringLiteral("out.txt")), "the copy from before");

    const fileio::CloneResult followed = fileio::clone_file(
        path(QStringLiteral("notes.txt")), path(QStringLiteral("out.txt")), fileio::SourceLink::Follow);
    EXPECT_TRUE(followed.ok()) << followed.error().toStdString();
    EXPECT_EQ(bytes(QStringLiteral("out.txt")), "private");
    EXPECT_EQ(names(), QStringList({"notes.txt", "out.txt", "secret.txt"}));
}

// The links here have relative targets, which resolve from the folder that holds them. "dangling"
// points at nothing.
TEST_F(Copies, listing_givesNamesInOrderWithWhatTheyLeadTo_andFailuresWithTheReason)
{
    put(QStringLiteral("b.htm"), "b");
    put(QStringLiteral("A.css"), "a");
    QDir().mkpath(path(QStringLiteral("sub")));
    ASSERT_TRUE(QFile::link(QStringLiteral("b.htm"), path(QStringLiteral("link.htm"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("sub"), path(QStringLiteral("up"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("nothing"), path(QStringLiteral("dangling"))));

    const fileio::FolderListing listing = fileio::list_folder(m_dir.path());
    ASSERT_TRUE(listing.ok()) << listing.error().toStdString();
    using Kind = fileio::FolderEntry::Kind;
    // Each entry is written as its name, ':', the kind's number, then 'L' for a link or '-', so
    // one list compare checks order, kind and link flag together.
    QStringList seen;
    for (const fileio::FolderEntry& entry : listing.value())
        seen << entry.name + u':' + QString::number(int(entry.kind)) + (entry.link ? u'L' : u'-');
    // A link takes the kind of what it leads to (link.htm is File, up is Folder), and a dangling
    // link is Missing.
    EXPECT_EQ(seen, QStringList({QStringLiteral("A.css:%1-").arg(int(Kind::File)),
                                 QStringLiteral("b.htm:%1-").arg(int(Kind::File)),
                                 QStringLiteral("dangling:%1L").arg(int(Kind::Missing)),
                                 QStringLiteral("link.htm:%1L").arg(int(Kind::File)),
                                 QStringLiteral("sub:%1-").arg(int(Kind::Folder)),
                                 QStringLiteral("up:%1L").arg(int(Kind::Folder))}));

    // A folder that does not exist fails with a message that quotes it and gives the system's
    // reason.
    const fileio::FolderListing none = fileio::list_folder(path(QStringLiteral("gone")));
    EXPECT_FALSE(none.ok());
    EXPECT_EQ(none.error(),
              QStringLiteral("Cannot list the folder \"%1\": No such file or directory").arg(path("gone")));
}

// temporary_name places the temporary beside the file: a dot, the file's name, then a fixed tag.
// is_own_temporary judges a bare name.
TEST(TemporaryNames, theProgramsTemporaryFilesAreKnownByName)
{
    const QString made = fileio::temporary_name(QStringLiteral("/site/index.htm"));
    EXPECT_TRUE(made.startsWith(QStringLiteral("/site/.index.htm.quillmoor-")));
    // mid(6) drops "/site/", which is six characters, leaving the bare name.
    EXPECT_TRUE(fileio::is_own_temporary(made.mid(6)));
    EXPECT_FALSE(fileio::is_own_temporary(QStringLiteral("index.htm")));
    // A hidden name without the tag, or with a shortened one, is not the program's.
    EXPECT_FALSE(fileio::is_own_temporary(QStringLiteral(".htaccess")));
    EXPECT_FALSE(fileio::is_own_temporary(QStringLiteral(".index.htm.qm")));
}

} // namespace

// --sync's flush: every file named reaches the disk, and what cannot be flushed is named, not passed over.
class Flush : public ::testing::Test, public TestFolder
{};

// flush_files returns one message per path that could not be flushed. An empty list means all
// succeeded, even with a path given twice.
TEST_F(Flush, writtenFilesAreFlushed_andWhatCannotBeIsNamed)
{
    put(QStringLiteral("a.htm"), "page");
    put(QStringLiteral("se.js"), "script");
    // The link points at an existing file, yet flushing through it is expected to fail.
    ASSERT_EQ(::symlink("a.htm", QFile::encodeName(path(QStringLiteral("link.htm"))).constData()), 0);

    EXPECT_TRUE(
        fileio::flush_files(
            {path(QStringLiteral("a.htm")), path(QStringLiteral("se.js")), path(QStringLiteral("a.htm"))}, 2)
            .isEmpty());

    // A file gone since it was written, and a link (a run never writes through one), are failures.
    const QStringList failures = fileio::flush_files(
        {path(QStringLiteral("gone.htm")), path(QStringLiteral("a.htm")), path(QStringLiteral("link.htm"))});
    // ASSERT ends the test before at(0) and at(1) could run on a shorter list. The messages come
    // in the order the paths were given, gone.htm first.
    ASSERT_EQ(failures.size(), 2) << failures.join(u'\n').toStdString();
    EXPECT_TRUE(
        failures.at(0).contains(QStringLiteral("gone.htm\" could not be flushed to disk: No such file")))
        << failures.at(0).toStdString();
    EXPECT_TRUE(failures.at(1).contains(QStringLiteral("link.htm\" could not be flushed to disk")))
        << failures.at(1).toStdString();
    // No paths give no failures.
    EXPECT_TRUE(fileio::flush_files({}).isEmpty());
}
