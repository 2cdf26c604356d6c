// SPDX-License-Identifier: MIT
#include "CliFixture.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <csignal>

#ifdef Q_OS_LINUX
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

QString program()
{
    return QStringLiteral(QUILLMOOR_CLI_PATH);
}

#ifdef Q_OS_LINUX
// A terminal for the program's standard input: the test types into master, and both ends are
// closed however the test ends.
struct PseudoTerminal
{
    int master = -1;
    int slave = -1;
    PseudoTerminal() = default;
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    ~PseudoTerminal()
    {
        if (slave >= 0)
            close(slave);
        if (master >= 0)
            close(master);
    }
};

// What the program writes on its standard error up to its password prompt (30 s at the most).
QByteArray readUntilPrompt(QProcess& process)
{
    QByteArray prompt;
    while (!prompt.contains("Password: ") && process.waitForReadyRead(30000))
        prompt += process.readAllStandardError();
    return prompt;
}
#endif

} // namespace

// The built program end to end: arguments, environment, standard streams and exit status.
TEST_F(CliTest, process_protectsPages_andReportsThroughItsStreams)
{
    const QString one = writePage(QStringLiteral("one.htm"));
    const QString two = writePage(QStringLiteral("two.htm"));

    QProcess batch;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QM_PASSWORD"), kPassword);
    batch.setProcessEnvironment(environment);
    batch.start(program(), {QStringLiteral("--password-env=QM_PASSWORD"), QStringLiteral("--ask=box"),
                            QStringLiteral("--once"), one, two});
    ASSERT_TRUE(batch.waitForFinished(60000));
    const QByteArray batchErr = batch.readAllStandardError();
    EXPECT_EQ(batch.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(batch.exitCode(), cli::Success) << batchErr.toStdString();
    EXPECT_EQ(files(), QStringList({"SE/one.htm", "SE/se.js", "SE/two.htm", "one.htm", "two.htm"}));
    EXPECT_EQ(bytes(path(QStringLiteral("SE/two.htm"))),
              expectedPage(samplePage("two.htm"), kPassword, {false, false, true}));
    EXPECT_TRUE(batch.readAllStandardOutput().endsWith(
        "2 pages protected, 0 skipped, 0 failed; written into the folder SE beside each page\n"));

    QProcess single;
    single.start(program(), {QStringLiteral("-o"), QStringLiteral("-"), one});
    single.write(kPassword.toUtf8() + '\n');
    single.closeWriteChannel();
    ASSERT_TRUE(single.waitForFinished(60000));
    EXPECT_EQ(single.exitCode(), cli::Success) << single.readAllStandardError().toStdString();
    EXPECT_EQ(single.readAllStandardOutput(), expectedPage(samplePage("one.htm"), kPassword, {}));

#ifdef Q_OS_LINUX
    QProcess full;
    full.setStandardOutputFile(QStringLiteral("/dev/full"));
    full.start(program(), {QStringLiteral("-o"), QStringLiteral("-"), one});
    full.write(kPassword.toUtf8() + '\n');
    full.closeWriteChannel();
    ASSERT_TRUE(full.waitForFinished(60000));
    EXPECT_EQ(full.exitCode(), cli::SomeFailed);
    EXPECT_TRUE(full.readAllStandardError().startsWith("quillmoor-cli: cannot write to standard output"));
#endif

    QProcess rejected;
    rejected.start(program(), {one});
    rejected.write("lowercase1\n");
    rejected.closeWriteChannel();
    ASSERT_TRUE(rejected.waitForFinished(60000));
    EXPECT_EQ(rejected.exitCode(), cli::UsageError);
    EXPECT_TRUE(rejected.readAllStandardError().startsWith("quillmoor-cli: Password not accepted!\n\n"));
}

#ifdef Q_OS_LINUX
// Typed at a terminal, the password is not echoed, and the terminal echoes again afterwards.
TEST_F(CliTest, process_terminalPassword_isNotEchoed)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    PseudoTerminal terminal;
    ASSERT_EQ(openpty(&terminal.master, &terminal.slave, nullptr, nullptr, nullptr), 0);
    const int master = terminal.master;
    const int slave = terminal.slave;
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);

    QProcess process;
    process.setChildProcessModifier([slave] { dup2(slave, STDIN_FILENO); });
    process.setReadChannel(QProcess::StandardError);
    process.start(program(), {page});
    ASSERT_TRUE(process.waitForStarted());

    // The prompt comes after echo is off, so typing only then shows what the reader's terminal shows.
    const QByteArray prompt = readUntilPrompt(process);
    ASSERT_EQ(prompt, QByteArray("Password: "));
    const QByteArray typed = kPassword.toUtf8() + '\n';
    ASSERT_EQ(write(master, typed.constData(), typed.size()), typed.size());

    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), cli::Success) << process.readAllStandardError().toStdString();
    EXPECT_TRUE(exists(path(QStringLiteral("SE/page.htm"))));

    QByteArray echoed;
    char buffer[256];
    pollfd ready{master, POLLIN, 0};
    while (poll(&ready, 1, 100) > 0) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        echoed.append(buffer, n);
    }
    EXPECT_FALSE(echoed.contains(kPassword.toUtf8())) << echoed.toStdString();

    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_TRUE(after.c_lflag & ECHO);
}
#endif

