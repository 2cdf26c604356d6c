// SPDX-License-Identifier: MIT
#pragma once

#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace app {

// Every message box of the program goes through here, so a test can answer the
// next box instead of a user and read what it said.
class MessageBox
{
public:
    struct Shown
    {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QString caption;
        QString text;
    };

    static QMessageBox::StandardButton warning(QWidget* parent, const QString& caption, const QString& text);
    static QMessageBox::StandardButton critical(QWidget* parent, const QString& caption, const QString& text);

    // The next box is not shown; it gives this answer at once. NoButton withdraws it.
    static void setNextAnswer(QMessageBox::StandardButton button);
    // The boxes asked for since the last call, shown or answered.
    static QList<Shown> takeShown();

private:
    static QMessageBox::StandardButton ask(QWidget* parent, QMessageBox::Icon icon, const QString& caption,
                                           const QString& text);
};

// Every open and save dialog of the program goes through here.
class FileDialog
{
public:
    struct Request
    {
        bool save = false;
        QString title;
        QString proposed; // the folder or full path the dialog starts from
        QString filter;
        QFileDialog::Options options;
    };

    // Only an existing file can be chosen; Cancel gives an empty name. folder: where the dialog starts.
    static QString getOpenFileName(QWidget* parent, const QString& title, const QString& filter,
                                   QFileDialog::Options options = {}, const QString& folder = {});
    // Asks before an existing file is replaced; Cancel gives an empty name.
    static QString getSaveFileName(QWidget* parent, const QString& title, const QString& proposed,
                                   const QString& filter, QFileDialog::Options options = {});

    // Only an existing folder can be chosen; Cancel gives an empty name.
    static QString getExistingDirectory(QWidget* parent, const QString& title, const QString& proposed);

    // The next dialog is not shown; it returns this name ("" is a Cancel).
    static void setNextFileName(const QString& name);
    // What the last dialog was asked to show.
    static Request lastRequest();

private:
    static bool takeNext(const Request& request, QString& name);
};

// Opens a page or a web address in the web browser (web_browser_for), without waiting.
class Desktop
{
public:
    enum class Result {
        Opened,      // handed to the desktop; what the program then shows is its own affair
        FileMissing, // a local file that does not exist: nothing was started
        NotStarted,  // no web browser was found, or it could not be started
    };
    // Stands in for the desktop while set: true when the address was taken.
    using Hook = std::function<bool(const QUrl& url)>;

    static Result open(const QString& pathOrAddress);
    static QUrl urlFor(const QString& pathOrAddress);

    // While set, open() hands the address to the hook instead of the desktop.
    static void setOpenHook(Hook hook);
};

} // namespace app
