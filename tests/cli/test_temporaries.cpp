// SPDX-License-Identifier: MIT
// The program's temporary files seen from outside, in real processes with real signals: a second
// run's sweep leaves a live run's files alone, no signal leaves one behind, a signal ignored at
// start stays ignored, a replacement is on disk before it takes the page's name, and a user's files
// that only look like temporary files are never removed.
#include "CliFixture.h"

#include <QDeadlineTimer>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <csignal>

#ifdef Q_OS_LINUX
#include <sys/types.h>
#include <unistd.h>

namespace temporaries_test {

QString cli()
{
    return QStringLiteral(QUILLMOOR_CLI_PATH);
}

// The password in the environment; named: temporary files with names, as file systems without
// unnamed ones have them.
QProcessEnvironment environmentFor(bool named)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QM_PASSWORD"), kPassword);
    if (named)
        environment.insert(QStringLiteral("QUILLMOOR_TEST_NAMED_TEMPORARIES"), QStringLiteral("1"));
    // The leak checker cannot work under ptrace: in a sanitizer build it would fail a traced program.
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       (asan.isEmpty() ? QString() : asan + u':') + QStringLiteral("detect_leaks=0"));
    return environment;
}

const QString kPasswordEnv = QStringLiteral("--password-env=QM_PASSWORD");

// Every temporary file of this program under the folders, hidden ones included.
QStringList temporariesUnder(const QStringList& folders)
{
    QStringList found;
    for (const QString& folder : folders) {
        QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            if (it.fileName().contains(QLatin1String(".quillmoor-")))
                found << file;
        }
    }
    return found;
}

// strace, where it is installed and may trace here.
QString strace()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (found.isEmpty() || QProcess::execute(found, {QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                                     QStringLiteral("true")}) != 0)
        return {};
    return found;
}

// The state letter of a process in /proc (R, S, T for stopped, ...).
char processState(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return '?';
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && close + 2 < line.size() ? line.at(close + 2) : '?';
}

// The signals a process ignores and catches, from /proc.
struct Dispositions
{
    quint64 ignored = 0;
    quint64 caught = 0;
};

Dispositions dispositionsOf(qint64 pid)
{
    Dispositions seen;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return seen;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigIgn:"))
            seen.ignored = line.mid(7).trimmed().toULongLong(nullptr, 16);
        else if (line.startsWith("SigCgt:"))
            seen.caught = line.mid(7).trimmed().toULongLong(nullptr, 16);
    }
    return seen;
}

constexpr quint64 bitOf(int signal)
{
    return quint64(1) << (signal - 1);
}

class TemporaryRuns : public CliTest
{
protected:
    // A site of small pages and a few other files.
    QString makeSite(int pages)
    {
        for (int i = 0; i < pages; ++i)
            writePage(QStringLiteral("site/d%1/p%2.html").arg(i % 4).arg(i),
                      "<html><body><p>page " + QByteArray::number(i) + "</p>" +
                          QByteArray(3000, char('a' + i % 26)) + "</body></html>");
        writePage(QStringLiteral("site/style.css"), "p { color: teal }");
        writePage(QStringLiteral("site/d1/logo.png"), QByteArray(5000, '\x89'));
        return path(QStringLiteral("site"));
    }

    static std::pair<int, QString> runToEnd(const QStringList& arguments, bool named = false)
    {
        QProcess run;
        run.setProcessEnvironment(environmentFor(named));
        run.start(cli(), arguments);
        if (!run.waitForFinished(300000))
            return {-1, QStringLiteral("did not finish")};
        return {run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1,
                QString::fromUtf8(run.readAllStandardError())};
    }
};

// ---- two runs into one output folder ----

