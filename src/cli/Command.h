// SPDX-License-Identifier: MIT
#pragma once

#include "cli/Console.h"

#include <QStringList>

namespace cli {

// quillmoor-cli [options] PAGE|FOLDER...: the arguments read, then help, the version, or the run they ask
// for: protecting (ProtectCommand) or, with --decrypt, opening pages back (DecryptCommand).
class Command
{
public:
    explicit Command(const Streams& streams) : m_console(streams) {}

    // arguments as QCoreApplication::arguments() gives them, the program first.
    int execute(const QStringList& arguments);

    static QString programName() { return Console::programName(); }

private:
    Console m_console;
};

} // namespace cli
