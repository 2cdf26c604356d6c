// SPDX-License-Identifier: MIT
// The order that keeps an original safe in Backup & Overwrite, observed from outside: a backup on
// disk before its page is replaced, each file synced before it takes its name; and what a run
// does with hard links and with the temporary files an interrupted run left.
#include "BatchFixture.h"
#include "QStringPrint.h"
#include "fileio/AtomicWrite.h"
#include "fileio/Names.h"
#include "fileio/Paths.h"
#include "fileio/TextFile.h"
#include "protect/PageLimit.h"

#include <csignal>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// A page format whose protected page is far smaller than its source, so that a file size limit
// can lie between the two.
class TinyPages final : public protect::PageFormat
{
public:
    TinyPages() : PageFormat(protect::PageOptions{}) {}
    protect::ProtectResult protect(QString) const override
    {
        return protect::ProtectResult{true, QStringLiteral("<HTML><HEAD><script>tiny</script>"), {}, {}};
    }
    bool recognises(const QString&) const override { return false; }
    protect::OpenedPage open(const QString&, const protect::KekCache&) const override
    {
        return base::failure(QStringLiteral("not a page of this format"));
    }
    QString decoder_file_name() const override { return QStringLiteral("se.js"); }
    QString decoder_script() const override { return QStringLiteral("//"); }
    qint64 max_page_bytes() const override { return protect::kMaxPageBytes; }
};

std::shared_ptr<const protect::PageFormat> tinyPages()
{
    return std::make_shared<TinyPages>();
}

// A backup that cannot be written while the page could be: the page keeps its bytes. Writing the
// page before its backup would replace it and then lose the only copy of the original.
TEST_F(Batch, aPageWhoseBackupCannotBeWrittenIsLeftAsItWas)
{
    const QByteArray original(16 * 1024, 'x');
    put(QStringLiteral("big.htm"), original);
    m_request.mode = protect::SaveMode::Overwrite;
    m_request.action = protect::protect_action(tinyPages());

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limit = saved;
    limit.rlim_cur = 8 * 1024; // room for the protected page and se.js, not for the backup
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    const protect::BatchReport report = run({QStringLiteral("big.htm")});
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    ASSERT_EQ(report.pages.size(), 1);
    EXPECT_FALSE(report.pages[0].ok);
    EXPECT_TRUE(report.pages[0].error.startsWith(QStringLiteral("No backup of"))) << report.pages[0].error;
    EXPECT_EQ(bytes(QStringLiteral("big.htm")), original);
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("big.htm.bak"))));
}

std::mutex g_mutex;
std::vector<std::pair<fileio::DiskStep, QString>> g_steps;

void record(fileio::DiskStep step, const QString& target)
{
    std::lock_guard lock(g_mutex);
    g_steps.emplace_back(step, fileio::file_name_of(target));
}

// Each file is synced before it takes its name, and the backup and its folder entry are on disk
// before the page is replaced.
TEST_F(Batch, overwriteSyncsEachFileBeforeItsNameAndTheBackupBeforeThePage)
{
    m_request.mode = protect::SaveMode::Overwrite;
    g_steps.clear();
    fileio::set_disk_step_observer(record);
    const protect::BatchReport report = run({QStringLiteral("one/a.htm")});
    fileio::set_disk_step_observer(nullptr);
    ASSERT_TRUE(report.pages[0].ok) << report.pages[0].error;

    using Step = fileio::DiskStep;
    const std::vector<std::pair<Step, QString>> expected = {
        {Step::SyncFile, QStringLiteral("se.js")},     {Step::TakeName, QStringLiteral("se.js")},
        {Step::SyncFolder, QStringLiteral("se.js")},   {Step::SyncFile, QStringLiteral("a.htm.bak")},
        {Step::TakeName, QStringLiteral("a.htm.bak")}, {Step::SyncFolder, QStringLiteral("a.htm.bak")},
        {Step::SyncFile, QStringLiteral("a.htm")},     {Step::TakeName, QStringLiteral("a.htm")},
        {Step::SyncFolder, QStringLiteral("a.htm")}};
    EXPECT_EQ(g_steps, expected);
}

// ---- hard links: one file under two names ----

class HardLinks : public Batch, public ::testing::WithParamInterface<protect::SaveMode>
{};

