// SPDX-License-Identifier: MIT
#pragma once

namespace cli {

class Console;
struct Request;

// quillmoor-cli --decrypt: a run that opens the pages back to their text with every password given.
class DecryptCommand
{
public:
    explicit DecryptCommand(Console& console) : m_console(console) {}

    int run(const Request& request);

private:
    Console& m_console;
};

} // namespace cli