// Two runs over the same pages at once, as from two terminals or the window and a script:
// every original survives in its backup, and every page is protected exactly once.
TEST_F(CliTest, process_twoOverwriteRunsAtOnce_loseNoOriginal)
{
    QStringList pages;
    QList<QByteArray> originals;
    for (int i = 0; i < 100; ++i) {
        const QByteArray content = "<html><body><p>page " + QByteArray::number(i) + "</p>" +
                                   QByteArray(2000 + i, char('a' + i % 26)) + "</body></html>";
        pages << writePage(QStringLiteral("site/p%1.htm").arg(i), content);
        originals << content;
    }
    QStringList reversed(pages.crbegin(), pages.crend());

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QM_PASSWORD"), kPassword);
    QProcess first;
    QProcess second;
    for (QProcess* run : {&first, &second}) {
        run->setProcessEnvironment(environment);
        run->start(program(), QStringList{QStringLiteral("--password-env=QM_PASSWORD"),
                                          QStringLiteral("--save=overwrite"), QStringLiteral("--quiet")} +
                                  (run == &first ? pages : reversed));
    }
    for (QProcess* run : {&first, &second}) {
        ASSERT_TRUE(run->waitForFinished(120000));
        EXPECT_EQ(run->exitStatus(), QProcess::NormalExit);
        const QString err = QString::fromUtf8(run->readAllStandardError());
        for (const QString& line : err.split(u'\n', Qt::SkipEmptyParts)) {
            if (line.contains(QStringLiteral(" failed; written")))
                continue;
            EXPECT_TRUE(line.contains(QStringLiteral("another run")) ||
                        line.contains(QStringLiteral("already a protected page")) ||
                        line.contains(QStringLiteral("changed while protecting")))
                << line.toStdString();
        }
    }
    for (qsizetype i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(pages[i].toStdString());
        EXPECT_EQ(bytes(pages[i] + QStringLiteral(".bak")), originals[i]);
        EXPECT_EQ(bytes(pages[i]), expectedPage(originals[i], kPassword, {}));
    }
}

// --password-file takes a pipe: the usual way to hand over a secret from another program.
TEST_F(CliTest, process_passwordFileFromProcessSubstitution)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    QProcess shell;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QM_CLI"), program());
    environment.insert(QStringLiteral("QM_PAGE"), page);
    environment.insert(QStringLiteral("QM_PASSWORD"), kPassword);
    shell.setProcessEnvironment(environment);
    shell.start(QStringLiteral("bash"),
                {QStringLiteral("-c"),
                 QStringLiteral("\"$QM_CLI\" --password-file=<(printf '%s\\n' \"$QM_PASSWORD\") "
                                "-o - \"$QM_PAGE\"")});
    ASSERT_TRUE(shell.waitForFinished(60000));
    EXPECT_EQ(shell.exitCode(), cli::Success) << shell.readAllStandardError().toStdString();
    EXPECT_EQ(shell.readAllStandardOutput(), expectedPage(samplePage("page.htm"), kPassword, {}));
}