// Each name is protected at its own path; the second never meets the first one's lock, and in
// Backup & Overwrite each name keeps its own backup and the reader is told the link was split.
TEST_P(HardLinks, eachNameIsProtectedAtItsOwnPath)
{
    ASSERT_EQ(::link(QFile::encodeName(path(QStringLiteral("one/a.htm"))).constData(),
                     QFile::encodeName(path(QStringLiteral("one/alias.htm"))).constData()),
              0);
    m_request.mode = GetParam();
    m_request.jobs = 2;
    if (GetParam() == protect::SaveMode::Mirror)
        m_request.out_paths = {path(QStringLiteral("out/a.htm")), path(QStringLiteral("out/alias.htm"))};
    const protect::BatchReport report = run({QStringLiteral("one/a.htm"), QStringLiteral("one/alias.htm")});

    ASSERT_EQ(report.pages.size(), 2);
    for (const protect::BatchPage& page : report.pages)
        EXPECT_TRUE(page.ok && !page.skipped) << page.error;
    EXPECT_EQ(report.written(), 2);
    switch (GetParam()) {
    case protect::SaveMode::Overwrite:
        EXPECT_TRUE(isProtectedPage(QStringLiteral("one/a.htm")));
        EXPECT_TRUE(isProtectedPage(QStringLiteral("one/alias.htm")));
        EXPECT_EQ(bytes(QStringLiteral("one/a.htm.bak")), "<p>page a</p>");
        EXPECT_EQ(bytes(QStringLiteral("one/alias.htm.bak")), "<p>page a</p>");
        EXPECT_EQ(
            report.pages[1].warnings,
            QStringList(QStringLiteral("\"%1\" was the same file as \"%2\" (a hard link); each is now a "
                                       "protected page of its own, with its own backup")
                            .arg(path(QStringLiteral("one/alias.htm")), path(QStringLiteral("one/a.htm")))));
        break;
    case protect::SaveMode::Subfolder:
        EXPECT_TRUE(isProtectedPage(QStringLiteral("one/SE/a.htm")));
        EXPECT_TRUE(isProtectedPage(QStringLiteral("one/SE/alias.htm")));
        EXPECT_TRUE(report.pages[1].warnings.isEmpty());
        break;
    case protect::SaveMode::Mirror:
        EXPECT_TRUE(isProtectedPage(QStringLiteral("out/a.htm")));
        EXPECT_TRUE(isProtectedPage(QStringLiteral("out/alias.htm")));
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, HardLinks,
                         ::testing::Values(protect::SaveMode::Subfolder, protect::SaveMode::Overwrite,
                                           protect::SaveMode::Mirror),
                         [](const ::testing::TestParamInfo<protect::SaveMode>& info) {
                             switch (info.param) {
                             case protect::SaveMode::Subfolder:
                                 return "subfolder";
                             case protect::SaveMode::Overwrite:
                                 return "overwrite";
                             case protect::SaveMode::Mirror:
                                 return "mirror";
                             }
                             return "";
                         });

// ---- what an interrupted run left ----

// Removed before the run writes there, and said once per folder with the first page written there.
TEST_F(Batch, temporaryFilesAKilledRunLeftAreRemovedAndNamed)
{
    put(QStringLiteral("one/.a.htm.bak.quillmoor-0123456789ab.tmp"), "<p>page a</p>");
    put(QStringLiteral("one/.b.htm.qm2y34nd16ab"), "the user's"); // only looks like an old version's
    put(QStringLiteral("one/.htaccess"), "kept");
    m_request.mode = protect::SaveMode::Overwrite;
    const protect::BatchReport report = run({QStringLiteral("one/a.htm"), QStringLiteral("one/b.htm")});

    ASSERT_EQ(report.failures(), 0);
    EXPECT_EQ(report.pages[0].warnings,
              QStringList(QStringLiteral("removed a temporary file that an interrupted run left in \"%1/\"")
                              .arg(path(QStringLiteral("one")))));
    EXPECT_TRUE(report.pages[1].warnings.isEmpty());
    EXPECT_EQ(QDir(path(QStringLiteral("one"))).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList(
                  {".b.htm.qm2y34nd16ab", ".htaccess", "a.htm", "a.htm.bak", "b.htm", "b.htm.bak", "se.js"}));
}

// A mirror never touches its sources: what an interrupted run left is removed in the output only.
TEST_F(Batch, aMirrorRemovesLeftoversInItsOutputOnly)
{
    put(QStringLiteral("one/.a.htm.quillmoor-0123456789ab.tmp"), "beside the source");
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("out"))));
    put(QStringLiteral("out/.a.htm.quillmoor-0123456789ab.tmp"), "<p>page a</p>");
    m_request.mode = protect::SaveMode::Mirror;
    m_request.out_paths = {path(QStringLiteral("out/a.htm"))};
    const protect::BatchReport report = run({QStringLiteral("one/a.htm")});

    ASSERT_EQ(report.failures(), 0);
    EXPECT_EQ(report.pages[0].warnings,
              QStringList(QStringLiteral("removed a temporary file that an interrupted run left in \"%1/\"")
                              .arg(path(QStringLiteral("out")))));
    EXPECT_EQ(bytes(QStringLiteral("one/.a.htm.quillmoor-0123456789ab.tmp")), "beside the source");
    EXPECT_EQ(QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({"a.htm", "se.js"}));
}

