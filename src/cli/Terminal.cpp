// SPDX-License-Identifier: MIT
#include "cli/Terminal.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
#include <io.h>
#include <stdio.h>
#include <windows.h>
#else
#include <cerrno>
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

bool stdoutIsTerminal()
{
    return _isatty(_fileno(stdout)) != 0;
}

bool stderrIsTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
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

bool stdoutIsTerminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

bool stderrIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

namespace {

termios s_saved;
termios s_quiet;
constexpr int s_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
struct sigaction s_previous[std::size(s_signals)];
struct sigaction s_ours;

// Only async-signal-safe calls: put the terminal back, then die of the same signal. A handler
// has no one to report a failure to, hence the results cast away here and in suspend().
void restoreAndReraise(int signal)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &s_saved);
    (void)::signal(signal, SIG_DFL);
    (void)raise(signal);
}

// Ctrl-Z: the shell and whatever runs meanwhile get the terminal as it was; once resumed
// (fg), echo goes off again and the prompt is shown anew.
void suspend(int)
{
    const int saved = errno;
    tcsetattr(STDIN_FILENO, TCSANOW, &s_saved);
    (void)::signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    (void)raise(SIGTSTP); // stops here until SIGCONT
    sigaction(SIGTSTP, &s_ours, nullptr);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &s_quiet);
    static const char prompt[] = "\nPassword: ";
    [[maybe_unused]] const ssize_t shown = write(STDERR_FILENO, prompt, sizeof prompt - 1);
    errno = saved;
}

} // namespace

EchoOff::EchoOff()
{
    if (tcgetattr(STDIN_FILENO, &s_saved) != 0) {
        return;
    }
    s_quiet = s_saved;
    s_quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    for (std::size_t i = 0; i < std::size(s_signals); ++i) {
        struct sigaction action = {};
        action.sa_handler = s_signals[i] == SIGTSTP ? suspend : restoreAndReraise;
        sigemptyset(&action.sa_mask);
        if (s_signals[i] == SIGTSTP) {
            action.sa_flags = SA_RESTART; // the password read goes on after fg
            s_ours = action;
        }
        sigaction(s_signals[i], &action, &s_previous[i]);
    }
    m_active = tcsetattr(STDIN_FILENO, TCSAFLUSH, &s_quiet) == 0;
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
