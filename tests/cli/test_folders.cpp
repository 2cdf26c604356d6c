// Folders on the command line: walking a site, what is skipped, mirroring into another folder.
#include "CliFixture.h"
#include "cli/Progress.h"
#include "protect/PageList.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#ifdef Q_OS_LINUX
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>
#endif

namespace {

QByteArray passwordLine()
{
    return kPassword.toUtf8() + '\n';
}

// A small site: pages at two depths, a folder of earlier output, a backup, a page of another
// kind, and a link to a folder that leads back up (a loop if it were followed).
class Site : public CliTest
{
protected:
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
    QString site(const QString& relative = {}) const
    {
        return relative.isEmpty() ? path(QStringLiteral("site")) : path(QStringLiteral("site/") + relative);
    }
};

TEST_F(Site, collectPages_walksInNameOrderAndSkipsOutputBackupsAndLinks)
{
    const protect::PageList list = protect::collect_pages({{site()}, true, QString()});
    EXPECT_TRUE(list.usageError.isEmpty()) << list.usageError.toStdString();
    EXPECT_EQ(list.paths, QStringList({site("About.HTML"), site("docs/deep/faq.html"), site("docs/guide.htm"),
                                       site("index.htm")}));
    EXPECT_EQ(list.found, QList<bool>({true, true, true, true}));
    ASSERT_EQ(list.skipped.size(), 3) << list.skipped.join(u'\n').toStdString();
    EXPECT_TRUE(
        list.skipped.join(u'\n').contains(QStringLiteral("docs/up: a link to a folder, not followed")));
    EXPECT_TRUE(list.skipped.join(u'\n').contains(QStringLiteral("SE: a folder of protected copies")));
    EXPECT_TRUE(list.skipped.join(u'\n').contains(QStringLiteral("index.htm.bak: a backup copy")));

    // Named pages come as they are, once, whatever their names.
    const protect::PageList named = protect::collect_pages(
        {{site("notes.txt"), site("index.htm"), site("./index.htm"), site("gone.htm")}, false, QString()});
    EXPECT_EQ(named.paths, QStringList({site("notes.txt"), site("index.htm")}));
    EXPECT_EQ(named.found, QList<bool>({false, false}));
    EXPECT_EQ(named.missing, QStringList{site("gone.htm") + QStringLiteral(": no such file")});
}

TEST_F(Site, collectPages_mirrorPathsAndTheirRefusals)
{
    const QString out = path(QStringLiteral("public"));
    const protect::PageList list =
        protect::collect_pages({{site(), path(QStringLiteral("extra.htm"))}, true, out});
    EXPECT_EQ(list.out_paths, QStringList({out + "/About.HTML", out + "/docs/deep/faq.html",
                                           out + "/docs/guide.htm", out + "/index.htm"}));

    writePage(QStringLiteral("other/index.htm"));
    const protect::PageList clash =
        protect::collect_pages({{site("index.htm"), path(QStringLiteral("other/index.htm"))}, false, out});
    EXPECT_TRUE(clash.usageError.contains(QStringLiteral("would both be written to")))
        << clash.usageError.toStdString();

    const protect::PageList over = protect::collect_pages({{site()}, true, site()});
    EXPECT_TRUE(over.usageError.contains(QStringLiteral("would write over the page")))
        << over.usageError.toStdString();

    // An output folder inside the site is not walked into.
    writePage(QStringLiteral("site/public/index.htm"), "an earlier mirrored copy");
    const protect::PageList inside = protect::collect_pages({{site()}, true, site("public")});
    EXPECT_TRUE(inside.usageError.isEmpty()) << inside.usageError.toStdString();
    EXPECT_FALSE(inside.paths.contains(site("public/index.htm")));
    EXPECT_TRUE(inside.skipped.join(u'\n').contains(QStringLiteral("public: the output folder")));
}

TEST_F(Site, recursive_protectsEveryPageIntoSE_andCountsWhatItSkips)
{
    writePage(QStringLiteral("site/docs/done.htm"), expectedPage(samplePage("x"), kPassword, {}));
    const CliRun run = runCli({QStringLiteral("-r"), site()}, passwordLine());
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    for (const char* page : {"site/SE/About.HTML", "site/docs/SE/guide.htm", "site/docs/deep/SE/faq.html"})
        EXPECT_TRUE(bytes(path(QString::fromUtf8(page))).startsWith("<HTML><HEAD><script")) << page;
    EXPECT_EQ(bytes(site("docs/deep/SE/faq.html")),
              expectedPage(samplePage("site/docs/deep/faq.html"), kPassword, {}));
    EXPECT_FALSE(exists(site("docs/SE/done.htm"))); // a page this program made
    EXPECT_FALSE(exists(site("SE/SE")));
    EXPECT_TRUE(QString::fromUtf8(run.out).endsWith(
        QStringLiteral("4 pages protected, 4 skipped, 0 failed; written into the folder SE "
                       "beside each page\n")))
        << run.out.toStdString();
}

TEST_F(Site, directory_mirrorsTheSiteWithOneSeJsPerFolder_andLeavesSourcesAlone)
{
    const QStringList before = files();
    const QString out = path(QStringLiteral("public"));
    const CliRun run = runCli(
        {QStringLiteral("-r"), QStringLiteral("-d"), out, QStringLiteral("--quiet"), site()}, passwordLine());
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_TRUE(run.out.isEmpty());
    QStringList written = files();
    for (const QString& file : before)
        written.removeOne(file);
    EXPECT_EQ(written, QStringList({"public/About.HTML", "public/docs/deep/faq.html",
                                    "public/docs/deep/se.js", "public/docs/guide.htm", "public/docs/se.js",
                                    "public/index.htm", "public/se.js"}));
    EXPECT_EQ(bytes(out + QStringLiteral("/docs/guide.htm")),
              expectedPage(samplePage("site/docs/guide.htm"), kPassword, {}));
    EXPECT_EQ(bytes(site("index.htm")), samplePage("site/index.htm"));
}

TEST_F(Site, overwrite_walksAndSkipsPagesItAlreadyProtected)
{
    ASSERT_EQ(runCli({QStringLiteral("-r"), QStringLiteral("--save=overwrite"), site("docs")}, passwordLine())
                  .status,
              cli::Success);
    const CliRun again =
        runCli({QStringLiteral("-r"), QStringLiteral("--save=overwrite"), site("docs")}, passwordLine());
    EXPECT_EQ(again.status, cli::Success) << again.err.toStdString();
    EXPECT_TRUE(
        QString::fromUtf8(again.out).contains(QStringLiteral("0 pages protected, 5 skipped, 0 failed")))
        << again.out.toStdString();
    EXPECT_EQ(bytes(site("docs/guide.htm.bak")), samplePage("site/docs/guide.htm"));
}

TEST_F(CliTest, pageWhoseScriptsStay_isWrittenWithAWarning)
{
    const QString page = writePage(QStringLiteral("page.htm"), "<p>a</p>/script><script>y()");
    const QString tidy = writePage(QStringLiteral("tidy.htm"));
    const CliRun run = runCli({page, tidy}, passwordLine());
    EXPECT_EQ(run.status, cli::Success);
    EXPECT_EQ(run.err,
              QStringLiteral("quillmoor-cli: warning: \"") + page +
                  QStringLiteral("\": its scripts were left in place (their tags do not pair up, or there "
                                 "are more than 32,767 of them)\n"));
    EXPECT_TRUE(exists(path(QStringLiteral("SE/page.htm"))));
}

TEST_F(CliTest, overwrite_pageWithBytesThatDoNotDecode_isWrittenWithAWarningAndItsBackupKeepsThem)
{
    const QByteArray original = "<meta charset=\"utf-8\"><p>Caf\xe9</p>";
    const QString page = writePage(QStringLiteral("page.htm"), original);
    const CliRun run = runCli({QStringLiteral("--save=overwrite"), page}, passwordLine());
    EXPECT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_EQ(run.err, QStringLiteral("quillmoor-cli: warning: Read \"") + page +
                           QStringLiteral("\" as UTF-8 (declared in the page): 1 byte could not be decoded "
                                          "and was replaced by U+FFFD\n"));
    EXPECT_EQ(bytes(path(QStringLiteral("page.htm.bak"))), original);
}

TEST(Progress, lineShowsDoneTotalRateAndTimeLeft)
{
    EXPECT_EQ(cli::Progress::line(0, 200, 0), QStringLiteral("0/200 pages"));
    EXPECT_EQ(cli::Progress::line(50, 200, 10000), QStringLiteral("50/200 pages, 5.0 pages/s, 0:30 left"));
    EXPECT_EQ(cli::Progress::line(100, 2000, 4000), QStringLiteral("100/2000 pages, 25 pages/s, 1:16 left"));
    EXPECT_EQ(cli::Progress::line(1, 10000, 2000),
              QStringLiteral("1/10000 pages, 0.5 pages/s, 5:33:18 left"));
}

#ifdef Q_OS_LINUX
// On a terminal the progress line is drawn, redrawn and cleared; the summary is what stays.
TEST_F(CliTest, process_progressLineOnATerminal_isClearedAtTheEnd)
{
    QStringList pages;
    for (int i = 0; i < 40; ++i)
        pages << writePage(QStringLiteral("p%1.htm").arg(i, 2, 10, QLatin1Char('0')));
    int master = -1;
    int slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QM_PASSWORD"), kPassword);
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([slave] { dup2(slave, STDERR_FILENO); });
    QElapsedTimer clock;
    clock.start();
    process.start(
        QStringLiteral(QUILLMOOR_CLI_PATH),
        QStringList{QStringLiteral("--password-env=QM_PASSWORD"), QStringLiteral("-j"), QStringLiteral("1")} +
            pages);
    ASSERT_TRUE(process.waitForFinished(120000));
    const qint64 elapsedMs = clock.elapsed();
    EXPECT_EQ(process.exitCode(), cli::Success);
    close(slave);

    QByteArray terminal;
    char buffer[4096];
    pollfd ready{master, POLLIN, 0};
    while (poll(&ready, 1, 200) > 0) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0)
            break;
        terminal.append(buffer, n);
    }
    close(master);
    EXPECT_TRUE(terminal.startsWith("\r1/40 pages")) << terminal.toStdString();
    EXPECT_TRUE(terminal.contains(" pages/s, ")) << terminal.toStdString();
    EXPECT_TRUE(terminal.endsWith("\r\x1b[K")) << terminal.toStdString();
    // At most ten drawings a second, the first and the last aside.
    EXPECT_LE(terminal.count(" pages/s, "), elapsedMs / 100 + 2) << terminal.toStdString();
    EXPECT_TRUE(
        process.readAllStandardOutput().endsWith("40 pages protected, 0 skipped, 0 failed; written into "
                                                 "the folder SE beside each page\n"));
}
#endif

} // namespace