#ifdef Q_OS_LINUX
// Ctrl-Z at the password prompt gives the shell a terminal that echoes; fg turns echo off again.
TEST_F(CliTest, process_suspendedAtThePrompt_echoesWhileStoppedAndNotAfter)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    PseudoTerminal terminal;
    ASSERT_EQ(openpty(&terminal.master, &terminal.slave, nullptr, nullptr, nullptr), 0);
    const int master = terminal.master;
    const int slave = terminal.slave;
    const auto echoing = [slave] {
        termios now{};
        return tcgetattr(slave, &now) == 0 && (now.c_lflag & ECHO);
    };
    // Waits for the terminal to reach a state; the child changes it from its signal handler.
    const auto becomes = [&](bool wanted) {
        for (int i = 0; i < 600 && echoing() != wanted; ++i)
            usleep(50000);
        return echoing() == wanted;
    };

    QProcess process;
    // A process group of its own under this one, as a shell's job is: stopping it is then allowed.
    process.setChildProcessModifier([slave] {
        dup2(slave, STDIN_FILENO);
        setpgid(0, 0);
    });
    process.setReadChannel(QProcess::StandardError);
    process.start(program(), {page});
    ASSERT_TRUE(process.waitForStarted());
    const QByteArray prompt = readUntilPrompt(process);
    ASSERT_TRUE(prompt.contains("Password: "));
    ASSERT_FALSE(echoing());

    ASSERT_EQ(kill(pid_t(process.processId()), SIGTSTP), 0);
    EXPECT_TRUE(becomes(true)) << "echo stays off while the program is stopped";
    ASSERT_EQ(kill(pid_t(process.processId()), SIGCONT), 0);
    EXPECT_TRUE(becomes(false)) << "echo is back on after fg";

    const QByteArray typed = kPassword.toUtf8() + '\n';
    ASSERT_EQ(write(master, typed.constData(), typed.size()), typed.size());
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), cli::Success) << process.readAllStandardError().toStdString();
    EXPECT_TRUE(exists(path(QStringLiteral("SE/page.htm"))));
    EXPECT_TRUE(echoing());
}
#endif

