// SPDX-License-Identifier: MIT
// Folders on the command line: walking a site, what is skipped, mirroring into another folder.
#include "CliFixture.h"
#include "cli/Progress.h"
#include "fileio/AtomicWrite.h"
#include "protect/PageList.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScopeGuard>

#include <algorithm>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>
#endif

namespace {

// A small site: pages at two depths, a folder of earlier output, a backup, a page of another
// kind, and a link to a folder that leads back up (a loop if it were followed).
class Site : public CliTest
{
protected:
    // The site gets pages at the top and two levels down, and one page whose extension is
    // upper-case. It also gets three things the walk must leave out: an SE folder holding an older
    // copy, a .bak file and a .txt file. docs/up is a link to the site folder itself, so following
    // links would loop forever. The ASSERT in SetUp stops the test before any run if the link
    // cannot be made.
    void SetUp() override
    {
        writePage(QStringLiteral("site/index.htm"));
        writePage(QStringLiteral("site/About.HTML"));
        writePage(QStringLiteral("site/docs/guide.htm"));
        writePage(QStringLiteral("site/docs/deep/faq.html"));
        writePage(QStringLiteral("site/SE/index.htm"), "an earlier protected copy");
        writePage(QStringLiteral("site/index.htm.bak"), "an earlier backup");
        writePage(QStringLiteral("site/notes.txt"), "not a page");
        ASSERT_TRUE(QFile::link(path(QStringLiteral("site")), path(QStringLiteral("site/docs/up"))));
    }
    // An empty argument gives the site folder itself; anything else is joined below "site/". For
    // example, site("docs/guide.htm") is the test folder's site/docs/guide.htm.
    QString site(const QString& relative = {}) const
    {
        return relative.isEmpty() ? path(QStringLiteral("site")) : path(QStringLiteral("site/") + relative);
    }
};

// The walk lists pages in name order, with a folder's pages in the place of the folder's name. So
// About.HTML comes first, docs/deep/faq.html comes before docs/guide.htm because "deep" sorts
// before "guide", and index.htm comes last. notes.txt is neither listed nor counted as skipped.
TEST_F(Site, collectPages_walksInNameOrderAndSkipsOutputBackupsAndLinks)
{
    // The arguments are the inputs, true to walk folders, and an empty output folder, which means
    // no mirror.
    const protect::PageList list = protect::collect_pages({{site()}, true, QString()});
    EXPECT_TRUE(list.usageError.isEmpty()) << list.usageError.toStdString();
    // index.htm.bak is missing from this list even though it ends in .htm, because a backup is
    // reported as skipped, not collected.
    EXPECT_EQ(list.paths, QStringList({site("About.HTML"), site("docs/deep/faq.html"), site("docs/guide.htm"),
                                       site("index.htm")}));
    // found is parallel to paths: true marks a page reached by walking, not named.
    EXPECT_EQ(list.found, QList<bool>({true, true, true, true}));
    // Exactly three entries are skipped, one for each of the link, the SE folder and the backup.
    // Each entry gives the path relative to the site and a reason.
    ASSERT_EQ(list.skipped.size(), 3) << list.skipped.join(u'\n').toStdString();
    EXPECT_TRUE(
        list.skipped.join(u'\n').contains(QStringLiteral("docs/up: a link to a folder, not followed")));
    EXPECT_TRUE(list.skipped.join(u'\n').contains(QStringLiteral("SE: a folder of protected copies")));
    EXPECT_TRUE(list.skipped.join(u'\n').contains(QStringLiteral("index.htm.bak: a backup copy")));

    // Named pages come as they are, once; a named file that is not a page is refused.
    const protect::PageList named = protect::collect_pages(
        {{site("notes.txt"), site("index.htm"), site("./index.htm"), site("gone.htm")}, false, QString()});
    // Of the four names, "index.htm" and "./index.htm" are one page and are kept once. notes.txt
    // goes to failed, gone.htm goes to missing, and the single page is marked found false because
    // it was named, not walked.
    EXPECT_EQ(named.paths, QStringList({site("index.htm")}));
    EXPECT_EQ(named.found, QList<bool>({false}));
    EXPECT_EQ(named.missing, QStringList{site("gone.htm") + QStringLiteral(": no such file")});
    EXPECT_EQ(named.failed,
              QStringList{site("notes.txt") + QStringLiteral(": not a page (only .htm and .html "
                                                             "files are protected); left untouched")});
}

// In a mirror, out_paths is parallel to paths. Each page keeps its place relative to the root it
// was found under, joined to the output folder.
TEST_F(Site, collectPages_mirrorPathsAndTheirRefusals)
{
    const QString out = path(QStringLiteral("public"));
    // extra.htm is never written in this test, so it is a missing input and adds nothing to
    // out_paths. That is why only the site's four pages appear.
    const protect::PageList list =
        protect::collect_pages({{site(), path(QStringLiteral("extra.htm"))}, true, out});
    EXPECT_EQ(list.out_paths, QStringList({out + "/About.HTML", out + "/docs/deep/faq.html",
                                           out + "/docs/guide.htm", out + "/index.htm"}));

    // Two named pages are placed at the top of the output by file name alone. Both therefore map
    // to out/index.htm, and the whole collection is refused with a usage error.
    writePage(QStringLiteral("other/index.htm"));
    const protect::PageList clash =
        protect::collect_pages({{site("index.htm"), path(QStringLiteral("other/index.htm"))}, false, out});
    EXPECT_TRUE(clash.usageError.contains(QStringLiteral("would both be written to")))
        << clash.usageError.toStdString();

    // With the output folder equal to the site, every page's mirror path is the page itself, so
    // the list is refused.
    const protect::PageList over = protect::collect_pages({{site()}, true, site()});
    EXPECT_TRUE(over.usageError.contains(QStringLiteral("would write over the page")))
        << over.usageError.toStdString();

    // An output folder inside the site is not walked into.
    writePage(QStringLiteral("site/public/index.htm"), "an earlier mirrored copy");
    // The site's own public folder is the output here. It is reported as skipped rather than
    // walked, so an earlier mirrored copy is never taken as a source.
    const protect::PageList inside = protect::collect_pages({{site()}, true, site("public")});
    EXPECT_TRUE(inside.usageError.isEmpty()) << inside.usageError.toStdString();
    EXPECT_FALSE(inside.paths.contains(site("public/index.htm")));
    EXPECT_TRUE(inside.skipped.join(u'\n').contains(QStringLiteral("public: the output folder")));
}

// done.htm already holds exactly what protecting a sample page gives, so the run counts it as
// skipped and writes no copy for it. The summary's skipped count covers only such pages; the link,
// the backup and the SE folder reported by collect_pages do not add to it.
TEST_F(Site, recursive_protectsEveryPageIntoSE_andCountsWhatItSkips)
{
    writePage(QStringLiteral("site/docs/done.htm"), expectedPage(samplePage("x"), kPassword, {}));
    // passwordLine() supplies the password, so the run needs no other input.
    const CliRun run = runCli({QStringLiteral("-r"), site()}, passwordLine());
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    // Each protected copy lands in an SE folder beside its page and begins with the script header
    // checked here. The full expected bytes are checked only for the deepest page.
    for (const char* page : {"site/SE/About.HTML", "site/docs/SE/guide.htm", "site/docs/deep/SE/faq.html"})
        EXPECT_TRUE(bytes(path(QString::fromUtf8(page))).startsWith("<HTML><HEAD><script")) << page;
    EXPECT_EQ(bytes(site("docs/deep/SE/faq.html")),
              expectedPage(samplePage("site/docs/deep/faq.html"), kPassword, {}));
    // No protected copy is written for a page that is already protected.
    EXPECT_FALSE(exists(site("docs/SE/done.htm"))); // a page this program made
    // The existing SE folder is not walked, so it gets no SE of its own.
    EXPECT_FALSE(exists(site("SE/SE")));
    EXPECT_TRUE(QString::fromUtf8(run.out).endsWith(
        QStringLiteral("4 pages protected, 1 skipped, 0 failed; written into the folder SE "
                       "beside each page\n")))
        << run.out.toStdString();
}

// Mirroring with --quiet prints nothing on success. The sources are left as they were, and the
// output folder receives every new file.
TEST_F(Site, directory_mirrorsTheSiteWithOneSeJsPerFolder_andLeavesSourcesAlone)
{
    const QStringList before = files();
    const QString out = path(QStringLiteral("public"));
    // --quiet also silences the summary line, so run.out stays empty.
    const CliRun run = runCli(
        {QStringLiteral("-r"), QStringLiteral("-d"), out, QStringLiteral("--quiet"), site()}, passwordLine());
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    // The new files are found by removing every file that existed before the run from the list
    // taken after it.
    QStringList written = files();
    for (const QString& file : before)
        written.removeOne(file);
    // The mirror holds the four pages in their places, notes.txt copied as it is, and se.js in the
    // top folder, docs and docs/deep. It also holds .quillmoor.written at its top. Nothing from
    // the link, the SE folder or the backup appears.
    EXPECT_EQ(written,
              QStringList({"public/.quillmoor.written", "public/About.HTML", "public/docs/deep/faq.html",
                           "public/docs/deep/se.js", "public/docs/guide.htm", "public/docs/se.js",
                           "public/index.htm", "public/notes.txt", "public/se.js"}));
    EXPECT_EQ(bytes(out + QStringLiteral("/docs/guide.htm")),
              expectedPage(samplePage("site/docs/guide.htm"), kPassword, {}));
    // The source page still holds its sample text byte for byte.
    EXPECT_EQ(bytes(site("index.htm")), samplePage("site/index.htm"));
}

// The first run protects docs/guide.htm and docs/deep/faq.html in place and keeps a .bak of each.
TEST_F(Site, overwrite_walksAndSkipsPagesItAlreadyProtected)
{
    ASSERT_EQ(runCli({QStringLiteral("-r"), QStringLiteral("--save=overwrite"), site("docs")}, passwordLine())
                  .status,
              cli::Success);
    // On the second run both pages are already protected, which gives 0 protected and 2 skipped.
    // The .bak files the first run made are left out of the walk as backups.
    const CliRun again =
        runCli({QStringLiteral("-r"), QStringLiteral("--save=overwrite"), site("docs")}, passwordLine());
    EXPECT_EQ(again.status, cli::Success) << again.err.toStdString();
    EXPECT_TRUE(
        QString::fromUtf8(again.out).contains(QStringLiteral("0 pages protected, 2 skipped, 0 failed")))
        << again.out.toStdString();
    // The backup still holds the original page, so the second run did not replace it with
    // protected text.
    EXPECT_EQ(bytes(site("docs/guide.htm.bak")), samplePage("site/docs/guide.htm"));
}

// The script tags in this page's text do not pair up, so its scripts stay in the page. The run
// still succeeds and writes the page, and says so once on stderr.
TEST_F(CliTest, pageWhoseScriptsStay_isWrittenWithAWarning)
{
    const QString page = writePage(QStringLiteral("page.htm"), "<p>a</p>/script><script>y()");
    const QString tidy = writePage(QStringLiteral("tidy.htm"));
    const CliRun run = runCli({page, tidy}, passwordLine());
    EXPECT_EQ(run.status, cli::Success);
    // The error stream holds exactly this one warning, so the tidy page adds nothing to it.
    EXPECT_EQ(run.err,
              QStringLiteral("quillmoor-cli: warning: \"") + page +
                  QStringLiteral("\": its scripts were left in place (their tags do not pair up, or there "
                                 "are more than 32,767 of them)\n"));
    EXPECT_TRUE(exists(path(QStringLiteral("SE/page.htm"))));
}

// The byte 0xE9 on its own is not valid UTF-8, while the page declares utf-8. Reading the page
// replaces that one byte with U+FFFD and warns, but the run still succeeds.
TEST_F(CliTest, overwrite_pageWithBytesThatDoNotDecode_isWrittenWithAWarningAndItsBackupKeepsThem)
{
    const QByteArray original = "<meta charset=\"utf-8\"><p>Caf\xe9</p>";
    const QString page = writePage(QStringLiteral("page.htm"), original);
    const CliRun run = runCli({QStringLiteral("--save=overwrite"), page}, passwordLine());
    EXPECT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_EQ(run.err, QStringLiteral("quillmoor-cli: warning: Read \"") + page +
                           QStringLiteral("\" as UTF-8 (declared in the page): 1 byte could not be decoded "
                                          "and was replaced by U+FFFD\n"));
    // The backup keeps the original bytes, including the one that could not be decoded, not the
    // decoded text.
    EXPECT_EQ(bytes(path(QStringLiteral("page.htm.bak"))), original);
}

// The arguments are pages done, the total, elapsed milliseconds and an optional unit word. The
// remaining time is shown in minutes and seconds, rounded up. In these cases a rate below 10 shows
// one decimal and a rate of 10 or more shows none.
TEST(Progress, lineShowsDoneTotalRateAndTimeLeft_onceTheRateIsSteady)
{
    // With nothing done there is no rate, so only the count is shown.
    EXPECT_EQ(cli::Progress::line(0, 200, 0), QStringLiteral("0/200 pages"));
    // 50 pages in 10000 ms is 5.0 pages/s. The remaining 150 pages at 5 pages/s take 30 s, shown
    // as 0:30.
    EXPECT_EQ(cli::Progress::line(50, 200, 10000), QStringLiteral("50/200 pages, 5.0 pages/s, 0:30 left"));
    // 100 pages in 4000 ms is 25 pages/s. The remaining 1900 pages take 76 s, shown as 1:16.
    EXPECT_EQ(cli::Progress::line(100, 2000, 4000), QStringLiteral("100/2000 pages, 25 pages/s, 1:16 left"));
    // The first page after a slow start says nothing yet about the rate.
    EXPECT_EQ(cli::Progress::line(1, 10000, 2000), QStringLiteral("1/10000 pages, estimating"));
    // The last two arguments give 2000 ms and 1 page as the point the rate is measured from. Here
    // 10 pages in 500 ms is neither 1 % of 10000 nor a few seconds, so the line still says
    // estimating. Below, 200 pages over 2000 ms gives 100 pages/s, and 9799 pages left take 97.99
    // s, shown as 1:38. Then 30 pages over 3000 ms gives 10 pages/s, and 996.9 s is shown as
    // 16:37.
    EXPECT_EQ(cli::Progress::line(11, 10000, 2500, 2000, 1), QStringLiteral("11/10000 pages, estimating"));
    // Steady after 1 % of the pages, measured from the first one done...
    EXPECT_EQ(cli::Progress::line(201, 10000, 4000, 2000, 1),
              QStringLiteral("201/10000 pages, 100 pages/s, 1:38 left"));
    // ...or after a few seconds.
    EXPECT_EQ(cli::Progress::line(31, 10000, 5000, 2000, 1),
              QStringLiteral("31/10000 pages, 10 pages/s, 16:37 left"));
    // 40 files in 500 ms is 80 files/s, and 40 is well over 1 % of 100. The remaining 60 take 0.75
    // s, rounded up to 0:01. The last argument replaces the word "pages".
    EXPECT_EQ(cli::Progress::line(40, 100, 500, 0, 0, QStringLiteral("files")),
              QStringLiteral("40/100 files, 80 files/s, 0:01 left"));
}

#ifdef Q_OS_LINUX
// On a terminal the progress line is drawn, redrawn and cleared; the summary is what stays.
TEST_F(CliTest, process_progressLineOnATerminal_isClearedAtTheEnd)
{
    QStringList pages;
    // Zero-padded names such as p00 and p39 keep the forty pages in order.
    for (int i = 0; i < 40; ++i)
        pages << writePage(QStringLiteral("p%1.htm").arg(i, 2, 10, QLatin1Char('0')));
    int master = -1;
    int slave = -1;
    // The child's stderr goes to the slave side of a pseudo-terminal, so the program sees a
    // terminal there and draws progress. Stdout stays a pipe that QProcess reads, which keeps the
    // summary out of the terminal bytes.
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The password reaches the child through its environment, named by --password-env.
    environment.insert(QStringLiteral("QM_PASSWORD"), kPassword);
    process.setProcessEnvironment(environment);
    // The modifier runs in the child after the fork and before exec, so only the child's stderr is
    // replaced.
    process.setChildProcessModifier([slave] { dup2(slave, STDERR_FILENO); });
    QElapsedTimer clock;
    clock.start();
    // -j 1 protects the pages one at a time, so the progress line is redrawn as each finishes.
    process.start(
        QStringLiteral(QUILLMOOR_CLI_PATH),
        QStringList{QStringLiteral("--password-env=QM_PASSWORD"), QStringLiteral("-j"), QStringLiteral("1")} +
            pages);
    // The run fails the test if it has not finished within 120 s.
    ASSERT_TRUE(process.waitForFinished(120000));
    // The elapsed time covers the whole child run and bounds how many drawings are allowed further
    // down.
    const qint64 elapsedMs = clock.elapsed();
    EXPECT_EQ(process.exitCode(), cli::Success);
    // The parent's copy of the slave is closed before reading. Reads on the master can then end
    // once the child is gone, instead of waiting on a terminal still held open here.
    close(slave);

    QByteArray terminal;
    char buffer[4096];
    pollfd ready{master, POLLIN, 0};
    // poll waits at most 200 ms for more bytes. A timeout, an error, or a read of zero or less
    // ends the collection.
    while (poll(&ready, 1, 200) > 0) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        terminal.append(buffer, n);
    }
    close(master);
    // Each drawing starts with a carriage return, so the first one begins the output.
    EXPECT_TRUE(terminal.startsWith("\r1/40 pages")) << terminal.toStdString();
    EXPECT_TRUE(terminal.contains(" pages/s, ")) << terminal.toStdString();
    // The last bytes are a carriage return and the sequence that erases to the end of the line.
    // This leaves the terminal blank where the progress line was.
    EXPECT_TRUE(terminal.endsWith("\r\x1b[K")) << terminal.toStdString();
    // At most ten drawings a second, the first and the last aside.
    EXPECT_LE(terminal.count(" pages/s, "), elapsedMs / 100 + 2) << terminal.toStdString();
    // The summary comes on stdout, which QProcess captured, not on the terminal.
    EXPECT_TRUE(
        process.readAllStandardOutput().endsWith("40 pages protected, 0 skipped, 0 failed; written into "
                                                 "the folder SE beside each page\n"));
}
#endif

