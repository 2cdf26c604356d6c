// SPDX-License-Identifier: MIT
// Atomic replacement and held source files: what stands at a path decides what may be written there.
#include "TestFiles.h"
#include "fileio/AtomicWrite.h"
#include "fileio/HeldFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class Files : public ::testing::Test, public TestFolder
{
public:
    Files() : TestFolder("<none>") {}
    // Makes a named pipe whose reading end nothing ever opens, so a write that waited for a reader
    // would hang the test.
    void fifo(const QString& name)
    {
        ASSERT_EQ(::mkfifo(QFile::encodeName(path(name)).constData(), 0644), 0);
    }
    // Makes a symbolic link at name that points to target as given. The cases here pass absolute
    // targets or /dev/null.
    void link(const QString& target, const QString& name) { ASSERT_TRUE(QFile::link(target, path(name))); }
    // Lists the hidden files of the folder, leaving folders out. No case creates a dot-file
    // itself, so any name found here was left behind by the code under test.
    QStringList hidden() const
    {
        return QDir(m_dir.path()).entryList(QStringList{QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
    }
};

// One row of the table-driven replacement test: how to lay out "t.htm", which options to write
// "new" with, and what must follow.
struct Target
{
    // This is also the gtest name of the instance (see the lambda that closes the instantiation),
    // so it may hold only letters, digits and underscores.
    const char* name;
    std::function<void(Files&)> arrange; // lays out what stands at "t.htm"
    fileio::ReplaceOptions options;
    const char* error;   // empty: the write succeeds
    // This is "t.htm" when the bytes land at the path itself, and "other.htm" when a followed link
    // carries them there.
    const char* landsIn; // the file that then holds the bytes (empty: none, as for a device)
    // Only the kept-link case overrides this. keepExisting leaves "other" in the file the link
    // leads to.
    const char* holds = "new";
};

// Each builder starts from the default options and changes one field, so each case states only the
// rule it tests.
fileio::ReplaceOptions noLinks()
{
    fileio::ReplaceOptions options;
    options.followLink = false;
    return options;
}

fileio::ReplaceOptions devices()
{
    fileio::ReplaceOptions options;
    options.allowDevice = true;
    return options;
}

fileio::ReplaceOptions keep()
{
    fileio::ReplaceOptions options;
    options.keepExisting = true;
    return options;
}

class ReplaceFile : public Files, public ::testing::WithParamInterface<Target>
{};

// Runs one Target: lay out "t.htm", write "new" there, then check that either the bytes landed or
// the refusal named the path and the reason.
TEST_P(ReplaceFile, writesOrRefusesByWhatStandsThere)
{
    // other.htm exists before arrange, so links to it resolve and every refusal can check that
    // nothing reached it.
    put(QStringLiteral("other.htm"), "other");
    GetParam().arrange(*this);
    const fileio::ReplaceResult result =
        fileio::replace_file(path(QStringLiteral("t.htm")), "new", GetParam().options);
    const QString error = QString::fromUtf8(GetParam().error);
    if (error.isEmpty()) {
        EXPECT_TRUE(result.ok()) << result.error().toStdString();
        // An empty landsIn, as in the device cases, skips reading back, since /dev/null yields no
        // bytes.
        if (*GetParam().landsIn) {
            EXPECT_EQ(bytes(QString::fromUtf8(GetParam().landsIn)), QByteArray(GetParam().holds));
        }
    } else {
        EXPECT_FALSE(result.ok());
        // The message must quote the path the caller gave, in the platform's separators, not only
        // the reason.
        EXPECT_TRUE(result.error().contains(QDir::toNativeSeparators(path(QStringLiteral("t.htm")))))
            << result.error().toStdString();
        EXPECT_TRUE(result.error().contains(error)) << result.error().toStdString();
        // This matters most for the refused link cases: the link leads here, and a refusal must
        // not have written through it.
        EXPECT_EQ(bytes(QStringLiteral("other.htm")), QByteArray("other"));
    }
    // This check runs after both success and failure.
    EXPECT_TRUE(hidden().isEmpty()) << hidden().join(u' ').toStdString(); // no temporary file left
}

// A pipe is refused as not a regular file by default. With allowDevice the expected text is the
// system message for ENXIO, which POSIX gives a non-blocking write-only open of a FIFO that has no
// reader. Under keepExisting, a link to a file counts as existing and stays, while a dangling link
// or a folder is still refused.
INSTANTIATE_TEST_SUITE_P(
    Targets, ReplaceFile,
    ::testing::Values(
        Target{"missing_isCreated", [](Files&) {}, {}, "", "t.htm"},
        Target{"file_isReplaced",
               [](Files& f) { f.put(QStringLiteral("t.htm"), "old, and longer"); },
               {},
               "",
               "t.htm"},
        Target{"folder_isRefused",
               [](Files& f) { QDir(f.path({})).mkdir(QStringLiteral("t.htm")); },
               {},
               "it is a folder",
               ""},
        Target{"pipe_isRefusedWithoutWaiting",
               [](Files& f) { f.fifo(QStringLiteral("t.htm")); },
               {},
               "not a regular file",
               ""},
        Target{"pipeWithoutReader_failsWithoutWaiting", [](Files& f) { f.fifo(QStringLiteral("t.htm")); },
               devices(), "No such device or address", ""},
        Target{"device_isRefused",
               [](Files& f) { f.link(QStringLiteral("/dev/null"), QStringLiteral("t.htm")); },
               {},
               "not a regular file",
               ""},
        Target{"device_isWrittenWhenAllowed",
               [](Files& f) { f.link(QStringLiteral("/dev/null"), QStringLiteral("t.htm")); }, devices(), "",
               ""},
        Target{"link_isFollowed",
               [](Files& f) { f.link(f.path(QStringLiteral("other.htm")), QStringLiteral("t.htm")); },
               {},
               "",
               "other.htm"},
        Target{"link_isRefusedWhenLinksAreNot",
               [](Files& f) { f.link(f.path(QStringLiteral("other.htm")), QStringLiteral("t.htm")); },
               noLinks(), "symbolic link", ""},
        Target{"kept_existingFileStays", [](Files& f) { f.put(QStringLiteral("t.htm"), "new"); }, keep(), "",
               "t.htm"},
        Target{"kept_linkToAFileStays",
               [](Files& f) { f.link(f.path(QStringLiteral("other.htm")), QStringLiteral("t.htm")); }, keep(),
               "", "t.htm", "other"},
        Target{"kept_linkToNothingIsRefused",
               [](Files& f) { f.link(f.path(QStringLiteral("none")), QStringLiteral("t.htm")); }, keep(),
               "link to nothing", ""},
        Target{"kept_folderIsRefused", [](Files& f) { QDir(f.path({})).mkdir(QStringLiteral("t.htm")); },
               keep(), "it is a folder", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// keepExisting leaves an existing file's bytes alone and sets kept. Where nothing stands at the
// path, it writes the file and leaves kept false.
TEST_F(Files, keepExistingLeavesTheFileAndSaysSo)
{
    put(QStringLiteral("se.js"), "the user's own");
    const fileio::ReplaceResult result = fileio::replace_file(path(QStringLiteral("se.js")), "ours", keep());
    EXPECT_TRUE(result.ok());
    EXPECT_TRUE(result->kept);
    EXPECT_EQ(bytes(QStringLiteral("se.js")), QByteArray("the user's own"));
    const fileio::ReplaceResult fresh = fileio::replace_file(path(QStringLiteral("new.js")), "ours", keep());
    EXPECT_TRUE(fresh.ok());
    EXPECT_FALSE(fresh->kept);
    EXPECT_EQ(bytes(QStringLiteral("new.js")), QByteArray("ours"));
}

// The first half runs for any user: a replaced file keeps its earlier mode 0640. The second half
// needs root.
TEST_F(Files, replacementKeepsModeAndTakesAGivenOwner)
{
    put(QStringLiteral("page.htm"), "old");
    ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("page.htm"))).constData(), 0640), 0);
    ASSERT_TRUE(fileio::replace_file(path(QStringLiteral("page.htm")), "new").ok());
    struct stat st
    {};
    ASSERT_EQ(::stat(QFile::encodeName(path(QStringLiteral("page.htm"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // Giving a file to another user takes root privilege; the mode check above has already run by
    // this point.
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    fileio::ReplaceOptions options;
    // The three values are a mode and two ids. The checks below expect the ids as owner and group,
    // and expect mode 0440 with owner-write 0200 added, giving 0640.
    options.owner = fileio::backup_owner({0440, 65534, 65534});
    // page.htm.bak does not exist yet, so its mode and ids can come only from the given owner, not
    // from an earlier file.
    ASSERT_TRUE(fileio::replace_file(path(QStringLiteral("page.htm.bak")), "copy", options).ok());
    ASSERT_EQ(::stat(QFile::encodeName(path(QStringLiteral("page.htm.bak"))).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u); // owner-write added, so a later backup can replace it
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
}

// ---- held source files ----

TEST_F(Files, heldFileTellsWhatStandsAtThePath)
{
    using S = fileio::HeldFile::Status;
    put(QStringLiteral("page.htm"), "page");
    link(path(QStringLiteral("page.htm")), QStringLiteral("link.htm"));
    fifo(QStringLiteral("pipe.htm"));
    QDir(m_dir.path()).mkdir(QStringLiteral("folder.htm"));
    // refuseLink is passed to open(). link.htm is held through its link only in the row where it
    // is false.
    const struct
    {
        const char* name;
        bool refuseLink;
        S status;
        const char* reason;
    } cases[] = {
        {"page.htm", true, S::Held, ""},
        {"link.htm", false, S::Held, ""},
        {"link.htm", true, S::Failed, "symbolic link"},
        {"missing.htm", true, S::NotFound, "not found"},
        {"pipe.htm", true, S::Failed, "not a regular file"},
        {"folder.htm", true, S::Failed, "it is a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each HeldFile is destroyed at the end of its iteration. Otherwise, holding page.htm
        // would make the link.htm row, which is the same file, come back Busy.
        fileio::HeldFile held(path(QString::fromUtf8(c.name)));
        EXPECT_EQ(held.open(c.refuseLink), c.status);
        if (c.status == S::Held) {
            EXPECT_EQ(held.bytes(), QByteArray("page"));
            EXPECT_TRUE(held.unchanged());
        } else {
            // A failure names both the reason and the path.
            EXPECT_TRUE(held.error().contains(QString::fromUtf8(c.reason))) << held.error().toStdString();
            EXPECT_TRUE(held.error().contains(QString::fromUtf8(c.name))) << held.error().toStdString();
        }
    }
}

// While first holds the file, a second HeldFile on the same path gets Busy. Once both go out of
// scope, the file can be held again.
TEST_F(Files, aHeldFileIsBusyForOthersUntilReleased)
{
    put(QStringLiteral("page.htm"), "page");
    {
        fileio::HeldFile first(path(QStringLiteral("page.htm")));
        ASSERT_EQ(first.open(true), fileio::HeldFile::Status::Held);
        fileio::HeldFile second(path(QStringLiteral("page.htm")));
        EXPECT_EQ(second.open(true), fileio::HeldFile::Status::Busy);
        EXPECT_TRUE(second.error().contains(QStringLiteral("another run"))) << second.error().toStdString();
    }
    fileio::HeldFile third(path(QStringLiteral("page.htm")));
    EXPECT_EQ(third.open(true), fileio::HeldFile::Status::Held);
}

// "edit" has the same length as "page" and is written over the same file, yet unchanged() notices
// it. Writing "page" back makes it unchanged again. replace_file then puts a new file with the
// same bytes at the path, which counts as changed, so both content and file identity matter.
TEST_F(Files, aHeldFileNoticesEditsAndReplacement)
{
    put(QStringLiteral("page.htm"), "page");
    fileio::HeldFile held(path(QStringLiteral("page.htm")));
    ASSERT_EQ(held.open(true), fileio::HeldFile::Status::Held);
    put(QStringLiteral("page.htm"), "edit"); // same length, same file
    EXPECT_FALSE(held.unchanged());
    put(QStringLiteral("page.htm"), "page");
    EXPECT_TRUE(held.unchanged());
    ASSERT_TRUE(fileio::replace_file(path(QStringLiteral("page.htm")), "page").ok()); // same bytes, new file
    EXPECT_FALSE(held.unchanged());
}

} // namespace