#ifdef Q_OS_LINUX
namespace {

// Every name in a folder, as bytes, hidden ones included.
QList<QByteArray> namesIn(const QString& folder)
{
    QList<QByteArray> names;
    if (DIR* dir = opendir(QFile::encodeName(folder).constData())) {
        while (const dirent* entry = readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        closedir(dir);
    }
    return names;
}

bool isTemporaryName(const QByteArray& name)
{
    return name.startsWith('.') && (name.contains(".quillmoor-") || name.contains(".qm"));
}

struct Interruption
{
    const char* name;
    int signal;
};

void PrintTo(const Interruption& interruption, std::ostream* os)
{
    *os << interruption.name;
}

class Interrupted : public CliTest, public ::testing::WithParamInterface<Interruption>
{};

} // namespace

// An overwrite run stopped while it writes leaves no hidden copy of an original behind: a signal
// lets it remove its temporary files, and after a kill the next run over the folder removes them
// and says so. Temporary files are named here, as on file systems without unnamed ones, and the
// signal comes while one is on disk.
TEST_P(Interrupted, overwriteRun_leavesOnlyPagesBackupsAndSeJs)
{
    const QString site = path(QStringLiteral("site"));
    QList<QByteArray> originals;
    for (int i = 0; i < 40; ++i) {
        const QByteArray content = "<html><body><p>page " + QByteArray::number(i) + "</p>" +
                                   QByteArray(200 * 1024, char('a' + i % 26)) + "</body></html>";
        writePage(QStringLiteral("site/p%1.htm").arg(i), content);
        originals << content;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QM_PASSWORD"), kPassword);
    environment.insert(QStringLiteral("QUILLMOOR_TEST_NAMED_TEMPORARIES"), QStringLiteral("1"));
    const QStringList arguments = {QStringLiteral("--password-env=QM_PASSWORD"),
                                   QStringLiteral("--save=overwrite"),
                                   QStringLiteral("--quiet"),
                                   QStringLiteral("-j2"),
                                   QStringLiteral("-r"),
                                   site};

    QProcess run;
    run.setProcessEnvironment(environment);
    run.start(program(), arguments);
    ASSERT_TRUE(run.waitForStarted());
    // Watched until the run ends, however slowly a loaded machine starts it.
    bool caught = false;
    QDeadlineTimer patience(60000);
    while (!caught && run.state() == QProcess::Running && !patience.hasExpired()) {
        const QList<QByteArray> names = namesIn(site);
        caught = std::any_of(names.cbegin(), names.cend(), isTemporaryName);
    }
    ASSERT_TRUE(caught) << "the run ended before a temporary file was seen";
    ASSERT_EQ(kill(pid_t(run.processId()), GetParam().signal), 0);
    ASSERT_TRUE(run.waitForFinished(60000));
    EXPECT_EQ(run.exitStatus(), QProcess::CrashExit);

    const QList<QByteArray> left = namesIn(site);
    const qsizetype leftovers = std::count_if(left.cbegin(), left.cend(), isTemporaryName);
    if (GetParam().signal != SIGKILL) {
        EXPECT_EQ(leftovers, 0) << QByteArrayList(left).join(' ').toStdString();
    }

    // A killed run's leftovers hold original text: the next run removes them and says so.
    QProcess next;
    next.setProcessEnvironment(environment);
    next.start(program(), arguments);
    ASSERT_TRUE(next.waitForFinished(120000));
    const QByteArray err = next.readAllStandardError();
    EXPECT_EQ(next.exitCode(), cli::Success) << err.toStdString();
    if (leftovers > 0) {
        EXPECT_TRUE(err.contains("temporary file")) << err.toStdString();
    }
    for (const QByteArray& name : namesIn(site)) {
        EXPECT_TRUE(name == "se.js" || name.endsWith(".htm") || name.endsWith(".htm.bak"))
            << name.toStdString();
    }
    for (qsizetype i = 0; i < originals.size(); ++i) {
        const QString page = site + QStringLiteral("/p%1.htm").arg(i);
        EXPECT_EQ(bytes(page + QStringLiteral(".bak")), originals[i]) << page.toStdString();
        EXPECT_EQ(bytes(page), expectedPage(originals[i], kPassword, {})) << page.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         ::testing::Values(Interruption{"sigint", SIGINT}, Interruption{"sigterm", SIGTERM},
                                           Interruption{"sighup", SIGHUP}, Interruption{"sigkill", SIGKILL}),
                         [](const ::testing::TestParamInfo<Interruption>& info) { return info.param.name; });

// What a killed run left, found by the next run: removed, and said once for the folder.
TEST_F(CliTest, process_leftoversOfAKilledRun_areRemovedAndNamed)
{
    writePage(QStringLiteral("site/page.htm"));
    writePage(QStringLiteral("site/.page.htm.bak.quillmoor-0123456789ab.tmp"), "the original text");
    writePage(QStringLiteral("site/.page.htm.qm2y34nd16ab"), "a user's file"); // an old version's name
    writePage(QStringLiteral("site/.htaccess"), "kept");
    QProcess run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QM_PASSWORD"), kPassword);
    run.setProcessEnvironment(environment);
    run.start(program(), {QStringLiteral("--password-env=QM_PASSWORD"), QStringLiteral("--save=overwrite"),
                          QStringLiteral("-r"), path(QStringLiteral("site"))});
    ASSERT_TRUE(run.waitForFinished(60000));
    const QString err = QString::fromUtf8(run.readAllStandardError());
    EXPECT_EQ(run.exitCode(), cli::Success) << err.toStdString();
    EXPECT_EQ(err,
              kSiteFormatWarning +
                  QStringLiteral("quillmoor-cli: warning: removed a temporary file that an interrupted run "
                                 "left in \"%1/\"\n")
                      .arg(path(QStringLiteral("site"))));
    EXPECT_EQ(files(), QStringList({"site/.htaccess", "site/.page.htm.qm2y34nd16ab", "site/page.htm",
                                    "site/page.htm.bak", "site/se.js"}));
}

// A page's name need not be UTF-8: named on the command line or found by -r, it is protected like
// any other, and messages show its odd bytes escaped.
TEST_F(CliTest, process_pageNamedInBytesThatAreNotUtf8)
{
    const QByteArray folder = QFile::encodeName(path(QStringLiteral("site")));
    ASSERT_TRUE(QDir().mkpath(path(QStringLiteral("site"))));
    const QByteArray page = folder + "/caf\xe9.htm";
    {
        // Written by its bytes: Qt's own calls cannot name it.
        const int fd = ::open(page.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(fd, 0);
        const QByteArray text = samplePage("caf\xc3\xa9");
        ASSERT_EQ(::write(fd, text.constData(), size_t(text.size())), text.size());
        ::close(fd);
    }
    // The shell hands the name over as bytes; a QProcess argument would go through Qt's decoding.
    const auto runShell = [&](const QString& options, const QString& target) {
        QProcess shell;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QM_CLI"), program());
        environment.insert(QStringLiteral("QM_PASSWORD"), kPassword);
        environment.insert(QStringLiteral("QM_SITE"), QString::fromLocal8Bit(folder));
        shell.setProcessEnvironment(environment);
        shell.start(
            QStringLiteral("sh"),
            {QStringLiteral("-c"),
             QStringLiteral("exec \"$QM_CLI\" --password-env=QM_PASSWORD %1 %2").arg(options, target)});
        EXPECT_TRUE(shell.waitForFinished(60000));
        return std::pair<int, QByteArray>(shell.exitCode(), shell.readAllStandardError());
    };
    const QString named = QStringLiteral("\"$QM_SITE/$(printf 'caf\\351.htm')\"");

    const auto [intoSE, intoSEErr] = runShell(QString(), named);
    EXPECT_EQ(intoSE, cli::Success) << intoSEErr.toStdString();
    struct stat st
    {};
    EXPECT_EQ(::stat((folder + "/SE/caf\xe9.htm").constData(), &st), 0);

    const auto [walked, walkedErr] =
        runShell(QStringLiteral("--save=overwrite -r"), QStringLiteral("\"$QM_SITE\""));
    EXPECT_EQ(walked, cli::Success) << walkedErr.toStdString();
    EXPECT_EQ(::stat((folder + "/caf\xe9.htm.bak").constData(), &st), 0);
    QFile backup;
    {
        const int fd = ::open((folder + "/caf\xe9.htm.bak").constData(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(backup.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        EXPECT_EQ(backup.readAll(), samplePage("caf\xc3\xa9"));
    }

    const auto [single, singleErr] = runShell(QStringLiteral("-o \"$QM_SITE/single.htm\""), named);
    EXPECT_EQ(single, cli::Success) << singleErr.toStdString();
    EXPECT_TRUE(exists(path(QStringLiteral("site/single.htm"))));

    const auto [again, againErr] = runShell(QStringLiteral("--save=overwrite"), named);
    EXPECT_EQ(again, cli::SomeFailed);
    EXPECT_TRUE(againErr.contains("/site/caf\\xE9.htm\" is already a protected page"))
        << againErr.toStdString();
}
#endif

// New copies are left to the system to flush, as cp leaves them; --sync flushes exactly the files the run
// wrote, each once, and never the whole file system. Seen in the system calls of the real program.
TEST_F(CliTest, process_syncFlushesExactlyTheFilesWritten)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed";
    // A container may forbid tracing altogether.
    if (QProcess::execute(strace,
                          {QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("true")}) != 0)
        GTEST_SKIP() << "strace cannot trace here";
    for (int i = 0; i < 3; ++i)
        writePage(QStringLiteral("site/p%1.htm").arg(i));
    writePage(QStringLiteral("site/logo.png"), "png");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QM_PASSWORD"), kPassword);
    // The leak checker cannot work under ptrace: in a sanitizer build it would fail the traced program.
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       (asan.isEmpty() ? QString() : asan + u':') + QStringLiteral("detect_leaks=0"));
    for (const bool sync : {false, true}) {
        SCOPED_TRACE(sync ? "--sync" : "default");
        const QString out = path(sync ? QStringLiteral("synced") : QStringLiteral("plain"));
        const QString trace = path(sync ? QStringLiteral("synced.trace") : QStringLiteral("plain.trace"));
        QStringList arguments{QStringLiteral("-f"),
                              QStringLiteral("-qq"),
                              QStringLiteral("-e"),
                              QStringLiteral("trace=fdatasync,fsync,syncfs,sync"),
                              QStringLiteral("-o"),
                              trace,
                              program(),
                              QStringLiteral("--password-env=QM_PASSWORD"),
                              QStringLiteral("-q"),
                              QStringLiteral("-r"),
                              QStringLiteral("-d"),
                              out,
                              path(QStringLiteral("site"))};
        if (sync)
            arguments.insert(7, QStringLiteral("--sync"));
        QProcess run;
        run.setProcessEnvironment(environment);
        run.start(strace, arguments);
        ASSERT_TRUE(run.waitForFinished(120000));
        ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
        EXPECT_EQ(bytes(out + QStringLiteral("/logo.png")), "png");

        const QString calls = QString::fromUtf8(bytes(trace));
        const auto count = [&](const char* call) {
            return calls.count(QRegularExpression(QStringLiteral("\\b%1\\(").arg(QLatin1String(call))));
        };
        EXPECT_EQ(count("syncfs"), 0) << calls.toStdString();
        EXPECT_EQ(count("sync"), 0) << calls.toStdString();
        // Three pages, se.js and the copied image; then the one folder that names them all; then the list of
        // written files and its folder.
        EXPECT_EQ(count("fdatasync"), sync ? 5 : 0) << calls.toStdString();
        EXPECT_EQ(count("fsync"), sync ? 3 : 0) << calls.toStdString();
    }
}