// --- -d: one rule whatever the spelling, a deployable copy, nothing outside it ---

// Every file below a folder, relative, sorted; nothing when the folder is missing.
QStringList treeOf(const QString& folder)
{
    // The files are listed relative to the folder and sorted, so two trees compare as plain lists.
    QStringList found;
    // Hidden and System bring in dot files such as .htaccess and .quillmoor.written. A missing
    // folder yields nothing, so the list is empty.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

// Runs with the working folder changed for the time of the call.
CliRun runIn(const QString& folder, const QStringList& arguments)
{
    // The working folder is process-wide, so it is restored by a scope guard on every way out of
    // this function.
    const QString before = QDir::currentPath();
    // A failure here is recorded, but the run still happens in the unchanged folder.
    EXPECT_TRUE(QDir::setCurrent(folder)) << folder.toStdString();
    const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
    return runCli(arguments, passwordLine());
}

// Each Spelling is one case of DirectorySpelling, run with -r -d out from its working folder.
struct Spelling
{
    const char* name;
    const char* cwd;                     // the working folder, below the test folder
    std::vector<const char*> inputs;     // "{dir}": the test folder
    std::vector<const char*> tree;       // what <cwd>/out holds afterwards
    std::vector<const char*> usageError; // fragments of the usage error; none: the run succeeds
};

class DirectorySpelling : public CliTest, public ::testing::WithParamInterface<Spelling>
{
protected:
    // The site and the more folder each have pages plus a file that is not a page. twin shares the
    // name index.htm with the site. work/run is an empty working folder used by the spellings that
    // start with "../".
    void SetUp() override
    {
        writePage(QStringLiteral("work/site/index.htm"));
        writePage(QStringLiteral("work/site/docs/guide.htm"));
        writePage(QStringLiteral("work/site/css/style.css"), "body { color: black }");
        writePage(QStringLiteral("work/more/extra.htm"));
        // The size is given because the bytes include NULs; built from a char pointer alone, the
        // array would stop at the first one.
        writePage(QStringLiteral("work/more/img/logo.png"), QByteArray("\x89PNG\r\n\x1a\n\0\0", 10));
        writePage(QStringLiteral("work/twin/index.htm"));
        QDir().mkpath(path(QStringLiteral("work/run")));
    }
};

// The expected mirror of work/site is sorted. se.js sits only in the folders that hold a page, so
// css gets none.
const std::vector<const char*> kSiteTree{"css/style.css", "docs/guide.htm", "docs/se.js", "index.htm",
                                         "se.js"};

// tree is taken by value, so the shared kSiteTree is never changed.
std::vector<const char*> plus(std::vector<const char*> tree, std::initializer_list<const char*> more)
{
    tree.insert(tree.end(), more);
    // The list is sorted with strcmp, which for these ASCII names gives the same order as
    // QStringList::sort on treeOf's output.
    std::sort(tree.begin(), tree.end(), [](const char* a, const char* b) { return std::strcmp(a, b) < 0; });
    return tree;
}

TEST_P(DirectorySpelling, eachFolderNamedIsTheTopOfTheOutput)
{
    const Spelling& spelling = GetParam();
    // "out" is relative, so the output lands in the case's working folder.
    QStringList arguments{QStringLiteral("-r"), QStringLiteral("-d"), QStringLiteral("out")};
    // "{dir}" becomes the absolute test folder, which gives the absolute spellings.
    for (const char* input : spelling.inputs)
        arguments << QString::fromUtf8(input).replace(QStringLiteral("{dir}"), m_dir.path());
    const QString cwd = path(QString::fromUtf8(spelling.cwd));
    const QStringList before = files();
    const CliRun run = runIn(cwd, arguments);

    // For any case that expects a usage error, the exit status must be UsageError and each
    // expected fragment must appear on stderr.
    if (!spelling.usageError.empty()) {
        EXPECT_EQ(run.status, cli::UsageError) << run.err.toStdString();
        for (const char* fragment : spelling.usageError)
            EXPECT_TRUE(run.err.contains(QString::fromUtf8(fragment))) << fragment << "\n"
                                                                       << run.err.toStdString();
        // A usage error is raised before any file is written, so the test folder's file list is
        // unchanged.
        EXPECT_EQ(files(), before); // nothing written
        return;
    }
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    QStringList expected;
    for (const char* file : spelling.tree)
        expected << QString::fromUtf8(file);
    // The written-list file begins with a dot, which sorts before every letter. Putting it at the
    // front therefore keeps the list sorted.
    expected.prepend(QStringLiteral(".quillmoor.written")); // the list of what the run wrote there
    // The output's tree must equal the case's tree exactly.
    EXPECT_EQ(treeOf(cwd + QStringLiteral("/out")), expected);
    EXPECT_EQ(bytes(cwd + QStringLiteral("/out/docs/guide.htm")),
              expectedPage(samplePage("work/site/docs/guide.htm"), kPassword, {}));
    // Nothing but the output folder is new.
    QStringList added = files();
    // Every file the run added must lie below <cwd>/out, so nothing is written beside or above the
    // output folder.
    for (const QString& file : before)
        added.removeOne(file);
    for (const QString& file : added)
        EXPECT_TRUE(file.startsWith(QString::fromUtf8(spelling.cwd) + QStringLiteral("/out/")))
            << file.toStdString();
}

// Relative, dot-slash, "../" and absolute spellings of one folder all give the same tree.
// namedTwice shows that three spellings of one folder count once. With two roots, each root's
// contents go to the top of out. Clashing roots, a folder inside another in either order, and a
// page named together with its own folder are all refused. Each error quotes the paths as they
// were typed.
INSTANTIATE_TEST_SUITE_P(
    Cli, DirectorySpelling,
    ::testing::Values(
        Spelling{"relative", "work", {"site"}, kSiteTree, {}},
        Spelling{"dotSlash", "work", {"./site/"}, kSiteTree, {}},
        Spelling{"dotDot", "work/run", {"../site"}, kSiteTree, {}},
        Spelling{"absolute", "work/run", {"{dir}/work/site"}, kSiteTree, {}},
        Spelling{"namedTwice", "work", {"site", "./site/", "../work/site"}, kSiteTree, {}},
        Spelling{"twoRoots", "work", {"site", "./more"}, plus(kSiteTree, {"extra.htm", "img/logo.png"}), {}},
        Spelling{"folderAndPage",
                 "work/run",
                 {"../site", "../more/extra.htm"},
                 plus(kSiteTree, {"extra.htm"}),
                 {}},
        Spelling{"clashingRoots",
                 "work",
                 {"site", "twin"},
                 {},
                 {"site/index.htm and twin/index.htm would both be written to out/index.htm"}},
        Spelling{"clashingRootsReversed",
                 "work/run",
                 {"../twin/", "{dir}/work/site"},
                 {},
                 {"../twin/index.htm and ", "/work/site/index.htm would both be written to out/index.htm"}},
        Spelling{"folderInsideAnother",
                 "work",
                 {"site", "site/docs"},
                 {},
                 {"site/docs lies inside the folder site"}},
        Spelling{"folderInsideAnotherReversed",
                 "work",
                 {"./site/docs", "site"},
                 {},
                 {"./site/docs lies inside the folder site"}},
        Spelling{"pageAndItsFolder",
                 "work",
                 {"site/docs/guide.htm", "site"},
                 {},
                 {"site/docs/guide.htm", "out/guide.htm", "out/docs/guide.htm"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The site has a page, a page in docs and a stylesheet. A different page already sits at
// work/site/index.htm, which lies beside the output folder work/out.
TEST_F(CliTest, directory_writesNothingOutsideItsFolder)
{
    writePage(QStringLiteral("site/index.htm"));
    writePage(QStringLiteral("site/docs/guide.htm"));
    writePage(QStringLiteral("site/docs/style.css"), "p {}");
    const QByteArray unrelated = "an unrelated page beside the output";
    writePage(QStringLiteral("work/site/index.htm"), unrelated);

    // "../site" from work/ once meant out/../site/index.htm, that is work/site/index.htm.
    const CliRun run =
        runIn(path(QStringLiteral("work")),
              {QStringLiteral("-r"), QStringLiteral("-d"), QStringLiteral("out"), QStringLiteral("../site")});
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    // The input is "../site", yet no output path is formed by joining that spelling below out, so
    // the unrelated page is untouched.
    EXPECT_EQ(bytes(path(QStringLiteral("work/site/index.htm"))), unrelated);
    // The stylesheet is copied too, and each folder holding a page gets se.js.
    EXPECT_EQ(treeOf(path(QStringLiteral("work/out"))),
              QStringList({".quillmoor.written", "docs/guide.htm", "docs/se.js", "docs/style.css",
                           "index.htm", "se.js"}));

    // A link inside the output folder that leads out of it is not written through.
    QDir().mkpath(path(QStringLiteral("elsewhere")));
    QDir().mkpath(path(QStringLiteral("work/out2")));
    // out2/docs is a link to a folder outside out2, made before the run.
    ASSERT_TRUE(QFile::link(path(QStringLiteral("elsewhere")), path(QStringLiteral("work/out2/docs"))));
    const CliRun linked =
        runIn(path(QStringLiteral("work")), {QStringLiteral("-r"), QStringLiteral("-d"),
                                             QStringLiteral("out2"), QStringLiteral("../site")});
    // The two files under the link fail, while the rest of the run goes on. The overall status is
    // therefore SomeFailed.
    EXPECT_EQ(linked.status, cli::SomeFailed);
    EXPECT_TRUE(linked.err.contains(QStringLiteral("out2/docs/guide.htm\": its folder leads out of out2")))
        << linked.err.toStdString();
    EXPECT_TRUE(linked.err.contains(QStringLiteral("out2/docs/style.css\": its folder leads out of out2")))
        << linked.err.toStdString();
    // Nothing was written through the link into elsewhere.
    EXPECT_EQ(treeOf(path(QStringLiteral("elsewhere"))), QStringList());
    // The page at the top of out2 was still written.
    EXPECT_TRUE(exists(path(QStringLiteral("work/out2/index.htm"))));
}

// Stat holds the parts of a file's status that the copy checks compare.
struct Stat
{
    // Only the low twelve mode bits are kept: permissions plus the setuid, setgid and sticky bits.
    unsigned mode = 0;
    qint64 seconds = 0;
    long nanoseconds = 0;
    // The inode shows whether a file was replaced rather than left alone.
    ino_t inode = 0;
};

Stat statOf(const QString& path)
{
    struct stat st
    {};
    // A failed stat is recorded, and the zeroed fields are returned.
    EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    // st_mtim gives the modification time to the nanosecond.
    return {unsigned(st.st_mode & 07777), qint64(st.st_mtim.tv_sec), st.st_mtim.tv_nsec, st.st_ino};
}

void setTimeAndMode(const QString& path, qint64 seconds, unsigned mode)
{
    // The first entry sets the access time and the second the modification time. The nanoseconds
    // are not zero, so a copy that dropped sub-second time would differ.
    const timespec times[2] = {{seconds, 123456789}, {seconds, 123456789}};
    // A flags value of 0 follows a symbolic link at path instead of changing the link itself.
    EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
}

// The files that are not pages must be copied with their bytes, mode and modification time. A
// second run over the same output must copy only what changed.
TEST_F(CliTest, directory_copiesTheOtherFilesWithModeAndTime_andLeavesUnchangedOnesAlone)
{
    writePage(QStringLiteral("site/index.htm"));
    writePage(QStringLiteral("site/docs/guide.htm"));
    // The image is 300000 bytes, each the low byte of (i * 7919) >> 3. For example, i = 1 gives
    // 989, stored as 221. A copy that lost or shifted bytes would not match.
    QByteArray image(300000, Qt::Uninitialized);
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = char((i * 7919) >> 3);
    const QMap<QString, QByteArray> assets{{QStringLiteral("css/style.css"), "body { color: black }"},
                                           {QStringLiteral("img/logo.png"), image},
                                           {QStringLiteral("img/empty.gif"), QByteArray()},
                                           {QStringLiteral("docs/run.sh"), "#!/bin/sh\n"},
                                           {QStringLiteral(".htaccess"), "Options -Indexes\n"}};
    // Each asset is written below site/. The empty one is then truncated to zero bytes, so copying
    // an empty file is covered too.
    for (auto it = assets.cbegin(); it != assets.cend(); ++it) {
        writePage(QStringLiteral("site/") + it.key(), it.value());
        if (it.value().isEmpty())
            QFile(path(QStringLiteral("site/") + it.key())).resize(0);
    }
    // The stylesheet gets mode 0640 and an old time. The script gets 0755, so execute bits must
    // carry over.
    setTimeAndMode(path(QStringLiteral("site/css/style.css")), 981173106, 0640);
    setTimeAndMode(path(QStringLiteral("site/docs/run.sh")), 1500000000, 0755);
    // Not part of the site: earlier output, a backup, a temporary file of an interrupted run.
    writePage(QStringLiteral("site/SE/index.htm"), "an earlier protected copy");
    writePage(QStringLiteral("site/index.htm.bak"), "an earlier backup");
    writePage(QStringLiteral("site/.index.htm.quillmoor-1x2y3z4a5b6c.tmp"), "the text of an interrupted run");
    // A page protected before is part of the site as it is.
    const QByteArray done = expectedPage(samplePage("done"), kPassword, {});
    // The already protected page is copied as it is. It counts as skipped and also as a copied
    // file.
    writePage(QStringLiteral("site/docs/done.htm"), done);

    const QString out = path(QStringLiteral("public"));
    const CliRun run = runCli({QStringLiteral("-r"), QStringLiteral("-d"), out, path(QStringLiteral("site"))},
                              passwordLine());
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    // The counts are 2 pages protected (index and guide), 6 files copied (the five assets plus
    // done.htm) and 1 skipped (done.htm). se.js and the written-list file are not counted.
    EXPECT_EQ(QString::fromUtf8(run.out),
              QStringLiteral("2 pages protected, 6 files copied, 1 skipped, 0 failed; written into ") + out +
                  u'\n');
    EXPECT_EQ(bytes(out + QStringLiteral("/docs/done.htm")), done);
    EXPECT_EQ(treeOf(out), QStringList({".htaccess", ".quillmoor.written", "css/style.css", "docs/done.htm",
                                        "docs/guide.htm", "docs/run.sh", "docs/se.js", "img/empty.gif",
                                        "img/logo.png", "index.htm", "se.js"}));
    // Each asset's copy must match its source in content, mode and time to the nanosecond.
    for (auto it = assets.cbegin(); it != assets.cend(); ++it) {
        const QString source = path(QStringLiteral("site/") + it.key());
        const QString copy = out + u'/' + it.key();
        EXPECT_EQ(bytes(copy), it.value()) << it.key().toStdString();
        const Stat want = statOf(source);
        const Stat got = statOf(copy);
        EXPECT_EQ(got.mode, want.mode) << it.key().toStdString();
        EXPECT_EQ(got.seconds, want.seconds) << it.key().toStdString();
        EXPECT_EQ(got.nanoseconds, want.nanoseconds) << it.key().toStdString();
    }

    // Again over the same output: the copies are there already and left alone; a changed file is copied
    // again.
    const ino_t logo = statOf(out + QStringLiteral("/img/logo.png")).inode;
    // The stylesheet gets new content and a new time, so it alone is out of date.
    writePage(QStringLiteral("site/css/style.css"), "body { color: navy }");
    const CliRun again = runCli(
        {QStringLiteral("-r"), QStringLiteral("-d"), out, QStringLiteral("-v"), path(QStringLiteral("site"))},
        passwordLine());
    ASSERT_EQ(again.status, cli::Success) << again.err.toStdString();
    // On the second run both pages come out unchanged. One file is copied again, and the other
    // five copied files are already up to date.
    EXPECT_TRUE(QString::fromUtf8(again.out).endsWith(
        QStringLiteral("2 pages protected (2 unchanged), 1 file copied (5 already up to date), 1 skipped, "
                       "0 failed; written into ") +
        out + u'\n'))
        << again.out.toStdString();
    // -v names each file it copies.
    EXPECT_TRUE(again.out.contains("style.css -> " + QFile::encodeName(out) + "/css/style.css (copied)\n"));
    // The unchanged logo is not named at all.
    EXPECT_FALSE(again.out.contains("logo.png ->"));
    // The same inode shows the logo's copy was left in place, not rewritten.
    EXPECT_EQ(statOf(out + QStringLiteral("/img/logo.png")).inode, logo);
    EXPECT_EQ(bytes(out + QStringLiteral("/css/style.css")), "body { color: navy }");

    // --pages-only: today's pages and nothing else.
    const QString pagesOnly = path(QStringLiteral("pages"));
    // --pages-only copies no other file, including done.htm, but still writes se.js beside the
    // pages. The summary then has no files-copied part.
    const CliRun only = runCli({QStringLiteral("-r"), QStringLiteral("--pages-only"), QStringLiteral("-d"),
                                pagesOnly, path(QStringLiteral("site"))},
                               passwordLine());
    ASSERT_EQ(only.status, cli::Success) << only.err.toStdString();
    EXPECT_EQ(treeOf(pagesOnly),
              QStringList({".quillmoor.written", "docs/guide.htm", "docs/se.js", "index.htm", "se.js"}));
    EXPECT_TRUE(only.out.startsWith("2 pages protected, 1 skipped, 0 failed")) << only.out.toStdString();
}

// alias.htm is a link whose relative target is index.htm in the same folder.
TEST_F(CliTest, linkToAPage_isProtectedAtItsOwnPath_exceptInOverwriteMode)
{
    writePage(QStringLiteral("site/index.htm"));
    // The relative target is resolved from the link's own folder.
    ASSERT_TRUE(QFile::link(QStringLiteral("index.htm"), path(QStringLiteral("site/alias.htm"))));
    const QByteArray expected = expectedPage(samplePage("site/index.htm"), kPassword, {});

    // A mirror keeps it a link, to the page's protected copy.
    const QString out = path(QStringLiteral("public"));
    // A mirror protects index.htm once and makes alias.htm a link to the mirrored index.htm. The
    // summary counts the link separately.
    const CliRun mirrored = runCli(
        {QStringLiteral("-r"), QStringLiteral("-d"), out, path(QStringLiteral("site"))}, passwordLine());
    ASSERT_EQ(mirrored.status, cli::Success) << mirrored.err.toStdString();
    EXPECT_TRUE(mirrored.out.startsWith("1 page protected, 0 files copied, 1 link made"))
        << mirrored.out.toStdString();
    EXPECT_EQ(bytes(out + QStringLiteral("/alias.htm")), expected);
    EXPECT_EQ(bytes(out + QStringLiteral("/index.htm")), expected);
    // path_kind reports the mirrored alias as a link, not a second copy.
    EXPECT_EQ(fileio::path_kind(out + QStringLiteral("/alias.htm")), fileio::PathKind::Link);
    EXPECT_EQ(QFile::symLinkTarget(out + QStringLiteral("/alias.htm")), out + QStringLiteral("/index.htm"));

    // Written beside the pages, the alias gets protected bytes at its own path in SE.
    const CliRun beside = runCli({QStringLiteral("-r"), path(QStringLiteral("site"))}, passwordLine());
    ASSERT_EQ(beside.status, cli::Success) << beside.err.toStdString();
    EXPECT_EQ(bytes(path(QStringLiteral("site/SE/alias.htm"))), expected);
    EXPECT_EQ(bytes(path(QStringLiteral("site/SE/index.htm"))), expected);

    // In overwrite mode the alias is refused, and the run reports SomeFailed. index.htm is
    // overwritten once, with its backup, and the alias stays a link.
    const CliRun over =
        runCli({QStringLiteral("-r"), QStringLiteral("--save=overwrite"), path(QStringLiteral("site"))},
               passwordLine());
    EXPECT_EQ(over.status, cli::SomeFailed);
    EXPECT_TRUE(over.err.contains(path(QStringLiteral("site/alias.htm")))) << over.err.toStdString();
    EXPECT_EQ(bytes(path(QStringLiteral("site/index.htm"))), expected);
    EXPECT_EQ(bytes(path(QStringLiteral("site/index.htm.bak"))), samplePage("site/index.htm"));
    EXPECT_EQ(fileio::path_kind(path(QStringLiteral("site/alias.htm"))), fileio::PathKind::Link);
}

TEST_F(CliTest, namedFileThatIsNotAPage_isRefusedAndLeftUntouched)
{
    const QString page = writePage(QStringLiteral("site/page.htm"));
    const QString upper = writePage(QStringLiteral("site/Upper.HTML"));
    const QString style = writePage(QStringLiteral("site/style.css"), "body {}");
    const QString logo = writePage(QStringLiteral("site/logo.png"), "\x89PNG");

    const CliRun run = runCli({QStringLiteral("--save=overwrite"), page, style, upper, logo}, passwordLine());
    EXPECT_EQ(run.status, cli::SomeFailed);
    EXPECT_TRUE(
        run.err.contains(style + QStringLiteral(": not a page (only .htm and .html files are protected); "
                                                "left untouched")))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(logo + QStringLiteral(": not a page"))) << run.err.toStdString();
    EXPECT_EQ(bytes(style), "body {}");
    EXPECT_EQ(bytes(logo), "\x89PNG");
    EXPECT_FALSE(exists(style + QStringLiteral(".bak")));
    EXPECT_TRUE(exists(page + QStringLiteral(".bak")));
    EXPECT_TRUE(exists(upper + QStringLiteral(".bak")));

    // With -o and a non-page input, the named output file is never created.
    const CliRun single =
        runCli({QStringLiteral("-o"), path(QStringLiteral("out.htm")), style}, passwordLine());
    EXPECT_EQ(single.status, cli::SomeFailed);
    EXPECT_TRUE(single.err.contains(QStringLiteral(": not a page"))) << single.err.toStdString();
    EXPECT_FALSE(exists(path(QStringLiteral("out.htm"))));
}

// Unlinks a chain of folders too deep for a path to reach, from the bottom up.
void removeChain(int top, const QByteArray& name, int depth)
{
    // Each call goes one folder lower until depth reaches zero. It removes what lies below before
    // it removes its own folder, because a folder must be empty to be removed.
    if (depth == 0)
        return;
    // Opening relative to a descriptor means no full path, too long to open, is ever formed.
    const int below = ::openat(top, name.constData(), O_RDONLY | O_DIRECTORY);
    if (below >= 0) {
        // Only the bottom folder holds page.htm. At the other levels the unlink finds nothing, and
        // its result is not checked.
        removeChain(below, name, depth - 1);
        ::unlinkat(below, "page.htm", 0);
        ::close(below);
    }
    ::unlinkat(top, name.constData(), AT_REMOVEDIR);
}

TEST_F(CliTest, walk_folderThatCannotBeListed_isAFailureNamingItAndTheReason)
{
    writePage(QStringLiteral("site/index.htm"));
    writePage(QStringLiteral("site/locked/secret.htm"));
    // Mode 0 makes the folder impossible to list.
    ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("site/locked"))).constData(), 0), 0);
    // The guard restores the mode on every way out, so the folder can be removed afterwards.
    const auto unlock = qScopeGuard(
        [&] { ::chmod(QFile::encodeName(path(QStringLiteral("site/locked"))).constData(), 0700); });
    CliRun run;
    {
        // The run happens while an AsOrdinaryUser object is alive; it ends at the closing brace.
        const AsOrdinaryUser user(m_dir.path(), true);
        run = runCli({QStringLiteral("-r"), path(QStringLiteral("site"))}, passwordLine());
    }
    // The failed folder makes the run SomeFailed. The message names the folder and the reason the
    // system gave.
    EXPECT_EQ(run.status, cli::SomeFailed);
    EXPECT_TRUE(run.err.contains(QStringLiteral("Cannot list the folder \"") +
                                 path(QStringLiteral("site/locked")) +
                                 QStringLiteral("\": Permission denied")))
        << run.err.toStdString();
    // With a failure, the summary is looked for on the error stream.
    EXPECT_TRUE(run.err.contains(QStringLiteral("1 page protected, 0 skipped, 1 failed")))
        << run.err.toStdString();
    // The readable part of the site is still protected.
    EXPECT_TRUE(exists(path(QStringLiteral("site/SE/index.htm"))));
}

