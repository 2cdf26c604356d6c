// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

class QCommandLineParser;

namespace cli {

// --help: the options as the parser lists them, under a usage line that names the program, then the
// longer explanations.
QString help_text(const QCommandLineParser& parser);

} // namespace cli
