#include "app/frmSE.h"
#include "fileio/Temporary.h"
#include "protect/Site.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char* argv[])
{
    fileio::remove_temporaries_on_signals(); // ended by logout or kill: no hidden copy of a page is left
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quillmoor"));
    QApplication::setApplicationVersion(protect::core_version());
    QGuiApplication::setDesktopFileName(QStringLiteral("quillmoor"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/app.svg")));
    app::frmSE window;
    window.show();
    return app.exec();
}