TEST_F(CliTest, walk_folderTooDeepToOpen_isAFailureNamingItAndTheReason)
{
    writePage(QStringLiteral("deep/index.htm"));
    // Each folder name is 200 bytes. With a PATH_MAX of 4096, levels is 4096 / 200 + 2 = 22, and
    // the chain's path grows past the limit.
    const QByteArray name(200, 'd');
    const int levels = PATH_MAX / 200 + 2;
    // The chain is built with mkdirat and openat, each relative to the folder above. No single
    // call ever needs the full path.
    int at = ::open(QFile::encodeName(path(QStringLiteral("deep"))).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(at, 0);
    // A duplicate of the top descriptor stays open, so the cleanup can walk the chain from deep
    // after at has moved down.
    const int top = ::dup(at);
    for (int level = 0; level < levels; ++level) {
        ASSERT_EQ(::mkdirat(at, name.constData(), 0755), 0);
        const int next = ::openat(at, name.constData(), O_RDONLY | O_DIRECTORY);
        ::close(at);
        at = next;
        ASSERT_GE(at, 0);
    }
    const int page = ::openat(at, "page.htm", O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(page, 0);
    ::write(page, "<p>deep</p>", 11);
    ::close(page);
    ::close(at);
    // The guard removes the chain even when an expectation fails, since a path-based cleanup could
    // not reach it.
    const auto cleanUp = qScopeGuard([&] {
        removeChain(top, name, levels);
        ::close(top);
    });

    const CliRun run = runCli({QStringLiteral("-r"), path(QStringLiteral("deep"))}, passwordLine());
    EXPECT_EQ(run.status, cli::SomeFailed);
    // The output is cut to 300 characters because the paths in it are long.
    EXPECT_TRUE(
        run.err.contains(QStringLiteral("Cannot list the folder \"") + path(QStringLiteral("deep/ddd"))))
        << run.err.left(300).toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("\": File name too long")))
        << run.err.left(300).toStdString();
    // The page above the chain is still protected.
    EXPECT_TRUE(exists(path(QStringLiteral("deep/SE/index.htm"))));
}

