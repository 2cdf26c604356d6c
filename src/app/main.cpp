// SPDX-License-Identifier: MIT
#include "app/Arguments.h"
#include "app/frmSE.h"
#include "cipher/Secret.h"
#include "fileio/Names.h"
#include "fileio/Temporary.h"
#include "protect/Site.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QTimer>

#include <cstdio>

int main(int argc, char* argv[])
{
    // First of all: a crash from here on writes no core holding the password typed into the window.
    cipher::forbid_core_dumps();
    fileio::remove_temporaries_on_signals(); // ended by logout or kill: no hidden copy of a page is left

    // Read from argv as bytes: Qt's decoding would lose a name that is not UTF-8. --version and --help
    // need no window, nor a display.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << fileio::decode_name(QByteArray(argv[i]));
    const app::ProgramArguments asked = app::read_program_arguments(arguments);
    if (asked.kind != app::ProgramArguments::Window) {
        const bool wrong = asked.kind == app::ProgramArguments::UsageError;
        (void)std::fputs(qPrintable(wrong ? QStringLiteral("quillmoor: %1\n").arg(asked.text) : asked.text),
                         wrong ? stderr : stdout);
        return wrong ? 2 : 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmoor"));
    QApplication::setOrganizationName(QStringLiteral("Quillmoor")); // where QSettings keeps the choices
    QApplication::setApplicationVersion(protect::core_version());
    QGuiApplication::setDesktopFileName(QStringLiteral("quillmoor"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/app.svg")));
    app::frmSE window;
    window.setTemplatePath(asked.templatePath);
    window.show();

    // Pages (or a site's folder) given by a file manager's "Open with" or on the command line.
    const QStringList pages = asked.paths;
    if (!pages.isEmpty())
        QTimer::singleShot(0, &window, [&window, pages] { window.openPages(pages); });
    return app.exec();
}
