// SPDX-License-Identifier: MIT
#include "CliFixture.h"
#include "fileio/TextFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

namespace {} // namespace

// --- subfolder mode ---

TEST_F(CliTest, subfolder_writesIntoSE_withOneSeJsPerFolder_andLeavesSourcesAlone)
{
    const QString one = writePage(QStringLiteral("a/one.htm"));
    const QString two = writePage(QStringLiteral("a/two.html"));
    const QString three = writePage(QStringLiteral("b/three.htm"));
    writeFile(path(QStringLiteral("b/SE/se.js")), "// the owner's own decoder\n");

    const CliRun run = runCli({QStringLiteral("--verbose"), one, two, three}, passwordLine());

    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_EQ(files(), QStringList({"a/SE/one.htm", "a/SE/se.js", "a/SE/two.html", "a/one.htm", "a/two.html",
                                    "b/SE/se.js", "b/SE/three.htm", "b/three.htm"}));
    const protect::PageOptions options;
    EXPECT_EQ(bytes(path(QStringLiteral("a/SE/one.htm"))),
              expectedPage(samplePage("a/one.htm"), kPassword, options));
    EXPECT_EQ(bytes(path(QStringLiteral("b/SE/three.htm"))),
              expectedPage(samplePage("b/three.htm"), kPassword, options));
    EXPECT_EQ(bytes(one), samplePage("a/one.htm"));
    EXPECT_EQ(bytes(path(QStringLiteral("a/SE/se.js"))), expectedSeJs());
    EXPECT_EQ(bytes(path(QStringLiteral("b/SE/se.js"))), QByteArray("// the owner's own decoder\n"));

    const QString out = QString::fromUtf8(run.out);
    EXPECT_TRUE(out.contains(one + QStringLiteral(" -> ") + path(QStringLiteral("a/SE/one.htm"))))
        << out.toStdString();
    EXPECT_TRUE(out.endsWith(QStringLiteral(
        "3 pages protected, 0 skipped, 0 failed; written into the folder SE beside each page\n")))
        << out.toStdString();
    // Kept, but not a decoder the pages can call: the one warning of the run says so.
    EXPECT_EQ(run.err,
              QStringLiteral("quillmoor-cli: warning: \"%1\" is not a decoding script of this program "
                             "(it lacks OOO0000 and makeform, which the pages call): it was kept, as an "
                             "existing one always is, so the pages beside it will not open until it is "
                             "deleted and a page is protected there again\n")
                  .arg(path(QStringLiteral("b/SE/se.js"))));
}

TEST_F(CliTest, subfolder_secondRunReplacesPages_andKeepsSeJs)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    ASSERT_EQ(runCli({page}, passwordLine()).status, cli::Success);
    writeFile(path(QStringLiteral("SE/se.js")), "// edited by hand\n");
    writeFile(page, samplePage("changed"));

    const CliRun run = runCli({QStringLiteral("--quiet"), page}, passwordLine());

    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_EQ(bytes(path(QStringLiteral("SE/page.htm"))),
              expectedPage(samplePage("changed"), kPassword, protect::PageOptions{}));
    EXPECT_EQ(bytes(path(QStringLiteral("SE/se.js"))), QByteArray("// edited by hand\n"));
    EXPECT_TRUE(run.out.isEmpty());
}

TEST_F(CliTest, inlineDecoder_writesNoSeJs)
{
    const QString one = writePage(QStringLiteral("a/one.htm"));
    const QString two = writePage(QStringLiteral("b/two.htm"));
    const CliRun run = runCli(
        {QStringLiteral("--decoder=inline"), QStringLiteral("--save=overwrite"), one, two}, passwordLine());
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_EQ(files(), QStringList({"a/one.htm", "a/one.htm.bak", "b/two.htm", "b/two.htm.bak"}));
}

TEST_F(CliTest, relativePages_areWrittenBesideThemselves)
{
    writePage(QStringLiteral("page.htm"));
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    const CliRun run = runCli({QStringLiteral("page.htm")}, passwordLine());
    QDir::setCurrent(previous);

    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_EQ(files(), QStringList({"SE/page.htm", "SE/se.js", "page.htm"}));
}

// --- overwrite mode ---

