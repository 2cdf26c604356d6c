// SPDX-License-Identifier: MIT
#pragma once

#include "cli/Options.h"
#include "protect/SiteRun.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

class QIODevice;
class QTextStream;

namespace cli {

enum ExitStatus { Success = 0, SomeFailed = 1, UsageError = 2 };

// Where the command talks. Tests hand in buffers; the program hands in the standard streams.
struct Streams
{
    QIODevice* in = nullptr;
    QIODevice* out = nullptr;
    QIODevice* err = nullptr;
    bool inIsTerminal = false;  // the password is then read with echo turned off
    bool errIsTerminal = false; // a batch then shows its progress there
    bool outIsTerminal = false; // lines printed there clear the progress line first
    // How long a password file (a pipe) may take to give its line; tests shorten it.
    std::chrono::milliseconds passwordWait = std::chrono::seconds(60);
};

class Progress;

// The terminal side of a run, shared by the commands: the passwords read within bounds, what the run tells
// printed as it goes (progress, failures, warnings, -v's lines, share links) and its end.
class Console
{
public:
    explicit Console(const Streams& streams);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    static QString programName(); // "quillmoor-cli"

    // Every password given, in command-line order (one from the terminal or standard input when none is
    // named); none when they could not be read (said why).
    std::optional<QStringList> readPasswords(const Request& request);

    // What the run tells, printed for request.
    protect::RunEvents events(const Request& request);
    // The run's end printed; the exit status.
    int finish(const Request& request, const protect::RunReport& report);

    int usageError(const QString& message);
    void error(const QString& message);
    void warning(const QString& message);
    QTextStream& out() { return *m_out; }

private:
    std::optional<QString> readPassword(const PasswordSource& source);
    std::optional<QString> readTerminalPassword();
    std::optional<QString> readLine(); // none: refused, and said why
    void clearProgress();

    Streams m_streams;
    std::unique_ptr<QTextStream> m_out;
    std::unique_ptr<QTextStream> m_err;
    std::unique_ptr<Progress> m_progress;
};

// The run a request asks for.
protect::RunRequest run_request(const Request& request);

} // namespace cli
