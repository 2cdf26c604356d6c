#include "cli/ProtectCommand.h"
#include "cli/Terminal.h"
#include "fileio/Names.h"
#include "fileio/Temporary.h"
#include "protect/Site.h"

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

// An interrupted run takes its temporary files with it: they may hold a page's original text
// under a hidden name.
extern "C" void endOnSignal(int signal)
{
    fileio::remove_live_temporaries();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void removeTemporariesOnSignals()
{
    struct sigaction action
    {};
    action.sa_handler = endOnSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before
        {};
        // A signal ignored by whoever started the program (nohup) stays ignored.
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

// The arguments as given: Qt's own list decodes them lossily, and a page's name need not be UTF-8.
QStringList arguments(int argc, char* argv[])
{
    QStringList list;
    for (int i = 0; i < argc; ++i)
        list << fileio::decode_name(QByteArray(argv[i]));
    return list;
}

} // namespace

int main(int argc, char* argv[])
{
    removeTemporariesOnSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(cli::ProtectCommand::programName());
    QCoreApplication::setApplicationVersion(protect::core_version());
    // For the tests of interrupted runs: temporary files with names, as file systems without
    // unnamed ones have them.
    if (std::getenv("QUILLMOOR_TEST_NAMED_TEMPORARIES"))
        fileio::set_unnamed_temporaries(false);

    QFile in;
    QFile out;
    QFile err;
    if (!in.open(stdin, QIODevice::ReadOnly) || !out.open(stdout, QIODevice::WriteOnly) ||
        !err.open(stderr, QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        std::fputs("quillmoor-cli: cannot open the standard streams\n", stderr);
        return cli::UsageError;
    }

    cli::ProtectCommand command(
        {&in, &out, &err, cli::stdinIsTerminal(), cli::stderrIsTerminal(), cli::stdoutIsTerminal()});
    const int status = command.execute(arguments(argc, argv));
    out.flush();
    return status;
}
