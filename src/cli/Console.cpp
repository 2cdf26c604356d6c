// SPDX-License-Identifier: MIT
#include "cli/Console.h"

#include "cli/PasswordInput.h"
#include "cli/Progress.h"
#include "cli/Terminal.h"
#include "fileio/Names.h"

#include <QFileDevice>
#include <QIODevice>
#include <QTextStream>

namespace cli {

// The text streams wrap out and err. The raw devices stay in m_streams for reading lines and for
// writing page bytes unchanged.
Console::Console(const Streams& streams)
    : m_streams(streams), m_out(std::make_unique<QTextStream>(streams.out)),
      m_err(std::make_unique<QTextStream>(streams.err))
{}

Console::~Console() = default;

QString Console::programName()
{
    return QStringLiteral("quillmoor-cli");
}

std::optional<QStringList> Console::readPasswords(const Request& request)
{
    // With no password source named, exactly one password is read, from the terminal prompt or
    // from a standard input line.
    if (request.passwords.isEmpty()) {
        const std::optional<QString> typed = readTerminalPassword();
        return typed ? std::optional<QStringList>(QStringList{*typed}) : std::nullopt;
    }
    QStringList passwords;
    for (const PasswordSource& source : request.passwords) {
        const std::optional<QString> password = readPassword(source);
        // The first source that fails ends the whole read and discards the passwords already read;
        // readPassword has already printed why.
        if (!password)
            return std::nullopt;
        passwords << *password;
    }
    return passwords;
}

std::optional<QString> Console::readPassword(const PasswordSource& source)
{
    // Pipes count too: --password-file=<(pass show site) hands the secret over without a file.
    const PasswordInput read = source.kind == PasswordSource::File
                                   ? read_password_file(source.name, m_streams.passwordWait)
                                   : read_password_env(source.name);
    // The error is printed here, so callers only pass the empty optional on.
    if (!read.password)
        error(read.error);
    return read.password;
}

std::optional<QString> Console::readTerminalPassword()
{
    // Without a terminal there is no prompt: the first line of standard input is the password.
    if (m_streams.inIsTerminal) {
        // Echo goes off before the prompt shows, so nothing typed after the prompt is echoed.
        const EchoOff echoOff;
        *m_err << "Password: ";
        m_err->flush();
        const std::optional<QString> password = readLine();
        *m_err << '\n';
        m_err->flush();
        return password;
    }
    return readLine();
}

std::optional<QString> Console::readLine()
{
    // Having no input device at all gives an empty password, not a failure.
    if (!m_streams.in)
        return QString();
    // Bounded like a password file: standard input from /dev/zero must not fill the memory.
    const QByteArray line = m_streams.in->readLine(kMaxPasswordBytes + 2);
    if (line.size() > kMaxPasswordBytes) {
        error(QStringLiteral("standard input: no line end within its first %1 bytes, too many for a password")
                  .arg(kMaxPasswordBytes));
        return std::nullopt;
    }
    return first_password_line(line);
}

void Console::clearProgress()
{
    // m_progress exists only after pagesStarted or filesStarted has fired.
    if (m_progress)
        m_progress->clear();
}

protect::RunEvents Console::events(const Request& request)
{
    protect::RunEvents events;
    // Errors and warnings first clear the progress line, so a message never starts in the middle
    // of it.
    events.error = [this](const QString& text) {
        clearProgress();
        error(text);
    };
    events.warning = [this](const QString& text) {
        clearProgress();
        warning(text);
    };
    // passedOver and removed are set only with -v; otherwise they stay as a default RunEvents has
    // them.
    if (request.verbose) {
        events.passedOver = [this](const QString& note) {
            *m_out << fileio::shown(note) << ", skipped\n";
            m_out->flush();
        };
        events.removed = [this](const QString& path) {
            *m_out << fileio::shown(path) << " removed (stale)\n";
            m_out->flush();
        };
    }
    // The Progress is made even when nothing is drawn (stderr not a terminal, or --quiet), so
    // later calls need no branch.
    const bool showProgress = m_streams.errIsTerminal && !request.quiet;
    // Each start replaces the previous Progress, so a run that copies files after its pages counts
    // the files afresh under the "files" label.
    events.pagesStarted = [this, showProgress](qsizetype pages) {
        m_progress = std::make_unique<Progress>(*m_err, pages, showProgress);
    };
    events.filesStarted = [this, showProgress](qsizetype files) {
        m_progress = std::make_unique<Progress>(*m_err, files, showProgress, QStringLiteral("files"));
    };
    events.pageDone = [this, verbose = request.verbose](const protect::BatchPage& page, const QString& link) {
        // A stopped page prints nothing and does not advance the count.
        if (page.stopped)
            return;
        // The progress line shares the terminal with what is said about the page.
        if (!page.ok || !page.warnings.isEmpty() || (verbose && m_streams.outIsTerminal))
            clearProgress();
        // A failed page is printed whether or not -v is given.
        if (!page.ok) {
            error(page.error); // names its page, also when the reason is about another path
        } else if (verbose) {
            if (page.skipped)
                *m_out << fileio::shown(page.note) << ", skipped\n";
            else
                *m_out << fileio::shown(page.path) << " -> " << fileio::shown(page.out_path)
                       << (page.unchanged ? " (unchanged)\n" : "\n");
            m_out->flush();
        }
        for (const QString& text : page.warnings)
            warning(text);
        // A link goes to standard output; the progress is cleared only when that is a terminal,
        // where the two could share the screen.
        if (!link.isEmpty()) {
            if (m_streams.outIsTerminal)
                clearProgress();
            *m_out << link << '\n';
            m_out->flush();
        }
        // The count advances for failed pages too, so it reaches the total.
        if (m_progress)
            m_progress->pageDone();
    };
    events.fileDone = [this, verbose = request.verbose](const protect::CopiedFile& file) {
        if (file.stopped)
            return;
        // A file copied as a link prints its target text and is left out of the count. With -v, an
        // unchanged file prints nothing.
        const bool link = !file.link_text.isEmpty();
        if (!file.ok) {
            clearProgress();
            error(file.error);
        } else if (verbose && !file.unchanged) {
            if (m_streams.outIsTerminal)
                clearProgress();
            if (link) {
                *m_out << file.path << " -> " << file.out_path << " (a link to " << file.link_text << ")\n";
            } else {
                // For example, a file sealed into the mirror prints "a -> b (sealed)", and one
                // that is neither sealed nor opened prints "(copied)".
                const char* way = file.way == protect::FileWay::Sealed   ? " (sealed)\n"
                                  : file.way == protect::FileWay::Opened ? " (decrypted)\n"
                                                                         : " (copied)\n";
                *m_out << fileio::shown(file.path) << " -> " << fileio::shown(file.out_path) << way;
            }
            m_out->flush();
        }
        if (m_progress && !link)
            m_progress->pageDone();
    };
    return events;
}

int Console::finish(const Request& request, const protect::RunReport& report)
{
    // The progress is cleared and dropped before the end is printed, so the summary starts on a
    // clean line.
    clearProgress();
    m_progress.reset();
    switch (report.end) {
    case protect::RunReport::End::UsageError:
        *m_err << QStringLiteral("Try '%1 --help' for more information.\n").arg(programName());
        m_err->flush();
        return UsageError;
    case protect::RunReport::End::Failed:
    // Failed and stopped runs both exit 1, and the summary, when there is one, is printed as an
    // error.
    case protect::RunReport::End::Stopped:
        if (!report.summary.isEmpty())
            error(report.summary);
        return SomeFailed;
    case protect::RunReport::End::Done:
        break;
    }
    // With "-o -" the page bytes go straight to the device, bypassing the text stream, so no
    // re-encoding takes place. Nothing else is written to standard output, so it holds only the
    // page.
    if (request.toOutput && request.output == QLatin1String("-")) {
        // The same bytes a written page file holds.
        bool written = m_streams.out->write(report.pageBytes) == report.pageBytes.size();
        // A file device buffers, so a failed flush counts as a failed write; either failure exits
        // 1.
        if (auto* file = qobject_cast<QFileDevice*>(m_streams.out))
            written = file->flush() && written;
        if (!written) {
            error(QStringLiteral("cannot write to standard output: %1").arg(m_streams.out->errorString()));
            return SomeFailed;
        }
        return Success;
    }
    // --quiet hides the summary but not the share link.
    if (!request.quiet && !report.summary.isEmpty()) {
        *m_out << report.summary << '\n';
        m_out->flush();
    }
    if (!report.shareLink.isEmpty()) {
        *m_out << report.shareLink << '\n';
        m_out->flush();
    }
    return Success;
}

int Console::usageError(const QString& message)
{
    error(message);
    *m_err << QStringLiteral("Try '%1 --help' for more information.\n").arg(programName());
    m_err->flush();
    return UsageError;
}

void Console::error(const QString& message)
{
    *m_err << programName() << ": " << fileio::shown_text(message) << '\n';
    m_err->flush();
}

void Console::warning(const QString& message)
{
    *m_err << programName() << ": warning: " << fileio::shown_text(message) << '\n';
    m_err->flush();
}

// A plain field-by-field copy; a field added to both structs needs a line here, or the run
// silently gets its default.
protect::RunRequest run_request(const Request& request)
{
    protect::RunRequest run;
    run.inputs = request.inputs;
    run.recursive = request.recursive;
    run.mode = request.mode;
    run.directory = request.directory;
    run.pagesOnly = request.pagesOnly;
    run.copyLinks = request.copyLinks;
    run.deleteStale = request.deleteStale;
    run.output = request.output;
    run.toOutput = request.toOutput;
    run.decrypt = request.decrypt;
    run.format = request.format;
    run.options = request.options;
    run.templatePath = request.templatePath;
    run.publicGlobs = request.publicGlobs;
    run.shareUrl = request.shareUrl;
    run.sync = request.sync;
    run.jobs = request.jobs;
    return run;
}

} // namespace cli
