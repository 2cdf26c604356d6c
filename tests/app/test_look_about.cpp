// SPDX-License-Identifier: MIT
#include "app/BuiButton.h"
#include "app/CursorFile.h"
#include "app/frmAbout.h"
#include "protect/Site.h"

#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using app::frmAbout;

namespace {

const QString CommittedCursor = QStringLiteral(QUILLMOOR_SOURCE_DIR "/resources/hand.cur");

// Empty when the file cannot be read, which would leave the damaged-file rows derived from it
// empty too.
QByteArray committedCursorBytes()
{
    QFile file(CommittedCursor);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Sent straight to the widget, with no button held, so the box's cursor logic runs without a real
// pointer.
void moveOver(QWidget* widget, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, at, widget->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &move);
}

// Twips are 1/1440 inch: at 96 dpi, 5385 twips is 5385 × 96 / 1440 = 359 pixels, and 2160 twips is
// 144.
int twips(const QWidget& widget, int value)
{
    return qRound(value * widget.logicalDpiX() / 1440.0);
}

// Collects every address the box asks to open, so clicks are checked without starting a browser.
struct Opened
{
    QStringList addresses;
    frmAbout::Opener opener()
    {
        return [this](const QString& address) { addresses.append(address); };
    }
};

} // namespace

class TestLookAbout : public QObject
{
    Q_OBJECT
private slots:
    void showsTheDesignedBox();
    void placesControlsInTwips_data();
    void placesControlsInTwips();
    void labelsHaveTheirFontsAndColours();
    void siteLabelClickOpensTheUpdateCheckAddress();
    void pressOnLabelReleasedElsewhereOpensNothing();
    void handCursorOverSiteLabelDefaultOverBackground();
    void handCursorFromProgramFolderByDefault();
    void unusableCursorFileFallsBackSilently_data();
    void unusableCursorFileFallsBackSilently();
    void closeButtonAndEscapeCloseTheBox_data();
    void closeButtonAndEscapeCloseTheBox();
    void committedCursorReadsWithItsHotspot();
    void keepsTheProgramRunningAfterTheMainWindowCloses(); // last: it ends the event loop
};

void TestLookAbout::showsTheDesignedBox()
{
    // Made on the heap because it deletes itself on close; the guard would go null once it is
    // deleted.
    auto* about = new frmAbout({});
    QPointer<frmAbout> guard(about);
    about->show();
    QVERIFY(QTest::qWaitForWindowExposed(about));

    QCOMPARE(about->windowTitle(), QStringLiteral("About"));
    QVERIFY(!about->windowIcon().isNull());
    const Qt::WindowFlags flags = about->windowFlags();
    // A tool window, kept out of the taskbar.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool); // kept out of the taskbar
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(about->testAttribute(Qt::WA_DeleteOnClose));
    // 5385 by 2160 twips, and min equal to max, so it cannot be resized.
    QCOMPARE(about->size(), QSize(twips(*about, 5385), twips(*about, 2160)));
    QCOMPARE(about->minimumSize(), about->maximumSize());

    const QRect screen = about->screen()->availableGeometry();
    // Centred on the available screen area within one pixel, allowing for odd sizes.
    QVERIFY(qAbs(about->geometry().center().x() - screen.center().x()) <= 1);
    QVERIFY(qAbs(about->geometry().center().y() - screen.center().y()) <= 1);
    about->close();
}

void TestLookAbout::placesControlsInTwips_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place"); // twips: left, top, width, height

    QTest::newRow("Label1") << "Label1" << QRect(1200, 240, 3135, 255);
    QTest::newRow("Label3") << "Label3" << QRect(1440, 720, 2295, 255);
    QTest::newRow("Label5") << "Label5" << QRect(1440, 1200, 2655, 255);
    QTest::newRow("Command1") << "Command1" << QRect(1680, 1680, 1815, 375);
}

void TestLookAbout::placesControlsInTwips()
{
    QFETCH(QString, name);
    QFETCH(QRect, place);
    frmAbout about({});
    auto* control = about.findChild<QWidget*>(name);
    QVERIFY(control);
    // Each edge is converted on its own, so rounding matches the box's own per-value conversion.
    const QRect expected(twips(about, place.x()), twips(about, place.y()), twips(about, place.width()),
                         twips(about, place.height()));
    QCOMPARE(control->geometry(), expected);
}