TEST_F(CliTest, overwrite_backsUpThenWritesOver_withSeJsBeside)
{
    const QString page = writePage(QStringLiteral("site/index.htm"));
    writeFile(page + QStringLiteral(".bak"), "an older backup");

    const CliRun run = runCli({QStringLiteral("--save=overwrite"), page}, passwordLine());

    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_EQ(files(), QStringList({"site/index.htm", "site/index.htm.bak", "site/se.js"}));
    EXPECT_EQ(bytes(page + QStringLiteral(".bak")), samplePage("site/index.htm"));
    EXPECT_EQ(bytes(page), expectedPage(samplePage("site/index.htm"), kPassword, protect::PageOptions{}));
    EXPECT_EQ(bytes(path(QStringLiteral("site/se.js"))), expectedSeJs());
}

TEST_F(CliTest, overwrite_pageNamedTwice_keepsTheOriginalInTheBackup)
{
    const QString page = writePage(QStringLiteral("index.htm"));
    const CliRun run =
        runCli({QStringLiteral("--save=overwrite"), page, path(QStringLiteral("./index.htm")), page},
               passwordLine());
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_EQ(bytes(page + QStringLiteral(".bak")), samplePage("index.htm"));
    EXPECT_EQ(bytes(page), expectedPage(samplePage("index.htm"), kPassword, protect::PageOptions{}));
}

// --- failures: reported, the other pages still done, nothing lost ---

struct Failure
{
    const char* name;
    protect::SaveMode mode;
    bool permissions;                                   // rests on file permissions, which do not stop root
    std::function<QString(const QString& dir)> arrange; // makes the failing page, returns its path
    const char* reason;
};

class CliFailure : public CliTest, public ::testing::WithParamInterface<Failure>
{};

