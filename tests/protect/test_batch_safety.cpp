// SPDX-License-Identifier: MIT
// Backup & Overwrite and the other batch modes under links, pipes, races and a changing disk:
// no original is ever lost, and nothing is written through a link or into a pipe.
#include "BatchFixture.h"
#include "QStringPrint.h"

#include <QProcess>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Stage = protect::BatchRequest::Stage;

// Creates a named pipe at the path with mode 0644 and returns true only when mkfifo returns 0, so
// an existing path makes it fail and the caller's ASSERT stops that case before the batch runs.
bool makeFifo(const QString& path)
{
    return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
}

// ---- recognising a page this program made ----

TEST(ProtectedPage, recognisedThroughWhiteSpaceByteOrderMarkAndLetterCase)
{
    // The rest of a protected page after its opening "<script" tag; each case's head supplies that
    // tag itself, so only what comes before the script varies between cases.
    const QString tail = QStringLiteral("<script src='se.js'></script><script>OO00O0O='00';var OO0000O='';");
    const struct
    {
        QString head;
        // Whether is_protected_page must accept a page starting with this head.
        bool isProtected;
    } cases[] = {
        {QStringLiteral("<HTML><HEAD><script"), true},
        {QStringLiteral("\r\n<HTML><HEAD><script"), true},
        {QStringLiteral(u"\uFEFF<HTML><HEAD><script"), true},
        {QStringLiteral(u"\uFEFF \t\n<html>\n<head>  <SCRIPT"), true},
        {QStringLiteral("<html><body><script"), false},
        {QStringLiteral("x<HTML><HEAD><script"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head.toStdString());
        // mid() drops the tail's own "<script" (7 characters), so "<html><body><script" plus the
        // tail gives "<html><body><script src='se.js'>…" with the tag written only once.
        const QString page = c.head + tail.mid(QStringLiteral("<script").size());
        EXPECT_EQ(protect::is_protected_page(page), c.isProtected);
    }
    // A head with the right tags but none of the rest of a protected page's start is not enough to
    // count as protected.
    EXPECT_FALSE(protect::is_protected_page(QStringLiteral("<HTML><HEAD><script>var a;</script>")));
}

TEST_F(Batch, overwriteKeepsTheBackupOfAProtectedPageThatGainedALeadingNewline)
{
    m_request.mode = protect::SaveMode::Overwrite;
    ASSERT_EQ(run({"one/a.htm"}).failures(), 0);
    // Per the recognition test above, a leading CRLF still marks the page as protected, so the
    // second run must refuse it rather than protect it again and replace the backup with already
    // protected text.
    put("one/a.htm", "\r\n" + bytes("one/a.htm")); // an editor or an upload tool added it

    const protect::BatchReport again = run({"one/a.htm"});
    EXPECT_FALSE(again.pages[0].ok);
    EXPECT_TRUE(again.pages[0].error.contains(QStringLiteral("already a protected page")))
        << again.pages[0].error;
    // The backup still holds the original text the first run read, which is the fixture's starting
    // content of one/a.htm.
    EXPECT_EQ(bytes("one/a.htm.bak"), QByteArray("<p>page a</p>"));
}

// ---- links, pipes and other non-files where pages, backups and se.js go ----

struct Obstacle
{
    // Also the gtest parameter name, given by the name generator at the end of
    // INSTANTIATE_TEST_SUITE_P.
    const char* name;
    protect::SaveMode mode;
    // Runs after outside.htm exists and before the mode is set, so a link case can point at a real
    // file outside the page's folder.
    std::function<void(Batch&)> arrange; // spoils something around one/a.htm
    // Text the refused page's error must contain.
    const char* reason;
};

class BatchObstacle : public Batch, public ::testing::WithParamInterface<Obstacle>
{};

// Each obstacle spoils only the area around one/a.htm; two/c.htm in another folder must still be
// protected, so one refusal does not end the batch.
TEST_P(BatchObstacle, pageIsRefusedWithAReasonAndNothingIsWrittenThroughIt)
{
    // The target of the link cases; its unchanged bytes later show that nothing was written
    // through a link.
    put("outside.htm", "a file outside the folder");
    GetParam().arrange(*this);
    m_request.mode = GetParam().mode;

    const protect::BatchReport report = run({"one/a.htm", "two/c.htm"});
    ASSERT_EQ(report.pages.size(), 2);
    EXPECT_FALSE(report.pages[0].ok);
    EXPECT_TRUE(report.pages[0].error.contains(QString::fromUtf8(GetParam().reason)))
        << report.pages[0].error;
    // The error must name the page by its native path, not only give the reason.
    EXPECT_TRUE(report.pages[0].error.contains(QDir::toNativeSeparators(path("one/a.htm"))))
        << report.pages[0].error;
    EXPECT_TRUE(report.pages[1].ok) << report.pages[1].error;
    EXPECT_EQ(bytes("outside.htm"), QByteArray("a file outside the folder"));
    // Cases that replace the page with a link or pipe skip this; where a.htm is still a plain file
    // it must keep its original bytes.
    if (QFileInfo(path("one/a.htm")).isFile() && !QFileInfo(path("one/a.htm")).isSymLink()) {
        EXPECT_EQ(bytes("one/a.htm"), QByteArray("<p>page a</p>"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, BatchObstacle,
    ::testing::Values(
        Obstacle{"overwrite_pageIsALink", protect::SaveMode::Overwrite,
                 [](Batch& b) {
                     // QFile::link fails when the link name already exists, so the page is removed
                     // first.
                     QFile::remove(b.path("one/a.htm"));
                     // The page itself becomes a link to outside.htm; Overwrite must refuse it and
                     // not replace outside.htm's content.
                     ASSERT_TRUE(QFile::link(b.path("outside.htm"), b.path("one/a.htm")));
                 },
                 "symbolic link"},
        Obstacle{"overwrite_backupIsALink", protect::SaveMode::Overwrite,
                 [](Batch& b) { ASSERT_TRUE(QFile::link(b.path("outside.htm"), b.path("one/a.htm.bak"))); },
                 "symbolic link"},
        Obstacle{"overwrite_backupIsALinkToNothing", protect::SaveMode::Overwrite,
                 [](Batch& b) { ASSERT_TRUE(QFile::link(b.path("nowhere.htm"), b.path("one/a.htm.bak"))); },
                 "symbolic link"},
        Obstacle{"overwrite_backupIsAPipe", protect::SaveMode::Overwrite,
                 [](Batch& b) { ASSERT_TRUE(makeFifo(b.path("one/a.htm.bak"))); }, "not a regular file"},
        Obstacle{"overwrite_pageIsAPipe", protect::SaveMode::Overwrite,
                 [](Batch& b) {
                     // The page's own place becomes a pipe, which must be refused as not a regular
                     // file.
                     QFile::remove(b.path("one/a.htm"));
                     // Replaces the page removed just above with a pipe under the same name.
                     ASSERT_TRUE(makeFifo(b.path("one/a.htm")));
                 },
                 "not a regular file"},
        Obstacle{"overwrite_seJsIsAFolder", protect::SaveMode::Overwrite,
                 [](Batch& b) { ASSERT_TRUE(QDir(b.path("one")).mkdir(QStringLiteral("se.js"))); }, "se.js"},
        Obstacle{"overwrite_seJsIsAPipe", protect::SaveMode::Overwrite,
                 [](Batch& b) { ASSERT_TRUE(makeFifo(b.path("one/se.js"))); }, "se.js"},
        Obstacle{"subfolder_outputIsAPipe", protect::SaveMode::Subfolder,
                 [](Batch& b) {
                     // Subfolder mode writes its output into one/SE, so the folder is made first
                     // to hold the pipe.
                     ASSERT_TRUE(QDir(b.path("one")).mkdir(QStringLiteral("SE")));
                     // A pipe where the protected copy of a.htm would be written.
                     ASSERT_TRUE(makeFifo(b.path("one/SE/a.htm")));
                 },
                 "not a regular file"},
        Obstacle{"subfolder_seJsIsAPipe", protect::SaveMode::Subfolder,
                 [](Batch& b) {
                     // Same folder as the output case; here only se.js is spoiled, and the
                     // expected reason names se.js.
                     ASSERT_TRUE(QDir(b.path("one")).mkdir(QStringLiteral("SE")));
                     ASSERT_TRUE(makeFifo(b.path("one/SE/se.js")));
                 },
                 "se.js"},
        Obstacle{"subfolder_outputIsADevice", protect::SaveMode::Subfolder,
                 [](Batch& b) {
                     // The output folder is made first so the link can sit where the protected
                     // copy of a.htm goes.
                     ASSERT_TRUE(QDir(b.path("one")).mkdir(QStringLiteral("SE")));
                     // The link resolves to a character device; the expected reason is "not a
                     // regular file", so this case checks the device, not only the link.
                     ASSERT_TRUE(QFile::link(QStringLiteral("/dev/null"), b.path("one/SE/a.htm")));
                 },
                 "not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Batch, overwriteWhoseSeJsFailsLeavesThePageAndWritesNoBackup)
{
    m_request.mode = protect::SaveMode::Overwrite;
    // A folder named se.js, so the script beside the page cannot be written.
    ASSERT_TRUE(QDir(path("one")).mkdir(QStringLiteral("se.js")));
    // With se.js failing, the page stays as it was and no backup is made, since the protected page
    // could not load its script.
    const protect::BatchReport report = run({"one/a.htm"});
    EXPECT_FALSE(report.pages[0].ok);
    EXPECT_EQ(bytes("one/a.htm"), QByteArray("<p>page a</p>"));
    EXPECT_FALSE(QFileInfo::exists(path("one/a.htm.bak")));

    // Inline pages need no se.js, so the same folder is no obstacle to them.
    m_settings.options.decode_inline = true;
    // The same folder with se.js still a directory, so success here shows inline pages never touch
    // se.js.
    EXPECT_EQ(run({"one/a.htm"}).failures(), 0);
    EXPECT_TRUE(isProtectedPage("one/a.htm"));
}

// ---- the disk changing under a running batch ----

TEST_F(Batch, aPageDeletedBeforeItsTurnIsReportedNotFoundAndItsCopyKept)
{
    // Both modes run against the same setup; the good copy in one/SE must survive a page that
    // vanished in either mode.
    for (const auto mode : {protect::SaveMode::Subfolder, protect::SaveMode::Overwrite}) {
        m_request.mode = mode;
        // Recreated each round because the hook below deletes it.
        put("one/c.htm", "<p>page c</p>");
        ASSERT_TRUE(QDir(path("one")).mkpath(QStringLiteral("SE")));
        // An earlier output in the subfolder that a failed page must not overwrite or remove.
        put("one/SE/c.htm", "a good copy");
        // The hook fires per page at each stage; removing c.htm at BeforeRead deletes it after the
        // batch has listed it but before it is opened.
        m_request.stageHook = [this](const QString& page, Stage stage) {
            if (stage == Stage::BeforeRead && page == path("one/c.htm"))
                QFile::remove(page);
        };
        // c.htm sits between two pages that must still succeed, showing the batch goes on past a
        // missing page.
        const protect::BatchReport report = run({"one/a.htm", "one/c.htm", "one/b.htm"});
        ASSERT_EQ(report.pages.size(), 3);
        EXPECT_TRUE(report.pages[0].ok);
        EXPECT_FALSE(report.pages[1].ok);
        EXPECT_TRUE(report.pages[1].error.contains(QStringLiteral("not found"))) << report.pages[1].error;
        EXPECT_TRUE(report.pages[2].ok);
        EXPECT_EQ(bytes("one/SE/c.htm"), QByteArray("a good copy"));
        EXPECT_FALSE(QFileInfo::exists(path("one/c.htm")));
        // No backup is made for a page that was never read.
        EXPECT_FALSE(QFileInfo::exists(path("one/c.htm.bak")));
        // Whichever mode ran, the next round starts from unprotected pages and no backup.
        QFile::remove(path("one/a.htm.bak")); // the next round starts from originals
        put("one/a.htm", "<p>page a</p>");
        put("one/b.htm", "<p>page b</p>");
    }
}

TEST_F(Batch, overwriteLeavesAPageThatChangedWhileProtecting)
{
    m_request.mode = protect::SaveMode::Overwrite;
    const struct
    {
        const char* name;
        std::function<void(const QString&)> change;
        // The page's bytes after the refused run: the change left in place, not a protected page.
        QByteArray after;
    } cases[] = {
        {"edited in place",
         [](const QString& page) {
             // Appending makes the content differ from what was read before protecting.
             QFile file(page);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
             file.write(" and an edit");
         },
         "<p>page a</p> and an edit"},
        {"replaced by a new file",
         [](const QString& page) {
             // The new file has the same bytes as the original, yet the run must still refuse it,
             // so the check cannot go by content alone.
             QFile::remove(page);
             QFile file(page);
             ASSERT_TRUE(file.open(QIODevice::WriteOnly));
             file.write("<p>page a</p>");
         },
         "<p>page a</p>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Restored before each case because the first case appended to it.
        put("one/a.htm", "<p>page a</p>");
        // Captures c by reference; fires at BeforeWrite, after the page was read and protected but
        // before it is replaced.
        m_request.stageHook = [&](const QString& page, Stage stage) {
            if (stage == Stage::BeforeWrite && page == path("one/a.htm"))
                c.change(page);
        };
        const protect::BatchReport report = run({"one/a.htm"});
        EXPECT_FALSE(report.pages[0].ok);
        EXPECT_TRUE(report.pages[0].error.contains(QStringLiteral("changed while protecting")))
            << report.pages[0].error;
        // The page keeps what the change left, so neither the edit nor the new file is lost.
        EXPECT_EQ(bytes("one/a.htm"), c.after);
    }
}

TEST_F(Batch, aPageHeldByAnotherRunIsReportedBusyAndLeftAlone)
{
    m_request.mode = protect::SaveMode::Overwrite;
    // flock takes an exclusive lock on a read-only descriptor, so no write access is needed to
    // hold the page.
    const int held = ::open(QFile::encodeName(path("one/a.htm")).constData(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0); // what another run holds while it works on the page
    // The lock is held through the whole run and released only after it returns.
    const protect::BatchReport report = run({"one/a.htm", "one/b.htm"});
    ::close(held);

    EXPECT_FALSE(report.pages[0].ok);
    EXPECT_TRUE(report.pages[0].error.contains(QStringLiteral("another run"))) << report.pages[0].error;
    EXPECT_EQ(bytes("one/a.htm"), QByteArray("<p>page a</p>"));
    // A busy page gets no backup either, so nothing of it was touched.
    EXPECT_FALSE(QFileInfo::exists(path("one/a.htm.bak")));
    EXPECT_TRUE(report.pages[1].ok);
}

// ---- owners, and a disk that fills up ----

TEST_F(Batch, overwriteAsRootKeepsThePagesOwnerAndGroup)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can give files to another user";
    // An owner and group other than the test's own, so keeping them shows the run copies the owner
    // rather than leaving root's.
    const uid_t nobody = 65534;
    const gid_t nogroup = 65534;
    ASSERT_EQ(::chown(QFile::encodeName(path("one/a.htm")).constData(), nobody, nogroup), 0);
    // 0640 is not a default mode, so keeping it shows the permissions were carried over.
    ASSERT_EQ(::chmod(QFile::encodeName(path("one/a.htm")).constData(), 0640), 0);
    m_request.mode = protect::SaveMode::Overwrite;
    ASSERT_EQ(run({"one/a.htm"}).failures(), 0);

    // The protected page and the backup must both keep the original's owner, group and permission
    // bits.
    for (const char* name : {"one/a.htm", "one/a.htm.bak"}) {
        SCOPED_TRACE(name);
        struct stat st
        {};
        ASSERT_EQ(::stat(QFile::encodeName(path(name)).constData(), &st), 0);
        EXPECT_EQ(st.st_uid, nobody);
        EXPECT_EQ(st.st_gid, nogroup);
        // Masking with 0777 keeps the permission bits and drops the file type bits of st_mode.
        EXPECT_EQ(st.st_mode & 0777, 0640u);
    }
    EXPECT_TRUE(isProtectedPage("one/a.htm"));
}

// Where no file system can be mounted, a file size limit stops a write half way as a
// full disk does: the page that does not fit is reported and keeps its bytes.
TEST_F(Batch, aWriteStoppedByTheSizeLimitIsReportedWithTheSystemsReasonAndLosesNoOriginal)
{
    // 20 KiB of text; its protected page, at over 40 KiB, cannot fit under the 28 KiB limit below.
    const QByteArray big(20 * 1024, 'x'); // its protected page is over twice as large
    const QByteArray small = "<p>small</p>";
    put(QStringLiteral("big.htm"), big);
    put(QStringLiteral("small.htm"), small);
    m_request.mode = protect::SaveMode::Overwrite;

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limit = saved;
    // RLIMIT_FSIZE caps each file's size: big.htm.bak (20 KiB), se.js and the small page fit, but
    // big's protected page does not.
    limit.rlim_cur = 28 * 1024; // room for se.js, the backups and the small page
    // SIGXFSZ would end the process by default; ignoring it makes the oversize write fail with
    // EFBIG instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    // Set only after the signal is ignored, so no write between the two steps can end the test
    // process.
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const protect::BatchReport report = run({QStringLiteral("big.htm"), QStringLiteral("small.htm")});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    ASSERT_EQ(report.pages.size(), 2);
    EXPECT_FALSE(report.pages[0].ok);
    // "File too large" is the system's text for EFBIG, so the error carries the reason from the
    // system.
    EXPECT_TRUE(report.pages[0].error.contains(QStringLiteral("File too large"))) << report.pages[0].error;
    // The big page keeps its original bytes although its write stopped half way.
    EXPECT_EQ(bytes(QStringLiteral("big.htm")), big);
    EXPECT_TRUE(report.pages[1].ok) << report.pages[1].error;
    EXPECT_TRUE(isProtectedPage(QStringLiteral("small.htm")));
    EXPECT_EQ(bytes(QStringLiteral("small.htm.bak")), small);
    // Nothing half written is left beside the pages.
    for (const QString& entry : QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(entry.startsWith(u'.')) << entry.toStdString();
}

// A small file system of its own, where a disk fills up after a few pages.
class TinyDisk : public Batch
{
public:
    // Batch::SetUp runs first so path() points into the fixture's directory.
    void SetUp() override
    {
        Batch::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a small file system needs root";
        // The mount point lies inside the fixture's directory, so names like "tiny/p0.htm" given
        // to put() land on the small disk.
        m_mount = path("tiny");
        ASSERT_TRUE(QDir().mkpath(m_mount));
        // A 48 KiB tmpfs, which the four pages below outgrow once protected.
        if (::mount("tmpfs", QFile::encodeName(m_mount).constData(), "tmpfs", 0, "size=48k") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here";
        // Set only after a successful mount, so TearDown unmounts only what this fixture mounted.
        m_mounted = true;
    }
    void TearDown() override
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_mount).constData(), MNT_DETACH);
    }
    QString m_mount;
    bool m_mounted = false;
};

TEST_F(TinyDisk, aFullDiskIsReportedWithTheSystemsReasonAndLosesNoOriginal)
{
    // Pages that fill the disk twice over once protected (the ciphertext is twice the text).
    const QByteArray text(12 * 1024, 'x');
    QStringList names;
    for (int i = 0; i < 4; ++i) {
        const QString name = QStringLiteral("tiny/p%1.htm").arg(i);
        // Four 12 KiB pages whose protected pages cannot all fit on the 48 KiB mount.
        put(name, text);
        names << name;
    }
    m_request.mode = protect::SaveMode::Overwrite;
    const protect::BatchReport report = run(names);
    // At least one page must have hit the full disk, or the test would check nothing.
    EXPECT_GT(report.failures(), 0);
    for (const protect::BatchPage& page : report.pages) {
        SCOPED_TRACE(page.path.toStdString());
        // Turns the report's absolute path back into the "tiny/pN.htm" form that bytes() and
        // isProtectedPage() take.
        const QString name = QDir(m_dir.path()).relativeFilePath(page.path);
        // Each page is one of two things: protected with a backup of the original, or refused with
        // the system's reason and its original bytes.
        if (page.ok) {
            EXPECT_TRUE(isProtectedPage(name));
            EXPECT_EQ(bytes(name + ".bak"), text);
        } else {
            EXPECT_TRUE(page.error.contains(QStringLiteral("No space left on device"))) << page.error;
            EXPECT_EQ(bytes(name), text);
        }
    }
    // No temporary file is left behind to fill the disk further.
    for (const QString& entry : QDir(m_mount).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(entry.startsWith(u'.')) << entry.toStdString();
}

} // namespace

TEST_F(Batch, mirrorPageSwappedForALinkAfterTheWalk_isRefusedUnlessTheLinkWasFollowedOnPurpose)
{
    // Someone who can write into the site swaps a page for a link to a private page outside it
    // between the walk and the read: the private page must not be protected and published.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("private")));
    // A page outside the site's folders that a swapped link points at.
    put("private/diary.htm", "<p>my diary</p>");
    m_request.mode = protect::SaveMode::Mirror;
    // Mirror mode writes its output under out/, at the paths given in out_paths.
    m_request.mirror_root = path("out");
    m_request.skip_protected = {true};
    m_request.out_paths = {path("out/a.htm")};
    // The swap happens at BeforeRead, after the walk listed one/a.htm as a plain file.
    m_request.stageHook = [this](const QString& page, Stage stage) {
        if (stage == Stage::BeforeRead && page == path("one/a.htm")) {
            QFile::remove(page);
            QFile::link(path("private/diary.htm"), page);
        }
    };
    const protect::BatchReport swapped = run({"one/a.htm"});
    ASSERT_EQ(swapped.pages.size(), 1);
    EXPECT_FALSE(swapped.pages[0].ok);
    EXPECT_TRUE(swapped.pages[0].error.contains(QStringLiteral("symbolic link"))) << swapped.pages[0].error;
    // The refused page writes nothing to the mirror.
    EXPECT_FALSE(QFileInfo::exists(path("out/a.htm")));

    // A link the walk saw and --copy-links asked to follow is read through.
    m_request.stageHook = {};
    // With the hook cleared, the link left by the first run is still in place; listing it in
    // followed lets this run read through it.
    m_request.followed = {path("one/a.htm")};
    const protect::BatchReport followed = run({"one/a.htm"});
    EXPECT_TRUE(followed.pages[0].ok) << followed.pages[0].error;
    // Reading through the followed link protects the linked page into the mirror.
    EXPECT_TRUE(isProtectedPage("out/a.htm"));
}