// A second run into the same OUT sweeps it for leftovers while the first is still copying a large
// file: the first run's temporary file is locked, so the sweep leaves it, and the first run ends
// well. The first run is stopped while a copy's temporary file is on disk, so the sweep surely
// meets it.
TEST_F(TemporaryRuns, aSecondRunsSweep_leavesALiveCopyAlone)
{
    writePage(QStringLiteral("site/index.html"));
    QByteArray block(1 << 20, '\0');
    for (qsizetype i = 0; i < block.size(); ++i)
        block[i] = char((i * 131) % 251);
    constexpr int kBigFiles = 6;
    for (int f = 0; f < kBigFiles; ++f) {
        QFile big(path(QStringLiteral("site/big%1.bin").arg(f)));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        for (int mb = 0; mb < 48; ++mb)
            ASSERT_EQ(big.write(block), block.size());
    }
    writePage(QStringLiteral("site2/other.html"));
    const QString out = path(QStringLiteral("out"));

    QProcess first;
    first.setProcessEnvironment(environmentFor(false));
    first.start(cli(), {kPasswordEnv, QStringLiteral("-q"), QStringLiteral("-j1"), QStringLiteral("-r"),
                        QStringLiteral("-d"), out, path(QStringLiteral("site"))});
    ASSERT_TRUE(first.waitForStarted());
    const pid_t pid = pid_t(first.processId());

    // Watched until a copy's temporary file is caught on disk with the run stopped.
    QString caught;
    QDeadlineTimer patience(120000);
    while (caught.isEmpty() && first.state() == QProcess::Running && !patience.hasExpired()) {
        const QStringList names = QDir(out).entryList({QStringLiteral(".big*.quillmoor-*")},
                                                      QDir::Files | QDir::Hidden | QDir::System);
        if (names.isEmpty())
            continue;
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        for (int i = 0; i < 30000 && processState(first.processId()) != 'T'; ++i)
            QThread::usleep(1000);
        if (QFileInfo::exists(out + u'/' + names.first()))
            caught = out + u'/' + names.first();
        else
            ASSERT_EQ(::kill(pid, SIGCONT), 0); // renamed meanwhile: the next one
    }
    if (caught.isEmpty()) {
        first.waitForFinished(120000);
        GTEST_SKIP() << "every copy was done before it could be seen (a file system with reflinks?)";
    }

    const auto [status, err] = runToEnd(
        {kPasswordEnv, QStringLiteral("-r"), QStringLiteral("-d"), out, path(QStringLiteral("site2"))});
    EXPECT_EQ(status, cli::Success) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("temporary file"))) << err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(caught)) << "the live copy was swept away: " << caught.toStdString();
    EXPECT_TRUE(exists(out + QStringLiteral("/other.html")));

    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    ASSERT_TRUE(first.waitForFinished(300000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), cli::Success) << first.readAllStandardError().toStdString();
    for (int f = 0; f < kBigFiles; ++f) {
        const QString name = QStringLiteral("/big%1.bin").arg(f);
        EXPECT_EQ(QFileInfo(out + name).size(), QFileInfo(path(QStringLiteral("site")) + name).size()) << f;
    }
    const qsizetype dot = caught.lastIndexOf(QLatin1String(".quillmoor-"));
    const QString target = out + u'/' + caught.mid(out.size() + 2, dot - out.size() - 2);
    EXPECT_EQ(bytes(target), bytes(path(QStringLiteral("site")) + target.mid(out.size())));
    EXPECT_TRUE(temporariesUnder({out, path(QStringLiteral("site"))}).isEmpty());
}

// ---- signals ----

struct Interrupts
{
    const char* name;
    bool named;
};

void PrintTo(const Interrupts& kind, std::ostream* os)
{
    *os << kind.name;
}

class InterruptedMirror : public TemporaryRuns, public ::testing::WithParamInterface<Interrupts>
{};