TEST_F(CliTest, directoryThatCannotBeMade_isAFailureWithTheReason)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    QDir().mkpath(path(QStringLiteral("readonly")));
    // Mode 0555 leaves the folder with no write permission, so out cannot be made inside it.
    ASSERT_EQ(::chmod(QFile::encodeName(path(QStringLiteral("readonly"))).constData(), 0555), 0);
    CliRun run;
    {
        const AsOrdinaryUser user(m_dir.path(), true);
        run = runCli({QStringLiteral("-d"), path(QStringLiteral("readonly/out")), page}, passwordLine());
    }
    EXPECT_EQ(run.status, cli::SomeFailed);
    EXPECT_TRUE(run.err.contains(QStringLiteral("Cannot create the folder \"") +
                                 path(QStringLiteral("readonly/out")) +
                                 QStringLiteral("\": Permission denied")))
        << run.err.toStdString();
}

// Writing to /dev/null must not put se.js in /dev.
TEST_F(CliTest, outputToADevice_writesNoSeJsBesideIt)
{
    // A /dev/se.js that exists before the run is not this run's doing. The test is skipped so that
    // file is not removed.
    if (exists(QStringLiteral("/dev/se.js")))
        GTEST_SKIP() << "/dev/se.js is there already";
    const QString page = writePage(QStringLiteral("page.htm"));
    const CliRun run = runCli({QStringLiteral("-o"), QStringLiteral("/dev/null"), page}, passwordLine());
    // The file is removed before the checks, so it is gone even when an expectation fails.
    const bool written = exists(QStringLiteral("/dev/se.js"));
    QFile::remove(QStringLiteral("/dev/se.js"));
    EXPECT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_FALSE(written);
}