void TestLookAbout::labelsHaveTheirFontsAndColours()
{
    frmAbout about({});
    auto* name = about.findChild<QLabel*>(QStringLiteral("Label1"));
    auto* version = about.findChild<QLabel*>(QStringLiteral("Label3"));
    auto* site = about.findChild<QLabel*>(QStringLiteral("Label5"));
    auto* close = about.findChild<app::BuiButton*>(QStringLiteral("Command1"));
    QVERIFY(name && version && site && close);

    QCOMPARE(name->text(), QStringLiteral("Quillmoor"));
    QCOMPARE(version->text(), QStringLiteral("Version 4.2"));
    QCOMPARE(site->text(), protect::site_host());
    QVERIFY(!site->text().isEmpty());
    QCOMPARE(site->toolTip(), QStringLiteral("Check for updates"));
    // The site label is navy; all three labels are bold 8.25-point Verdana.
    QCOMPARE(site->palette().color(QPalette::WindowText), QColor(0, 0, 128));
    for (const QLabel* label : {name, version, site}) {
        QCOMPARE(label->font().family(), QStringLiteral("Verdana"));
        QCOMPARE(label->font().pointSizeF(), 8.25);
        QVERIFY(label->font().bold());
    }

    QCOMPARE(close->text(), QStringLiteral("     Close"));
    QVERIFY(!close->icon().isNull());
    // Its border is navy under the mouse as well as while pressed.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(close, &enter);
    QCOMPARE(close->grab().toImage().pixelColor(0, 0), QColor(10, 36, 106));
    close->setDown(true);
    QCOMPARE(close->grab().toImage().pixelColor(0, 0), QColor(10, 36, 106));
}

void TestLookAbout::siteLabelClickOpensTheUpdateCheckAddress()
{
    Opened opened;
    frmAbout about(opened.opener());
    auto* site = about.findChild<QLabel*>(QStringLiteral("Label5"));
    QTest::mouseClick(site, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(opened.addresses, QStringList{protect::update_check_address()});
    // The click opens exactly the address update_check_address gives, which ends with this
    // update-check path and query.
    QVERIFY(opened.addresses.first().endsWith(QStringLiteral("update/up_check.php?cver=420")));

    // A right click opens nothing more.
    QTest::mouseClick(site, Qt::RightButton, {}, QPoint(5, 5));
    QCOMPARE(opened.addresses.size(), 1);
}

void TestLookAbout::pressOnLabelReleasedElsewhereOpensNothing()
{
    Opened opened;
    frmAbout about(opened.opener());
    auto* site = about.findChild<QLabel*>(QStringLiteral("Label5"));
    QTest::mousePress(site, Qt::LeftButton, {}, QPoint(5, 5));
    // The release lands 30 pixels below the label, so the press is not a click and nothing opens.
    QTest::mouseRelease(site, Qt::LeftButton, {}, QPoint(5, site->height() + 30));
    QVERIFY(opened.addresses.isEmpty());
}

void TestLookAbout::handCursorOverSiteLabelDefaultOverBackground()
{
    frmAbout about({});
    about.setHandCursorFile(CommittedCursor);
    auto* site = about.findChild<QLabel*>(QStringLiteral("Label5"));

    moveOver(site, QPoint(5, 5));
    // The hand is set on the box itself, not the label, which inherits it; hotspot (5, 0) comes
    // from the cursor file.
    QCOMPARE(about.cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(about.cursor().hotSpot(), QPoint(5, 0));
    QCOMPARE(site->cursor().shape(), Qt::BitmapCursor); // the box's pointer, shown over the label too

    // Over the background the arrow returns, and back over the label the hand again.
    moveOver(&about, QPoint(2, 2));
    QCOMPARE(about.cursor().shape(), Qt::ArrowCursor);

    moveOver(site, QPoint(8, 4));
    QCOMPARE(about.cursor().shape(), Qt::BitmapCursor);
}

void TestLookAbout::handCursorFromProgramFolderByDefault()
{
    // The build puts hand.cur beside the programs, this test among them.
    frmAbout about({});
    // With no cursor file set, the box reads hand.cur from the program's folder.
    moveOver(about.findChild<QLabel*>(QStringLiteral("Label5")), QPoint(5, 5));
    QCOMPARE(about.cursor().shape(), Qt::BitmapCursor);
    QCOMPARE(about.cursor().hotSpot(), QPoint(5, 0));
}

void TestLookAbout::unusableCursorFileFallsBackSilently_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file at all

    const QByteArray good = committedCursorBytes();
    QByteArray iconType = good;
    // In the .cur header the 16-bit type at offset 2 is 2 for a cursor; 1 marks an icon.
    qToLittleEndian<quint16>(1, iconType.data() + 2);
    QByteArray hotspotOutside = good;
    // Offset 10 is the first entry's hotspot x (6-byte header plus 4); 40 lies outside the
    // 32-pixel-wide image.
    qToLittleEndian<quint16>(40, hotspotOutside.data() + 6 + 4);
    QByteArray badImage = good;
    // Bytes 22 to 61 are the first image's 40-byte bitmap header, filled with 0xff.
    badImage.replace(22, 40, QByteArray(40, '\xff'));

    // A null array means no file is written; the "empty" row writes a zero-length file.
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("empty") << QByteArray("");
    QTest::newRow("text") << QByteArray("<html>not a cursor</html>");
    QTest::newRow("icon, not cursor") << iconType;
    QTest::newRow("truncated") << good.left(200);
    QTest::newRow("hotspot outside") << hotspotOutside;
    QTest::newRow("broken image header") << badImage;
}

void TestLookAbout::unusableCursorFileFallsBackSilently()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hand.cur"));
    if (!content.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }

    // The reader's error starts with the file's path.
    QVERIFY(!app::read_cursor_file(path).ok());
    QVERIFY(app::read_cursor_file(path).error.startsWith(path));

    frmAbout about({});
    about.setHandCursorFile(path);
    const int windowsBefore = QApplication::topLevelWidgets().size();
    moveOver(about.findChild<QLabel*>(QStringLiteral("Label5")), QPoint(5, 5));
    // An unusable file falls back to Qt's own pointing hand and opens no window.
    QCOMPARE(about.cursor().shape(), Qt::PointingHandCursor);
    QCOMPARE(QApplication::topLevelWidgets().size(), windowsBefore); // no message of any kind
}