// A re-run of -r -d stopped by SIGINT or SIGTERM at many moments leaves no temporary file anywhere:
// workers that make a name while the handler runs either have it removed or do not make it.
TEST_P(InterruptedMirror, reRunStoppedAtAnyMoment_leavesNoTemporaryFile)
{
    const QString site = makeSite(120);
    const QString out = path(QStringLiteral("out"));
    const QStringList arguments = {kPasswordEnv,
                                   QStringLiteral("-q"),
                                   QStringLiteral("-j3"),
                                   QStringLiteral("-r"),
                                   QStringLiteral("-d"),
                                   out,
                                   site};
    const auto [status, err] = runToEnd(arguments, GetParam().named);
    ASSERT_EQ(status, cli::Success) << err.toStdString();
    // The signals are spread over a re-run's time, which is far shorter than the first run's.
    QElapsedTimer whole;
    whole.start();
    const auto [again, againErr] = runToEnd(arguments, GetParam().named);
    ASSERT_EQ(again, cli::Success) << againErr.toStdString();
    const qint64 span = std::max<qint64>(whole.elapsed(), 20);

    constexpr int kInterrupts = 30;
    int interrupted = 0;
    for (int i = 0; i < kInterrupts; ++i) {
        SCOPED_TRACE(i);
        QProcess run;
        run.setProcessEnvironment(environmentFor(GetParam().named));
        run.start(cli(), arguments);
        ASSERT_TRUE(run.waitForStarted());
        // Spread over the run, start-up included; the delays vary the moment, nothing is timed.
        QThread::msleep(unsigned(span * (2 + 3 * i) / 100));
        (void)::kill(pid_t(run.processId()), i % 2 == 0 ? SIGINT : SIGTERM);
        ASSERT_TRUE(run.waitForFinished(120000));
        if (run.exitStatus() == QProcess::CrashExit)
            ++interrupted;
        const QStringList left = temporariesUnder({out, site});
        ASSERT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
    }
    EXPECT_GE(interrupted, kInterrupts / 3) << "too few runs were still running when signalled";
    const auto [after, afterErr] = runToEnd(arguments, GetParam().named);
    EXPECT_EQ(after, cli::Success) << afterErr.toStdString();
    EXPECT_FALSE(afterErr.contains(QStringLiteral("temporary file"))) << afterErr.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Temporaries, InterruptedMirror,
                         ::testing::Values(Interrupts{"unnamed", false}, Interrupts{"named", true}),
                         [](const ::testing::TestParamInfo<Interrupts>& info) { return info.param.name; });

struct Injected
{
    const char* name;
    bool named;
    const char* call; // the system call on whose way back the signal comes
    const char* signal;
};

void PrintTo(const Injected& injected, std::ostream* os)
{
    *os << injected.name;
}

class SignalAtTheName : public TemporaryRuns, public ::testing::WithParamInterface<Injected>
{};

// The signal comes exactly as a hidden name has just been made, delivered by strace on the way back
// from the call that made it (the link of an unnamed file to its hidden name; the change of mode
// of a named one, just after it was made): the handler knows the name and removes it.
TEST_P(SignalAtTheName, aHiddenNameJustMade_isRemoved)
{
    const QString tracer = strace();
    if (tracer.isEmpty())
        GTEST_SKIP() << "strace is not installed or cannot trace here";
    const QString site = makeSite(8);
    const QString out = path(QStringLiteral("out"));
    const QStringList arguments = {kPasswordEnv,
                                   QStringLiteral("-q"),
                                   QStringLiteral("--pages-only"),
                                   QStringLiteral("-r"),
                                   QStringLiteral("-d"),
                                   out,
                                   site};
    const auto [status, err] = runToEnd(arguments, GetParam().named);
    ASSERT_EQ(status, cli::Success) << err.toStdString();
    // Edited since, so the next run replaces them (an unchanged page would be left alone).
    for (int i = 0; i < 8; ++i)
        writePage(QStringLiteral("site/d%1/p%2.html").arg(i % 4).arg(i),
                  "<html><body><p>page " + QByteArray::number(i) + ", edited</p></body></html>");

    // Pages are there now: each is replaced through a hidden name.
    QProcess run;
    run.setProcessEnvironment(environmentFor(GetParam().named));
    const QString call = QString::fromLatin1(GetParam().call);
    run.start(
        tracer,
        QStringList{
            QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
            QStringLiteral("-e"), QStringLiteral("trace=%1").arg(call), QStringLiteral("-e"),
            QStringLiteral("inject=%1:signal=%2:when=1").arg(call, QString::fromLatin1(GetParam().signal)),
            cli()} +
            arguments);
    ASSERT_TRUE(run.waitForFinished(120000));
    EXPECT_EQ(run.exitStatus(), QProcess::CrashExit)
        << "the signal did not end the run: " << run.readAllStandardError().toStdString();
    const QStringList left = temporariesUnder({out, site});
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Temporaries, SignalAtTheName,
                         ::testing::Values(Injected{"unnamed_link", false, "linkat", "SIGINT"},
                                           Injected{"named_open", true, "fchmod", "SIGTERM"}),
                         [](const ::testing::TestParamInfo<Injected>& info) { return info.param.name; });