// By default only the summary and one format warning are printed.
TEST_F(Site, terminalIsQuietByDefault_verboseNamesEveryPage)
{
    const CliRun quiet = runCli({QStringLiteral("-r"), site()}, passwordLine());
    ASSERT_EQ(quiet.status, cli::Success) << quiet.err.toStdString();
    EXPECT_EQ(QString::fromUtf8(quiet.out),
              QStringLiteral(
                  "4 pages protected, 0 skipped, 0 failed; written into the folder SE beside each page\n"));
    EXPECT_EQ(quiet.err, kSiteFormatWarning);

    // Run again with -v, each page is named with its output path and marked unchanged, since the
    // first run's copies are there. The skipped backup is named with its reason.
    const CliRun verbose = runCli({QStringLiteral("-v"), QStringLiteral("-r"), site()}, passwordLine());
    ASSERT_EQ(verbose.status, cli::Success) << verbose.err.toStdString();
    const QString out = QString::fromUtf8(verbose.out);
    // The second run over the same pages: each named, and left alone.
    EXPECT_TRUE(out.contains(site("index.htm") + QStringLiteral(" -> ") + site("SE/index.htm") +
                             QStringLiteral(" (unchanged)\n")))
        << out.toStdString();
    EXPECT_TRUE(
        out.contains(site("docs/deep/faq.html") + QStringLiteral(" -> ") + site("docs/deep/SE/faq.html")));
    EXPECT_TRUE(out.contains(QStringLiteral("index.htm.bak: a backup copy, skipped\n"))) << out.toStdString();
    EXPECT_TRUE(
        out.endsWith(QStringLiteral("4 pages protected (4 unchanged), 0 skipped, 0 failed; written into the "
                                    "folder SE beside each page\n")));
}

