// SPDX-License-Identifier: MIT
#pragma once

namespace cli {

// True when standard input is an interactive terminal.
bool stdinIsTerminal();
// True when standard output or standard error is an interactive terminal.
bool stdoutIsTerminal();
bool stderrIsTerminal();

// Turns off the echo of standard input while it lives. The terminal is restored
// when it ends, and also when the program is interrupted (Ctrl+C, hang-up,
// termination) or suspended (Ctrl+Z) while a password is being typed; after a
// suspension echo goes off again when the program is resumed.
class EchoOff
{
public:
    EchoOff();
    ~EchoOff();
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

    bool active() const { return m_active; }

private:
    bool m_active = false;
};

} // namespace cli
