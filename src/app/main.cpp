#include "protect/Site.h"

#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Quillmoor core %1").arg(protect::core_version()));
    window.setWindowTitle(QStringLiteral("Quillmoor [4.2]"));
    window.resize(400, 120);
    window.show();
    return app.exec();
}
