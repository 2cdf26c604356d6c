// SPDX-License-Identifier: MIT
#include "app/Dialogs.h"

#include "app/WebBrowser.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <optional>
#include <utility>

namespace app {

namespace {
// File-scope state shared by every caller: at most one queued answer, the boxes shown so far, at
// most one queued file name, the last file request and the open hook.
std::optional<QMessageBox::StandardButton> nextAnswer;
QList<MessageBox::Shown> shownBoxes;
std::optional<QString> nextFileName;
FileDialog::Request previousRequest;
Desktop::Hook openHook;
} // namespace

QMessageBox::StandardButton MessageBox::warning(QWidget* parent, const QString& caption, const QString& text)
{
    return ask(parent, QMessageBox::Warning, caption, text);
}

QMessageBox::StandardButton MessageBox::critical(QWidget* parent, const QString& caption, const QString& text)
{
    return ask(parent, QMessageBox::Critical, caption, text);
}

// NoButton clears a queued answer instead of queuing it.
void MessageBox::setNextAnswer(QMessageBox::StandardButton button)
{
    if (button == QMessageBox::NoButton) {
        nextAnswer.reset();
    } else {
        nextAnswer = button;
    }
}

// Returns the boxes recorded so far and empties the record.
QList<MessageBox::Shown> MessageBox::takeShown()
{
    return std::exchange(shownBoxes, {});
}

QMessageBox::StandardButton MessageBox::ask(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                            const QString& text)
{
    // Every box is recorded, even one answered from the queue.
    shownBoxes.append({icon, caption, text});
    if (nextAnswer) {
        // A queued answer is used once, then cleared.
        return *std::exchange(nextAnswer, std::nullopt);
    }
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    // Plain text, so any markup in the message is shown as typed.
    box.setTextFormat(Qt::PlainText);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString FileDialog::getOpenFileName(QWidget* parent, const QString& title, const QString& filter,
                                    QFileDialog::Options options, const QString& folder)
{
    // The request is recorded whether or not a queued name answers it.
    const Request request{false, title, folder, filter, options};
    QString name;
    if (takeNext(request, name)) {
        return name;
    }
    return QFileDialog::getOpenFileName(parent, title, folder, filter, nullptr, options);
}

QString FileDialog::getSaveFileName(QWidget* parent, const QString& title, const QString& proposed,
                                    const QString& filter, QFileDialog::Options options)
{
    const Request request{true, title, proposed, filter, options};
    QString name;
    if (takeNext(request, name)) {
        return name;
    }
    return QFileDialog::getSaveFileName(parent, title, proposed, filter, nullptr, options);
}

QString FileDialog::getExistingDirectory(QWidget* parent, const QString& title, const QString& proposed)
{
    // Recorded with ShowDirsOnly and no filter, matching the real call below.
    const Request request{false, title, proposed, {}, QFileDialog::ShowDirsOnly};
    QString name;
    if (takeNext(request, name)) {
        return name;
    }
    return QFileDialog::getExistingDirectory(parent, title, proposed, QFileDialog::ShowDirsOnly);
}

void FileDialog::setNextFileName(const QString& name)
{
    nextFileName = name;
}

FileDialog::Request FileDialog::lastRequest()
{
    return previousRequest;
}

// Records the request first, even when a real dialog follows. A queued name is used once. An empty
// queued name still counts, so the real dialog is skipped and the caller sees an empty, cancelled
// result.
bool FileDialog::takeNext(const Request& request, QString& name)
{
    previousRequest = request;
    if (!nextFileName) {
        return false;
    }
    name = *std::exchange(nextFileName, std::nullopt);
    return true;
}

QUrl Desktop::urlFor(const QString& pathOrAddress)
{
    // Strict parsing, and only http or https in any case counts as an address. Anything else, such
    // as "C:\site\a.html" whose scheme would read as "c", is treated as a path.
    const QUrl address(pathOrAddress, QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (address.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        return address;
    }
    // A relative path is made absolute against the current folder.
    return QUrl::fromLocalFile(QFileInfo(QDir::fromNativeSeparators(pathOrAddress)).absoluteFilePath());
}

namespace {

#if defined(Q_OS_UNIX) && !defined(Q_OS_DARWIN) && !defined(Q_OS_ANDROID)
// Starts a web browser on its own, with no standard channel shared with this program: the browser can
// run for hours, and had it inherited our output, whoever reads that output (a terminal pipeline, the
// launcher that started us) would wait for it long after this program has ended. Pages and addresses go
// to a browser, never to the desktop's opener, which may hand an HTML page back to this program.
bool startBrowser(const QUrl& url)
{
    const std::optional<Launch> browser = web_browser_for(url);
    // With no browser found, nothing is started and the caller reports NotStarted.
    if (!browser)
        return false;
    QProcess launcher;
    launcher.setProgram(browser->program);
    launcher.setArguments(browser->arguments);
    launcher.setStandardInputFile(QProcess::nullDevice());
    launcher.setStandardOutputFile(QProcess::nullDevice());
    launcher.setStandardErrorFile(QProcess::nullDevice());
    // True when the process started, not when the page has loaded.
    return launcher.startDetached();
}
#else
bool startBrowser(const QUrl& url)
{
    // Elsewhere the desktop's own opener handles pages and addresses.
    return QDesktopServices::openUrl(url);
}
#endif

} // namespace

Desktop::Result Desktop::open(const QString& pathOrAddress)
{
    // Addresses skip the existence check below; only local files are checked.
    const QUrl url = urlFor(pathOrAddress);
    // Opening a missing file would at best show the opener's own error, at worst nothing.
    if (url.isLocalFile() && !QFileInfo::exists(url.toLocalFile())) {
        return Result::FileMissing;
    }
    bool started = false;
    // A set hook replaces launching entirely, and its return decides Opened or NotStarted.
    if (openHook) {
        started = openHook(url);
    } else {
        started = startBrowser(url);
    }
    return started ? Result::Opened : Result::NotStarted;
}

void Desktop::setOpenHook(Hook hook)
{
    // An empty hook brings back the normal browser launch.
    openHook = std::move(hook);
}

} // namespace app
