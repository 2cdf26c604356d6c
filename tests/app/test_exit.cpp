// SPDX-License-Identifier: MIT
// File > Exit ends the program at once: the unload step does not run, so the last
// test page stays on disk. Its own program, since Exit ends the event loop for good.

#include "WindowFixture.h"

#include <QTemporaryDir>
#include <QTimer>

using namespace fixture;

class TestExit : public QObject
{
    Q_OBJECT

private slots:
    void exit_endsEventLoopAndKeepsTestPage();
};

void TestExit::exit_endsEventLoopAndKeepsTestPage()
{
    catchDesktop();
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("page.htm"));
    QVERIFY(writeBytes(page, pageText(QStringLiteral("Kept")).toUtf8()));
    const QString testPage = dir.filePath(QStringLiteral("tmp0812SE.htm"));

    forgetSettings();
    auto window = std::make_unique<app::frmSE>();
    window->show();
    selectFile(*window, page);
    encrypt(*window);
    button(*window, "cbTest")->click();
    QVERIFY(QFile::exists(testPage));

    QTimer::singleShot(0, window.get(), [&window] { action(*window, "fExit")->trigger(); });
    QCOMPARE(QCoreApplication::exec(), 0);

    // Windows closed while the program ends do not run the unload step either.
    window->close();
    window.reset();
    QVERIFY(QFile::exists(testPage));
}

QTEST_MAIN(TestExit)
#include "test_exit.moc"