// nohup's SIGHUP stays ignored: the program does not put its handler over it, and a SIGHUP while it
// waits for the password ends nothing. Without nohup, SIGHUP is caught like SIGINT.
TEST_F(TemporaryRuns, aSignalIgnoredAtStart_staysIgnored)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    for (const bool ignoring : {true, false}) {
        SCOPED_TRACE(ignoring ? "started with SIGHUP ignored" : "started as usual");
        QProcess run;
        run.setChildProcessModifier([ignoring] {
            if (ignoring)
                (void)::signal(SIGHUP, SIG_IGN);
        });
        run.start(cli(), {QStringLiteral("-q"), page});
        ASSERT_TRUE(run.waitForStarted());
        // The handlers are in place once SIGINT is caught; the program then waits for the password.
        Dispositions seen;
        for (int i = 0; i < 3000 && !(seen.caught & bitOf(SIGINT)); ++i) {
            QThread::usleep(10000);
            seen = dispositionsOf(run.processId());
        }
        ASSERT_TRUE(seen.caught & bitOf(SIGINT));
        EXPECT_EQ(bool(seen.ignored & bitOf(SIGHUP)), ignoring);
        EXPECT_EQ(bool(seen.caught & bitOf(SIGHUP)), !ignoring);
        if (!ignoring) {
            run.kill();
            run.waitForFinished(60000);
            continue;
        }
        ASSERT_EQ(::kill(pid_t(run.processId()), SIGHUP), 0);
        run.write(passwordLine());
        run.closeWriteChannel();
        ASSERT_TRUE(run.waitForFinished(60000));
        EXPECT_EQ(run.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(run.exitCode(), cli::Success) << run.readAllStandardError().toStdString();
        EXPECT_TRUE(exists(path(QStringLiteral("SE/page.htm"))));
    }
}

// ---- the order on disk, seen in the system calls ----

// One strace line, its unfinished and resumed halves joined: the call, its arguments, its result.
struct Call
{
    QString name;
    QString arguments;
    QString result;
};

QList<Call> readTrace(const QString& file)
{
    static const QRegularExpression whole(QStringLiteral(R"(^(\d+)\s+(\w+)\((.*)\)\s+=\s+(\S+))"));
    static const QRegularExpression unfinished(
        QStringLiteral(R"(^(\d+)\s+(\w+)\((.*) <unfinished \.\.\.>$)"));
    static const QRegularExpression resumed(
        QStringLiteral(R"(^(\d+)\s+<\.\.\. (\w+) resumed>(.*)\)\s+=\s+(\S+))"));
    QFile trace(file);
    if (!trace.open(QIODevice::ReadOnly))
        return {};
    QHash<QString, QString> pending; // pid -> the arguments so far
    QList<Call> calls;
    for (const QString& line : QString::fromUtf8(trace.readAll()).split(u'\n')) {
        if (const QRegularExpressionMatch m = unfinished.match(line); m.hasMatch())
            pending.insert(m.captured(1), m.captured(3));
        else if (const QRegularExpressionMatch r = resumed.match(line); r.hasMatch())
            calls.append({r.captured(2), pending.take(r.captured(1)) + r.captured(3), r.captured(4)});
        else if (const QRegularExpressionMatch w = whole.match(line); w.hasMatch())
            calls.append({w.captured(2), w.captured(3), w.captured(4)});
    }
    return calls;
}