// Each case gives the options, whether one page is named instead of the site, and whether the site
// format warning is expected.
struct SiteWarningCase
{
    const char* name;
    std::vector<const char*> arguments; // before the site or page
    bool page;                          // one page named instead of the site
    bool warns;
};

// Each case runs against the Site tree.
class SiteFormatWarning : public Site, public ::testing::WithParamInterface<SiteWarningCase>
{};

TEST_P(SiteFormatWarning, saidOnceWhereASiteCannotBeWalked)
{
    QStringList arguments;
    // "OUT" in an option becomes the out folder inside the test folder.
    for (const char* argument : GetParam().arguments)
        arguments << QString::fromUtf8(argument).replace(QStringLiteral("OUT"), path(QStringLiteral("out")));
    arguments << (GetParam().page ? site(QStringLiteral("index.htm")) : site());
    const CliRun run = runCli(arguments, passwordLine());
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    // The warning must appear exactly once, or not at all.
    EXPECT_EQ(run.err.count(kSiteFormatWarning), GetParam().warns ? 1 : 0) << run.err.toStdString();
}

// The warning appears for a walk in place, a mirror, an explicit --format=blowfish mirror and a
// quiet walk. It does not appear with --format=aes-gcm and --kdf-iterations, or when a single page
// is named.
INSTANTIATE_TEST_SUITE_P(
    Runs, SiteFormatWarning,
    ::testing::Values(SiteWarningCase{"walkedInPlace", {"-r"}, false, true},
                      SiteWarningCase{"mirrored", {"-r", "-d", "OUT"}, false, true},
                      SiteWarningCase{"namedBlowfish", {"--format=blowfish", "-r", "-d", "OUT"}, false, true},
                      SiteWarningCase{"quiet", {"-q", "-r"}, false, true},
                      SiteWarningCase{"modernFormat",
                                      {"--format=aes-gcm", "--kdf-iterations=100000", "-r", "-d", "OUT"},
                                      false,
                                      false},
                      SiteWarningCase{"onePage", {}, true, false}),
    [](const ::testing::TestParamInfo<SiteWarningCase>& info) { return std::string(info.param.name); });

} // namespace
