// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace app {

// A program to start and its arguments, each one argument of its own: never a command line for a shell.
struct Launch
{
    QString program;
    QStringList arguments;
    QString source; // the desktop entry or the command it was found as, for messages and tests
};

// The web browser that shows a page or a web address. Not the desktop's opener for the file: this
// program's own entry claims HTML pages, and a page handed back to it would show its source in another
// window. In this order: the desktop's handler of https addresses (then of http ones), as xdg-mime names
// it and its desktop entry starts it, unless that entry runs this program; then sensible-browser; then
// x-www-browser. None when the system has no browser.
std::optional<Launch> web_browser_for(const QUrl& url);

// The pieces, apart for the tests.
// The desktop entry file of a desktop file id ("firefox-esr.desktop"), in the XDG data folders; "" if none.
QString desktop_entry_file(const QString& id);
// The entry's Exec line with the page or address filled in, as freedesktop.org's desktop entries define its
// field codes; none when the entry cannot start a program here, is hidden, runs in a terminal, or runs this
// program.
std::optional<Launch> launch_from_entry(const QString& entryFile, const QUrl& url);
// The words of an Exec value: quoting and escapes undone.
std::optional<QStringList> exec_words(const QString& exec);

} // namespace app
