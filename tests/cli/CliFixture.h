// SPDX-License-Identifier: MIT
#pragma once

#include "cli/Command.h"

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <gtest/gtest.h>
#include <unistd.h>

// A password that no page, message or file name of these tests contains.
inline const QString kPassword = QStringLiteral("Quill7moorPw");
// The second page format, with the fewest key-derivation rounds it takes, so that runs stay quick.
inline const QString kAes = QStringLiteral("--format=aes-gcm");
inline const QString kFast = QStringLiteral("--kdf-iterations=100000");
// What a -r or -d run of the first format says once, on the standard error.
inline const QString kSiteFormatWarning = QStringLiteral(
    "quillmoor-cli: warning: the blowfish format replaces every link of a page and removes its "
    "scripts, so the protected site cannot be walked from page to page; --format=aes-gcm keeps "
    "pages whole\n");

// The password as a person types it at the prompt.
inline QByteArray passwordLine()
{
    return kPassword.toUtf8() + '\n';
}

// The arguments with {dir} standing for folder.
QStringList withPaths(const QStringList& arguments, const QString& folder);

// A command line the program must refuse as a usage error, and a part of the message that says why.
// {dir} in either stands for the test's folder.
struct UsageCase
{
    const char* name;
    QStringList arguments;
    const char* message;
};

// Prints QStrings in failure messages.
void PrintTo(const QString& text, std::ostream* os);

// A page with the parts a protector must treat with care.
QByteArray samplePage(const QByteArray& title);

// Writes a whole file, making the folders above it; the test fails where it cannot be opened.
void writeFile(const QString& path, const QByteArray& content);
// A page's text as the program reads it (its encoding found as a browser finds it).
QString pageText(const QString& path);

struct CliRun
{
    int status = -1;
    QByteArray out;
    QString err;
};

// Runs the command in-process on buffers, the way the program runs it on the standard streams.
// In-process; wait bounds how long a password file that is a pipe may take to give its line.
CliRun runCli(const QStringList& arguments, const QByteArray& input = {},
              std::chrono::milliseconds wait = std::chrono::seconds(60));

// A temporary folder with helpers to lay out pages and look at what was written.
class CliTest : public ::testing::Test
{
protected:
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    QString writePage(const QString& relative, const QByteArray& content = {});
    static QByteArray bytes(const QString& path);
    static bool exists(const QString& path);
    // Every file under the folder, relative, sorted.
    QStringList files() const;
    // What the core writes for this source with this password and these options.
    QByteArray expectedPage(const QByteArray& source, const QString& password,
                            const protect::PageOptions& options);
    // se.js as the core writes it.
    QByteArray expectedSeJs();
    // Runs the case's arguments, then after, with the password typed; checks that the run is refused
    // as a usage error whose text holds the case's message.
    CliRun runRefused(const UsageCase& usage, const QStringList& after = {});

    QTemporaryDir m_dir;
    QTemporaryDir m_scratch;
};

// A table of command lines that must be refused.
class CliUsageTable : public CliTest, public ::testing::WithParamInterface<UsageCase>
{};

// Root passes every permission check, so a case that rests on permissions runs the command
// as an ordinary user (nobody) who owns the test folder.
class AsOrdinaryUser
{
public:
    AsOrdinaryUser(const QString& folder, bool needed)
    {
        if (!needed || geteuid() != 0) {
            return;
        }
        const QByteArray top = QFile::encodeName(folder);
        EXPECT_EQ(chown(top.constData(), kNobody, kNobody), 0);
        QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            EXPECT_EQ(lchown(QFile::encodeName(it.next()).constData(), kNobody, kNobody), 0);
        }
        // Real and effective both: access() checks the real user. The saved one stays root to come back.
        m_switched = setresuid(kNobody, kNobody, 0) == 0;
        EXPECT_TRUE(m_switched);
    }
    ~AsOrdinaryUser()
    {
        if (m_switched) {
            EXPECT_EQ(setresuid(0, 0, 0), 0);
        }
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

private:
    static constexpr uid_t kNobody = 65534;
    bool m_switched = false;
};
