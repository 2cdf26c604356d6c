#include "cli/Terminal.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <io.h>
#include <stdio.h>
#include <windows.h>
#else
#include <csignal>
#include <iterator>
#include <termios.h>
#include <unistd.h>
#endif

namespace cli {

#ifdef Q_OS_WIN

bool stdinIsTerminal()
{
    return _isatty(_fileno(stdin)) != 0;
}

namespace {
DWORD s_savedMode = 0;
}

EchoOff::EchoOff()
{
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (GetConsoleMode(in, &s_savedMode) && SetConsoleMode(in, s_savedMode & ~ENABLE_ECHO_INPUT)) {
        m_active = true;
    }
}

EchoOff::~EchoOff()
{
    if (m_active) {
        SetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), s_savedMode);
    }
}

#else

bool stdinIsTerminal()
{
    return isatty(STDIN_FILENO) == 1;
}

namespace {

termios s_saved;
constexpr int s_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
struct sigaction s_previous[std::size(s_signals)];

// Only async-signal-safe calls: put the terminal back, then die of the same signal.
void restoreAndReraise(int signal)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &s_saved);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

} // namespace

EchoOff::EchoOff()
{
    if (tcgetattr(STDIN_FILENO, &s_saved) != 0) {
        return;
    }
    struct sigaction action = {};
    action.sa_handler = restoreAndReraise;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(s_signals); ++i) {
        sigaction(s_signals[i], &action, &s_previous[i]);
    }
    termios quiet = s_saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    m_active = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    if (!m_active) {
        for (std::size_t i = 0; i < std::size(s_signals); ++i) {
            sigaction(s_signals[i], &s_previous[i], nullptr);
        }
    }
}

EchoOff::~EchoOff()
{
    if (!m_active) {
        return;
    }
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &s_saved);
    for (std::size_t i = 0; i < std::size(s_signals); ++i) {
        sigaction(s_signals[i], &s_previous[i], nullptr);
    }
}

#endif

} // namespace cli
