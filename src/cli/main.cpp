// SPDX-License-Identifier: MIT
#include "cipher/Secret.h"
#include "cli/Command.h"
#include "cli/Terminal.h"
#include "fileio/Names.h"
#include "fileio/Temporary.h"
#include "protect/Site.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace {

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
    // First of all: a crash from here on writes no core holding the passwords read.
    cipher::forbid_core_dumps();
    // An interrupted run takes its temporary files with it: they may hold a page's original text
    // under a hidden name.
    fileio::remove_temporaries_on_signals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(cli::Command::programName());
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
        // stderr itself may be what failed: there is nowhere else to say so.
        (void)std::fputs("quillmoor-cli: cannot open the standard streams\n", stderr);
        return cli::UsageError;
    }

    cli::Command command(
        {&in, &out, &err, cli::stdinIsTerminal(), cli::stderrIsTerminal(), cli::stdoutIsTerminal()});
    const int status = command.execute(arguments(argc, argv));
    out.flush();
    return status;
}
