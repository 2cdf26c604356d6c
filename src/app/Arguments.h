// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

namespace app {

// What the desktop program's own arguments ask for, read before any window exists: --version and --help
// print and end the program, so they need no display.
struct ProgramArguments
{
    enum Kind { Window, Version, Help, UsageError } kind = Window;
    QString templatePath; // --template FILE
    QStringList paths;    // pages or a site folder to open
    QString text;         // Version, Help: what to print; UsageError: what is wrong
};

// arguments: the program's name first, then each argument decoded from its bytes.
ProgramArguments read_program_arguments(const QStringList& arguments);

} // namespace app
