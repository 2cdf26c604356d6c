// SPDX-License-Identifier: MIT
#include "app/frmSE.h"
#include "cipher/Secret.h"
#include "fileio/Names.h"
#include "fileio/Temporary.h"
#include "protect/Site.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QTimer>

int main(int argc, char* argv[])
{
    // First of all: a crash from here on writes no core holding the password typed into the window.
    cipher::forbid_core_dumps();
    fileio::remove_temporaries_on_signals(); // ended by logout or kill: no hidden copy of a page is left
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmoor"));
    QApplication::setOrganizationName(QStringLiteral("Quillmoor")); // where QSettings keeps the choices
    QApplication::setApplicationVersion(protect::core_version());
    QGuiApplication::setDesktopFileName(QStringLiteral("quillmoor"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/app.svg")));
    app::frmSE window;
    window.show();

    // Pages given by a file manager's "Open with" or on the command line, read from argv as bytes
    // (after Qt took its own options): Qt's decoding would lose a name that is not UTF-8.
    QStringList pages;
    for (int i = 1; i < argc; ++i)
        pages << QDir::current().absoluteFilePath(fileio::decode_name(QByteArray(argv[i])));
    if (!pages.isEmpty())
        QTimer::singleShot(0, &window, [&window, pages] { window.openPages(pages); });
    return app.exec();
}
