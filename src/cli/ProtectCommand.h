// SPDX-License-Identifier: MIT
#pragma once

#include <QStringList>

namespace cli {

class Console;
struct Request;

// quillmoor-cli PAGE|FOLDER...: a run that protects the pages (and with -d the whole site) with the
// passwords given, each checked by the rules first.
class ProtectCommand
{
public:
    explicit ProtectCommand(Console& console) : m_console(console) {}

    int run(const Request& request);

private:
    bool checkPasswords(const Request& request, const QStringList& passwords);

    Console& m_console;
};

} // namespace cli
