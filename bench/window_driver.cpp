// SPDX-License-Identifier: MIT
// The real window on a real display, for whole-process timings and the screenshot (run
// it under xvfb-run through bench/window_timing.sh, not by ctest):
//
//   quillmoor_window_driver close PAGE   Select File, Encrypt and Test through the real
//                                        desktop opener, then Close. Prints the wall-clock
//                                        time at which the last window closed; the caller
//                                        takes the time at which the process has ended.
//   quillmoor_window_driver show PAGE    Select File on PAGE; prints the milliseconds from
//                                        the click to the first painted frame of txtIn.
//   quillmoor_window_driver encrypt PAGE Select File on PAGE, then Encrypt; prints the
//                                        milliseconds from the click to the window taking
//                                        input again (txtIn painted, no events pending).
//                                        Runs on the offscreen platform too.
//   quillmoor_window_driver shot PAGE PNG
//                                        Select File on PAGE and a password typed; saves
//                                        the window as the screen shows it, frame included.
//
// The dialogs are answered through the seam; everything else is the program as shipped.

#include "app/Dialogs.h"
#include "app/frmSE.h"
#include "protect/Site.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QIcon>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Tells when txtIn's viewport has been painted.
class PaintWatch : public QObject
{
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            painted = true;
        }
        return QObject::eventFilter(watched, event);
    }
};

void stamp(const char* what)
{
    std::fprintf(stderr, "%s %.3f\n", what, QDateTime::currentMSecsSinceEpoch() / 1000.0);
}

template<typename T> T* child(QWidget& window, const char* name)
{
    return window.findChild<T*>(QString::fromLatin1(name));
}

void waitUntilPainted(PaintWatch& watch)
{
    while (!watch.painted) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // The paint event has been delivered; let the frame reach the screen.
    QCoreApplication::processEvents();
}

} // namespace

int main(int argc, char* argv[])
{
    const QByteArray mode = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (!(argc == 3 && (mode == "close" || mode == "show" || mode == "encrypt")) &&
        !(argc == 4 && mode == "shot")) {
        std::fprintf(stderr, "usage: %s close|show|encrypt PAGE, or shot PAGE PNG\n", argv[0]);
        return 2;
    }
    const bool closing = mode == "close";
    const QString page = QString::fromLocal8Bit(argv[2]);

    std::atexit([] { stamp("exit-handlers"); });
    // The window keeps its choices between runs; the driver's are never the user's.
    QStandardPaths::setTestModeEnabled(true);
    // As main.cpp sets it up.
    auto application = std::make_unique<QApplication>(argc, argv);
    QApplication& app = *application;
    QApplication::setApplicationName(QStringLiteral("Quillmoor"));
    QApplication::setApplicationVersion(protect::core_version());
    QGuiApplication::setDesktopFileName(QStringLiteral("quillmoor"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/app.svg")));
    QObject::connect(&app, &QGuiApplication::lastWindowClosed, [] { stamp("last-window-closed"); });

    int status = 0;
    {
        app::frmSE window;
        window.show();
        auto* txtIn = child<QPlainTextEdit>(window, "txtIn");
        PaintWatch watch;
        txtIn->viewport()->installEventFilter(&watch);
        waitUntilPainted(watch);

        watch.painted = false;
        QElapsedTimer shown;
        shown.start();
        app::FileDialog::setNextFileName(page);
        child<QAbstractButton>(window, "cbSelIn")->click();
        waitUntilPainted(watch);
        const qint64 showMs = shown.elapsed();
        if (mode == "shot") {
            auto* password = child<QLineEdit>(window, "txtPazz");
            password->setFocus();
            password->setText(QStringLiteral("Marmot42x"));
            // Let the window manager draw the frame, then take what the screen shows.
            QElapsedTimer settle;
            settle.start();
            while (settle.elapsed() < 800) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            }
            const QRect frame = window.frameGeometry();
            const QPixmap shot =
                window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
            return shot.save(QString::fromLocal8Bit(argv[3])) ? 0 : 1;
        }
        if (mode == "encrypt") {
            child<QLineEdit>(window, "txtPazz")->setText(QStringLiteral("Marmot42x"));
            QCoreApplication::processEvents();
            watch.painted = false;
            QElapsedTimer encrypting;
            encrypting.start();
            child<QAbstractButton>(window, "Command1")->click();
            const qint64 clickMs = encrypting.elapsed();
            waitUntilPainted(watch);
            // Whatever the click left queued (layout, updates) runs before the next input.
            while (QCoreApplication::instance()->thread()->eventDispatcher()->processEvents(
                QEventLoop::AllEvents)) {
            }
            std::printf("encrypt-to-input-ms %lld click-ms %lld chars %lld\n",
                        static_cast<long long>(encrypting.elapsed()), static_cast<long long>(clickMs),
                        static_cast<long long>(txtIn->document()->characterCount()));
            return 0;
        }
        if (!closing) {
            std::printf("select-to-shown-ms %lld chars %lld\n", static_cast<long long>(showMs),
                        static_cast<long long>(txtIn->document()->characterCount()));
            return 0;
        }

        child<QLineEdit>(window, "txtPazz")->setText(QStringLiteral("Marmot42x"));
        child<QAbstractButton>(window, "Command1")->click();
        child<QAbstractButton>(window, "cbTest")->click();
        // Close as a user would, a moment after the browser was asked to open the page.
        QTimer::singleShot(1500, &window, [&window] {
            stamp("close-clicked");
            child<QAbstractButton>(window, "cbCancelPass")->click();
        });
        status = QApplication::exec();
        stamp("event-loop-left");
    }
    stamp("window-destroyed");
    application.reset();
    stamp("application-destroyed");
    return status;
}