void TestLookAbout::closeButtonAndEscapeCloseTheBox_data()
{
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("Close button") << false;
    QTest::newRow("Escape key") << true;
}

void TestLookAbout::closeButtonAndEscapeCloseTheBox()
{
    QFETCH(bool, byEscape);
    QPointer<frmAbout> about = new frmAbout({});
    about->show();
    // Waited for until active, so the Escape key reaches the box.
    QVERIFY(QTest::qWaitForWindowActive(about));
    if (byEscape)
        QTest::keyClick(about, Qt::Key_Escape);
    else
        QTest::mouseClick(about->findChild<app::BuiButton*>(QStringLiteral("Command1")), Qt::LeftButton);
    // Deleted on close, and the deletion happens in the event loop, so the guard is polled until
    // it turns null.
    QTRY_VERIFY(about.isNull()); // closed and deleted
}

void TestLookAbout::committedCursorReadsWithItsHotspot()
{
    const app::CursorFile cursor = app::read_cursor_file(CommittedCursor);
    QVERIFY2(cursor.ok(), qPrintable(cursor.error));
    // 32 by 32 with its hotspot at (5, 0).
    QCOMPARE(cursor.image.size(), QSize(32, 32));
    QCOMPARE(cursor.hotspot, QPoint(5, 0));
    // The fingertip is drawn, the corners show through, the hand is filled white.
    QCOMPARE(qAlpha(cursor.image.pixel(5, 0)), 255);
    QCOMPARE(qAlpha(cursor.image.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(cursor.image.pixel(31, 31)), 0);
    // ORing in full alpha compares only the colour, which must be white.
    QCOMPARE(cursor.image.pixel(8, 14) | 0xff000000u, 0xffffffffu);
}

void TestLookAbout::keepsTheProgramRunningAfterTheMainWindowCloses()
{
    // The program's own rule decides: quit when the last window that counts has closed.
    auto* main = new QWidget;
    // Deleted when closed at 50 ms, while the About box stays open until 200 ms.
    main->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<frmAbout> about = new frmAbout({});
    main->show();
    about->show();

    bool aboutOpenAfterMainClosed = false;
    QTimer::singleShot(50, main, &QWidget::close);
    QTimer::singleShot(200, about, [&] {
        // The About box is still open after the main window closed; had the program quit, this
        // timer would not have fired.
        aboutOpenAfterMainClosed = about && about->isVisible();
        about->close();
    });
    QTimer watchdog;
    watchdog.setSingleShot(true);
    // After 10 seconds, ends the loop with status 1 so a program that never quits fails instead of
    // hanging.
    connect(&watchdog, &QTimer::timeout, qApp, [] { QCoreApplication::exit(1); });
    watchdog.start(10000);

    const int status = QCoreApplication::exec();
    QVERIFY(aboutOpenAfterMainClosed);
    QCOMPARE(status, 0); // ended by closing the About box, not by the watchdog
}

QTEST_MAIN(TestLookAbout)
#include "test_look_about.moc"
