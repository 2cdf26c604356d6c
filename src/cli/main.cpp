#include "cli/ProtectCommand.h"
#include "cli/Terminal.h"
#include "protect/Site.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(cli::ProtectCommand::programName());
    QCoreApplication::setApplicationVersion(protect::core_version());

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
    const int status = command.execute(QCoreApplication::arguments());
    out.flush();
    return status;
}