// Into SE: what an earlier run left beside the pages and in SE is removed, each folder named once.
TEST_F(Batch, temporaryFilesBesideThePagesAndInTheirCopiesFolderAreRemoved)
{
    ASSERT_TRUE(QDir(path(QStringLiteral("one"))).mkdir(QStringLiteral("SE")));
    put(QStringLiteral("one/.a.htm.bak.quillmoor-0123456789ab.tmp"), "<p>page a</p>");
    put(QStringLiteral("one/SE/.se.js.quillmoor-0123456789ab.tmp"), "var x;");
    const protect::BatchReport report = run({QStringLiteral("one/a.htm"), QStringLiteral("one/b.htm")});

    ASSERT_EQ(report.failures(), 0);
    EXPECT_EQ(
        report.pages[0].warnings,
        QStringList({QStringLiteral("removed a temporary file that an interrupted run left in \"%1/\"")
                         .arg(path(QStringLiteral("one"))),
                     QStringLiteral("removed a temporary file that an interrupted run left in \"%1/SE\"")
                         .arg(path(QStringLiteral("one")))}));
    EXPECT_TRUE(report.pages[1].warnings.isEmpty());
    EXPECT_EQ(QDir(path(QStringLiteral("one"))).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({"a.htm", "b.htm"}));
    EXPECT_EQ(QDir(path(QStringLiteral("one/SE"))).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({"a.htm", "b.htm", "se.js"}));
}

// An output folder that cannot be made is named with the system's reason.
TEST_F(Batch, anOutputFolderThatCannotBeMadeIsNamedWithTheReason)
{
    put(QStringLiteral("taken"), "a file, not a folder");
    m_request.mode = protect::SaveMode::Mirror;
    m_request.out_paths = {path(QStringLiteral("taken/deep/a.htm"))};
    const protect::BatchReport report = run({QStringLiteral("one/a.htm")});
    ASSERT_FALSE(report.pages[0].ok);
    EXPECT_EQ(report.pages[0].error,
              QStringLiteral("\"%1\": Cannot create the folder \"%2\": a file of that name exists")
                  .arg(path(QStringLiteral("one/a.htm")), path(QStringLiteral("taken"))));
}

// ---- names that are not UTF-8 ----

TEST_F(Batch, aPageWhoseNameIsNotUtf8IsProtectedInEveryMode)
{
    const QString name = fileio::decode_name("caf\xe9.htm");
    const QString page = path(QStringLiteral("one/")) + name;
    ASSERT_TRUE(fileio::replace_file(page, "<p>caf\xc3\xa9</p>").ok());
    for (const protect::SaveMode mode : {protect::SaveMode::Subfolder, protect::SaveMode::Overwrite}) {
        m_request.mode = mode;
        m_request.paths = {page};
        const protect::BatchReport report = protect::run_batch(request());
        ASSERT_TRUE(report.pages[0].ok) << report.pages[0].error;
    }
    const QByteArray folder = QFile::encodeName(path(QStringLiteral("one")));
    for (const char* written : {"/SE/caf\xe9.htm", "/caf\xe9.htm", "/caf\xe9.htm.bak"}) {
        struct stat st
        {};
        EXPECT_EQ(::stat((folder + written).constData(), &st), 0) << written;
    }
    EXPECT_EQ(fileio::read_text_file(page + QStringLiteral(".bak"))->text,
              QStringLiteral(u"<p>caf\u00e9</p>"));
    // Protected already: the failure names the page with its odd byte escaped.
    m_request.paths = {page};
    const protect::BatchReport again = protect::run_batch(request());
    EXPECT_FALSE(again.pages[0].ok);
    EXPECT_TRUE(again.pages[0].error.contains(QStringLiteral("caf\\xE9.htm\" is already a protected page")))
        << again.pages[0].error;
}

} // namespace
