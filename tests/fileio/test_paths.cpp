// SPDX-License-Identifier: MIT
#include "fileio/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Each case gives a path and the folder and file name it must split into. Folder plus name always
// gives the path back.
struct PathCase
{
    const char* path;
    const char* folder;
    const char* name;
};

class SplitPath : public ::testing::TestWithParam<PathCase>
{};

// The folder keeps its trailing separator, or is empty when the path has none. The name is
// everything after the last separator, which is empty for a path ending in '/'.
TEST_P(SplitPath, folderEndsInItsSeparatorAndNameIsTheRest)
{
    const PathCase& c = GetParam();
    EXPECT_EQ(fileio::folder_of(QString::fromUtf8(c.path)).toStdString(), c.folder);
    EXPECT_EQ(fileio::file_name_of(QString::fromUtf8(c.path)).toStdString(), c.name);
}

INSTANTIATE_TEST_SUITE_P(Paths, SplitPath,
                         ::testing::Values(PathCase{"/home/u/site/index.htm", "/home/u/site/", "index.htm"},
                                           PathCase{"index.htm", "", "index.htm"},
                                           PathCase{"/index.htm", "/", "index.htm"},
                                           PathCase{"/home/u/site/", "/home/u/site/", ""},
                                           PathCase{"", "", ""},
                                           PathCase{"a b/c.d/pa ge.html", "a b/c.d/", "pa ge.html"}));

TEST(ProgramFiles, programFolderIsTheExecutablesFolderWithSeparator)
{
    const QString folder = fileio::program_folder();
    EXPECT_TRUE(folder.endsWith(u'/'));
    // Both sides are made canonical, so symbolic links or "." parts in the executable's path do
    // not cause a mismatch.
    EXPECT_EQ(QDir(folder).canonicalPath(), QDir(QCoreApplication::applicationDirPath()).canonicalPath());
}

// Batch workers look up the program's files at once, each maybe the first to ask in
// the process (a lost race leaked Qt's cached path under the leak checker).
TEST(ProgramFiles, threadsAskingFirstAllAtOnceGetTheSameFolder)
{
    constexpr int kThreads = 8;
    std::atomic<int> waiting{kThreads};
    std::vector<QString> folders(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            // Each thread counts itself in, then spins until all have arrived. This way the eight
            // calls to program_folder start as close together as possible.
            for (--waiting; waiting > 0;) {
            }
            folders[std::size_t(i)] = fileio::program_folder();
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const QString& folder : folders)
        EXPECT_EQ(folder, QCoreApplication::applicationDirPath() + u'/');
}

TEST(ProgramFiles, programFolderComesFirstAndMissingFilesNameIt)
{
    // The process id in the name keeps parallel runs from touching each other's file.
    const QString name =
        QStringLiteral("quillmoor-paths-test-%1.txt").arg(QCoreApplication::applicationPid());
    const QString beside = fileio::program_folder() + name;
    // When no searched folder has the file, program_file still returns its path in the program
    // folder.
    EXPECT_EQ(fileio::program_file(name), beside); // missing everywhere: the program folder's path

    QFile file(beside);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(fileio::program_file(name), beside);
    QFile::remove(beside);
}

TEST(ProgramFiles, dataFolderBesideTheProgramFolderIsSearchedNext)
{
    const QString name =
        QStringLiteral("quillmoor-paths-test-%1.txt").arg(QCoreApplication::applicationPid());
    // The share folder is looked for beside the program folder. hadShare records whether it
    // existed, so cleanup removes only what this test created.
    const QString shareRoot = QDir::cleanPath(fileio::program_folder() + QStringLiteral("../share"));
    const bool hadShare = QFileInfo::exists(shareRoot);
    const QString dataFolder = shareRoot + QStringLiteral("/quillmoor");
    ASSERT_TRUE(QDir().mkpath(dataFolder));
    const QString data = dataFolder + u'/' + name;
    QFile file(data);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // The file is absent from the program folder, so the data folder under share is where
    // program_file finds it.
    EXPECT_EQ(fileio::program_file(name), data);

    QFile::remove(data);
    if (!hadShare)
        QDir(shareRoot).removeRecursively();
}

} // namespace