// The quoted strings among a call's arguments.
QStringList quoted(const QString& arguments)
{
    static const QRegularExpression string(QStringLiteral(R"re("((?:[^"\\]|\\.)*)")re"));
    QStringList found;
    for (auto it = string.globalMatch(arguments); it.hasNext();)
        found << it.next().captured(1);
    return found;
}

class OverwriteOrder : public TemporaryRuns, public ::testing::WithParamInterface<bool>
{};

// An overwrite puts each new file's bytes on disk before the file takes its name, and the backup
// with its folder entry before the page is replaced: a crash at any moment leaves the page or its
// backup whole. Seen in the real program's system calls, so a report of a sync that did not
// happen cannot pass.
TEST_P(OverwriteOrder, eachFileIsSyncedBeforeItTakesItsName)
{
    const QString tracer = strace();
    if (tracer.isEmpty())
        GTEST_SKIP() << "strace is not installed or cannot trace here";
    const QString page = writePage(QStringLiteral("site/page.htm"));
    const QString trace = path(QStringLiteral("calls.trace"));
    QProcess run;
    run.setProcessEnvironment(environmentFor(GetParam()));
    run.start(tracer, {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-e"),
                       QStringLiteral("trace=open,openat,fsync,fdatasync,linkat,rename,renameat,renameat2"),
                       QStringLiteral("-o"), trace, cli(), kPasswordEnv, QStringLiteral("-q"),
                       QStringLiteral("-j1"), QStringLiteral("--save=overwrite"), page});
    ASSERT_TRUE(run.waitForFinished(120000));
    ASSERT_EQ(run.exitCode(), cli::Success) << run.readAllStandardError().toStdString();
    EXPECT_EQ(bytes(page + QStringLiteral(".bak")), samplePage("site/page.htm"));

    const QList<Call> calls = readTrace(trace);
    ASSERT_FALSE(calls.isEmpty());
    const QString folder = path(QStringLiteral("site"));
    QHash<QString, bool> synced;        // per descriptor: synced since it was opened
    QHash<QString, QString> hiddenName; // per descriptor: the temporary name it was opened by
    QHash<QString, bool> nameSynced;    // per temporary name: its bytes were on disk when it was made
    QHash<QString, bool> folderDescriptor;
    bool folderSynced = false;
    QStringList named; // the page and its backup, as they take their names
    for (const Call& call : calls) {
        const QStringList strings = quoted(call.arguments);
        if ((call.name == QLatin1String("openat") || call.name == QLatin1String("open")) &&
            call.result.toInt() >= 0 && !strings.isEmpty()) {
            synced.insert(call.result, false);
            folderDescriptor.insert(call.result, QDir::cleanPath(strings.first()) == folder &&
                                                     call.arguments.contains(QLatin1String("O_DIRECTORY")) &&
                                                     !call.arguments.contains(QLatin1String("O_TMPFILE")));
            hiddenName.remove(call.result);
            if (strings.first().contains(QLatin1String(".quillmoor-"))) {
                hiddenName.insert(call.result, strings.first());
                nameSynced.insert(strings.first(), false);
            }
        } else if (call.name == QLatin1String("fsync") || call.name == QLatin1String("fdatasync")) {
            const QString fd = call.arguments.section(u',', 0, 0).trimmed();
            synced.insert(fd, true);
            if (hiddenName.contains(fd))
                nameSynced.insert(hiddenName.value(fd), true);
            if (folderDescriptor.value(fd))
                folderSynced = true;
        } else if (call.name == QLatin1String("linkat") && call.result == QLatin1String("0") &&
                   strings.size() == 2 && strings.first().startsWith(QLatin1String("/proc/self/fd/"))) {
            nameSynced.insert(strings.last(), synced.value(strings.first().mid(14)));
        } else if (call.name.startsWith(QLatin1String("rename")) && call.result == QLatin1String("0") &&
                   strings.size() == 2 &&
                   (strings.last() == page || strings.last() == page + QStringLiteral(".bak"))) {
            SCOPED_TRACE(strings.last().toStdString());
            ASSERT_TRUE(nameSynced.contains(strings.first()))
                << "not a temporary file: " << strings.first().toStdString();
            EXPECT_TRUE(nameSynced.value(strings.first())) << "takes its name before its bytes are on disk";
            if (strings.last() == page) {
                EXPECT_TRUE(folderSynced) << "the page is replaced before its backup's name is on disk";
            }
            folderSynced = false;
            named << QFileInfo(strings.last()).fileName();
        }
    }
    EXPECT_EQ(named, QStringList({"page.htm.bak", "page.htm"}));
    EXPECT_TRUE(temporariesUnder({folder}).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Temporaries, OverwriteOrder, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "named" : "unnamed";
                         });

// ---- what is the user's ----

// A mirror run leaves its sources as they were and removes what an interrupted run left in OUT
// only; a user's files named like an earlier version's temporary files are copied and kept.
TEST_F(TemporaryRuns, mirror_touchesNoSource_andRemovesOnlyItsOwnLeftoversInOut)
{
    const QString site = path(QStringLiteral("site"));
    const QString out = path(QStringLiteral("out"));
    writePage(QStringLiteral("site/index.html"));
    writePage(QStringLiteral("site/.index.html.qmbackup2024"), "the user's backup");
    writePage(QStringLiteral("site/.config.js.qmsettings01"), "the user's settings");
    writePage(QStringLiteral("site/.index.html.quillmoor-0123456789ab.tmp"), "left by a killed run");
    writePage(QStringLiteral("out/.about.html.qmbackup2023"), "the user's, in OUT");
    writePage(QStringLiteral("out/.index.html.quillmoor-abcdefghijkl.tmp"), "left by a killed run");
    QHash<QString, QByteArray> before;
    for (QDirIterator it(site, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = it.next();
        before.insert(file, bytes(file));
    }

    const auto [status, err] =
        runToEnd({kPasswordEnv, QStringLiteral("-r"), QStringLiteral("-d"), out, site});
    EXPECT_EQ(status, cli::Success) << err.toStdString();
    EXPECT_EQ(err,
              kSiteFormatWarning +
                  QStringLiteral("quillmoor-cli: warning: removed a temporary file that an interrupted run "
                                 "left in \"%1/\"\n")
                      .arg(out));

    QHash<QString, QByteArray> after;
    for (QDirIterator it(site, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = it.next();
        after.insert(file, bytes(file));
    }
    EXPECT_EQ(after, before) << "the source changed";
    EXPECT_EQ(QDir(out).entryList(QDir::Files | QDir::Hidden, QDir::Name),
              QStringList({".about.html.qmbackup2023", ".config.js.qmsettings01", ".index.html.qmbackup2024",
                           ".quillmoor.written", "index.html", "se.js"}));
    EXPECT_EQ(bytes(out + QStringLiteral("/.index.html.qmbackup2024")), "the user's backup");
    EXPECT_EQ(bytes(out + QStringLiteral("/.about.html.qmbackup2023")), "the user's, in OUT");
}

} // namespace temporaries_test
#endif