TEST_P(CliFailure, failingPageIsReportedAndUntouched_othersDone)
{
    const QString good = writePage(QStringLiteral("good/page.htm"));
    QDir().mkpath(path(QStringLiteral("bad")));
    const QString bad = GetParam().arrange(path(QStringLiteral("bad")));
    const QFileInfo badInfo(bad);

    const bool overwrite = GetParam().mode == protect::SaveMode::Overwrite;
    QStringList arguments;
    if (overwrite) {
        arguments << QStringLiteral("--save=overwrite");
    }
    CliRun run;
    {
        const AsOrdinaryUser user(m_dir.path(), GetParam().permissions);
        run = runCli(arguments << bad << good, passwordLine());
    }

    QFile::setPermissions(path(QStringLiteral("bad")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    QFile::setPermissions(bad, QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    EXPECT_EQ(run.status, cli::SomeFailed);
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("quillmoor-cli: "))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(bad)) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QString::fromUtf8(GetParam().reason))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QRegularExpression(
        QStringLiteral("\nquillmoor-cli: 1 page protected, 0 skipped, 1 failed; written [^\n]*\n$"))))
        << run.err.toStdString();
    EXPECT_FALSE(run.out.contains("protected, "));

    const QString goodOut = overwrite ? good : path(QStringLiteral("good/SE/page.htm"));
    EXPECT_EQ(bytes(goodOut), expectedPage(samplePage("good/page.htm"), kPassword, protect::PageOptions{}));
    if (badInfo.isFile()) {
        EXPECT_EQ(bytes(bad), samplePage("bad"));
    }
    EXPECT_FALSE(exists(path(QStringLiteral("bad/SE/") + badInfo.fileName())));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, CliFailure,
    ::testing::Values(Failure{"overwrite_backupTargetIsFolder", protect::SaveMode::Overwrite, false,
                              [](const QString& dir) {
                                  const QString page = dir + QStringLiteral("/page.htm");
                                  writeFile(page, samplePage("bad"));
                                  QDir().mkpath(page + QStringLiteral(".bak/keep"));
                                  return page;
                              },
                              ".bak"},
                      Failure{"subfolder_SEIsAFile", protect::SaveMode::Subfolder, false,
                              [](const QString& dir) {
                                  writeFile(dir + QStringLiteral("/SE"), "not a folder");
                                  const QString page = dir + QStringLiteral("/page.htm");
                                  writeFile(page, samplePage("bad"));
                                  return page;
                              },
                              "SE"},
                      Failure{"overwrite_missingPage", protect::SaveMode::Overwrite, false,
                              [](const QString& dir) { return dir + QStringLiteral("/missing.htm"); },
                              "no such file"},
                      Failure{"subfolder_missingPage", protect::SaveMode::Subfolder, false,
                              [](const QString& dir) { return dir + QStringLiteral("/missing.htm"); },
                              "no such file"},
                      Failure{"overwrite_unreadablePage", protect::SaveMode::Overwrite, true,
                              [](const QString& dir) {
                                  const QString page = dir + QStringLiteral("/page.htm");
                                  writeFile(page, samplePage("bad"));
                                  QFile::setPermissions(page, {});
                                  return page;
                              },
                              ""},
                      Failure{"overwrite_readOnlyPage", protect::SaveMode::Overwrite, true,
                              [](const QString& dir) {
                                  const QString page = dir + QStringLiteral("/page.htm");
                                  writeFile(page, samplePage("bad"));
                                  QFile::setPermissions(page, QFileDevice::ReadOwner);
                                  return page;
                              },
                              "not writable"},
                      Failure{"overwrite_readOnlyFolder", protect::SaveMode::Overwrite, true,
                              [](const QString& dir) {
                                  const QString page = dir + QStringLiteral("/page.htm");
                                  writeFile(page, samplePage("bad"));
                                  QFile::setPermissions(dir, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
                                  return page;
                              },
                              "left unchanged"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- one page: -o FILE and -o - ---

TEST_F(CliTest, outputFile_writesThePageAndSeJsBesideIt_only)
{
    const QString page = writePage(QStringLiteral("in/page.htm"));
    QDir().mkpath(path(QStringLiteral("out")));
    const QString target = path(QStringLiteral("out/protected.htm"));

    const CliRun run = runCli({QStringLiteral("-o"), target, page}, passwordLine());

    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_EQ(files(), QStringList({"in/page.htm", "out/protected.htm", "out/se.js"}));
    EXPECT_EQ(bytes(target), expectedPage(samplePage("in/page.htm"), kPassword, protect::PageOptions{}));
    EXPECT_EQ(QString::fromUtf8(run.out), page + QStringLiteral(" -> ") + target + QLatin1Char('\n'));
}

TEST_F(CliTest, outputFile_keepsAnExistingSeJs_andInlineWritesNone)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    QDir().mkpath(path(QStringLiteral("one")));
    QDir().mkpath(path(QStringLiteral("two")));
    writeFile(path(QStringLiteral("one/se.js")), "// mine\n");

    ASSERT_EQ(runCli({QStringLiteral("--output=") + path(QStringLiteral("one/p.htm")), page}, passwordLine())
                  .status,
              cli::Success);
    ASSERT_EQ(runCli({QStringLiteral("--decoder=inline"), QStringLiteral("-o"),
                      path(QStringLiteral("two/p.htm")), page},
                     passwordLine())
                  .status,
              cli::Success);

    EXPECT_EQ(files(), QStringList({"one/p.htm", "one/se.js", "page.htm", "two/p.htm"}));
    EXPECT_EQ(bytes(path(QStringLiteral("one/se.js"))), QByteArray("// mine\n"));
}

TEST_F(CliTest, outputDash_writesTheSameBytesToStandardOutput_andNoFile)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    const CliRun toFile =
        runCli({QStringLiteral("-o"), m_scratch.filePath(QStringLiteral("p.htm")), page}, passwordLine());
    ASSERT_EQ(toFile.status, cli::Success);

    const CliRun run = runCli({page, QStringLiteral("-o"), QStringLiteral("-")}, passwordLine());

    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_EQ(run.out, bytes(m_scratch.filePath(QStringLiteral("p.htm"))));
    EXPECT_TRUE(run.err.isEmpty());
    EXPECT_EQ(files(), QStringList({"page.htm"}));
}

TEST_F(CliTest, outputFile_failures_status1_namingThePath)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    const QString noFolder = path(QStringLiteral("no/such/folder/p.htm"));
    const CliRun unwritable = runCli({QStringLiteral("-o"), noFolder, page}, passwordLine());
    EXPECT_EQ(unwritable.status, cli::SomeFailed);
    EXPECT_TRUE(unwritable.err.contains(noFolder)) << unwritable.err.toStdString();

    const QString missing = path(QStringLiteral("missing.htm"));
    const CliRun unread = runCli({QStringLiteral("-o"), QStringLiteral("-"), missing}, passwordLine());
    EXPECT_EQ(unread.status, cli::SomeFailed);
    EXPECT_EQ(unread.err, QStringLiteral("quillmoor-cli: ") + missing + QStringLiteral(": no such file\n"));
    EXPECT_TRUE(unread.out.isEmpty());
    EXPECT_EQ(files(), QStringList({"page.htm"}));
}
