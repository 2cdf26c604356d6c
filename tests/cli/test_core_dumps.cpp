// SPDX-License-Identifier: MIT
// Both programs, running, keep their memory (and the password in it) out of core dumps and out of other
// processes' reach. The kernel gives a process that is not dumpable away by its /proc files, which then
// belong to root whoever runs it: so the programs run as a user other than root (nobody, when the test runs
// as root), and their /proc files are looked at.
#include "CliFixture.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#ifdef Q_OS_LINUX
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_LINUX
constexpr uid_t kNobody = 65534;

// As root the programs run as nobody: a root process's /proc files belong to root, dumpable or not.
uid_t runningUser()
{
    return ::geteuid() == 0 ? kNobody : ::geteuid();
}

void startAsRunningUser(QProcess& process, const QString& program, const QStringList& arguments)
{
    if (::geteuid() == 0) {
        process.setChildProcessModifier([] {
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(127);
        });
    }
    process.start(program, arguments);
}

// The owner of the process's /proc files; -1 when it is gone.
qint64 procOwner(qint64 pid)
{
    struct stat st
    {};
    const QByteArray file = "/proc/" + QByteArray::number(pid) + "/environ";
    return ::stat(file.constData(), &st) == 0 ? qint64(st.st_uid) : -1;
}

// Waits (20 s at the most) until the process's /proc files belong to root: the programs make themselves
// undumpable first thing in main, a moment after they start.
bool becomesUndumpable(const QProcess& process)
{
    const QDeadlineTimer deadline(20000);
    while (procOwner(process.processId()) != 0) {
        if (deadline.hasExpired() || process.state() != QProcess::Running)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// A copy of a program in a folder every user can read, the user running it included.
QString sharedCopy(const QString& program, const QString& folder)
{
    const QString copy = folder + u'/' + QFileInfo(program).fileName();
    EXPECT_TRUE(QFile::copy(program, copy));
    EXPECT_TRUE(QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                QFile::ExeOther));
    return copy;
}
#endif

} // namespace

TEST_F(CliTest, process_programsAreNotDumpable_whileTheyHoldAPassword)
{
#ifndef Q_OS_LINUX
    GTEST_SKIP() << "dumpability is Linux's";
#else
    const QFile::Permissions shared = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                      QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    ASSERT_TRUE(QFile::setPermissions(path(QString()), shared));
    const QString cliCopy = sharedCopy(QStringLiteral(QUILLMOOR_CLI_PATH), path(QString()));
    const QString windowCopy = sharedCopy(QStringLiteral(QUILLMOOR_WINDOW_PATH), path(QString()));
    const QString page = writePage(QStringLiteral("page.htm"));
    ASSERT_TRUE(QFile::setPermissions(page, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));

    // The probe itself: a plain program's files belong to the user who runs it.
    QProcess plain;
    startAsRunningUser(plain, QStringLiteral("/bin/cat"), {});
    ASSERT_TRUE(plain.waitForStarted(10000));
    EXPECT_EQ(procOwner(plain.processId()), qint64(runningUser()));
    plain.closeWriteChannel();
    plain.waitForFinished(10000);

    // The command line, waiting for the password on its standard input.
    QProcess cli;
    startAsRunningUser(cli, cliCopy, {QStringLiteral("-q"), page});
    ASSERT_TRUE(cli.waitForStarted(10000));
    EXPECT_TRUE(becomesUndumpable(cli))
        << "quillmoor-cli can dump core: " << cli.readAllStandardError().toStdString();
    cli.kill();
    cli.waitForFinished(10000);

    // The window, which runs until it is ended.
    QProcess window;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    window.setProcessEnvironment(environment);
    startAsRunningUser(window, windowCopy, {});
    ASSERT_TRUE(window.waitForStarted(10000));
    EXPECT_TRUE(becomesUndumpable(window))
        << "quillmoor can dump core: " << window.readAllStandardError().toStdString();
    window.kill();
    window.waitForFinished(10000);
#endif
}
