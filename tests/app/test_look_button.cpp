// SPDX-License-Identifier: MIT
#include "app/BuiButton.h"

#include <QEnterEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

using app::BuiButton;

namespace {

// A plain square of one colour is easy to find again in the painted button.
QIcon solidIcon(const QColor& colour)
{
    // A 16 by 16 pixmap matches the icon size that drawsTheIconLeftOfTheCaption expects from
    // iconRect, so the icon's centre pixel can be compared with the fill colour.
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// The icon colour is kept apart from every state colour used below, so the pixel at the icon's
// centre tells the icon from the button behind it.
const QColor IconColour(0, 200, 0);

// Sending an enter event straight to the button sets its hover state without moving the real
// cursor or showing a window. The local, window and screen positions are all (5, 5), inside any
// button of the sizes used here.
void hover(BuiButton& button)
{
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(&button, &enter);
}

// Converting to RGB spec makes QCOMPARE against colours built from red, green and blue values
// compare like with like, whatever spec the image hands back.
QColor at(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y).toRgb();
}

// The columns where the caption has ink, away from the border and the icon.
QList<int> captionColumns(const QImage& image, const BuiButton& button, const QColor& background)
{
    QList<int> columns;
    // Column 0 and the last column hold the border, so they are never taken for ink.
    for (int x = 1; x < image.width() - 1; ++x) {
        // The icon rectangle grown by one pixel is tested at the icon's vertical centre, so this
        // is a test on x alone: every column the icon or its one-pixel margin spans is skipped
        // whole.
        if (button.iconRect().adjusted(-1, -1, 1, 1).contains(x, button.iconRect().center().y()))
            continue;
        // Rows 0 and 1 and the last two rows are left out, clearing the border and the row just
        // inside it.
        for (int y = 2; y < image.height() - 2; ++y) {
            // The comparison is exact, so any anti-aliased pixel that differs from the background
            // counts as ink.
            if (at(image, x, y) != background) {
                columns.append(x);
                // One inked pixel is enough; breaking keeps each column once, so the list comes
                // out in ascending order.
                break;
            }
        }
    }
    return columns;
}

} // namespace

class TestLookButton : public QObject
{
    Q_OBJECT
private slots:
    void paintsTheStateColours_data();
    void paintsTheStateColours();
    void drawsTheIconLeftOfTheCaption();
    void disabledGreysCaptionAndIconAndIgnoresHover();
    void clickEmitsClickedOnlyWhenEnabled();
    void keepsCaptionAsGivenAndSizesToIt();
    void showsKeyboardFocus();
};

// Each row gives a set-up applied to a fresh button, then the expected background, border and
// colour just outside the icon.
void TestLookButton::paintsTheStateColours_data()
{
    QTest::addColumn<std::function<void(BuiButton&)>>("setUp");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("border");
    QTest::addColumn<QColor>("iconBackground"); // invalid: the icon sits on the button's background

    const QColor normal(219, 216, 209), underMouse(182, 189, 210), pressed(133, 146, 181);
    const QColor checked(213, 215, 216), black(0, 0, 0), blue(0, 0, 192), navy(10, 36, 106);

    // At rest the border is black and the icon sits straight on the normal background.
    QTest::newRow("normal") << std::function<void(BuiButton&)>([](BuiButton&) {}) << normal << black
                            << QColor();
    // Hovering changes both the background and the border, and the icon's surround follows the
    // background.
    QTest::newRow("under the mouse") << std::function<void(BuiButton&)>([](BuiButton& b) { hover(b); })
                                     << underMouse << blue << underMouse;
    // Pressed, the body takes the pressed colour but the area around the icon keeps the hover
    // colour.
    QTest::newRow("pressed") << std::function<void(BuiButton&)>([](BuiButton& b) { b.setDown(true); })
                             << pressed << blue << underMouse;
    // Hovering and pressing together looks exactly like pressing alone: the pressed state wins.
    QTest::newRow("pressed under the mouse") << std::function<void(BuiButton&)>([](BuiButton& b) {
        hover(b);
        b.setDown(true);
    }) << pressed << blue << underMouse;
    // A checked button keeps the black border of the normal state and draws its icon on its own
    // background.
    QTest::newRow("checked") << std::function<void(BuiButton&)>([](BuiButton& b) {
        b.setCheckable(true);
        b.setChecked(true);
    }) << checked << black << QColor();
    // A border set with setPressedBorder replaces the blue one while the button is down.
    QTest::newRow("pressed border set by the window")
        << std::function<void(BuiButton&)>([navy](BuiButton& b) {
               b.setPressedBorder(navy);
               b.setDown(true);
           })
        << pressed << navy << underMouse;
    // The pressed border must not leak into the hover state, which stays blue.
    QTest::newRow("pressed border does not change hover")
        << std::function<void(BuiButton&)>([navy](BuiButton& b) {
               b.setPressedBorder(navy);
               hover(b);
           })
        << underMouse << blue << underMouse;
    // setHoverBorder is the hover counterpart: it replaces the blue border only while hovered.
    QTest::newRow("hover border set by the About box")
        << std::function<void(BuiButton&)>([navy](BuiButton& b) {
               b.setHoverBorder(navy);
               hover(b);
           })
        << underMouse << navy << underMouse;
}

void TestLookButton::paintsTheStateColours()
{
    QFETCH(std::function<void(BuiButton&)>, setUp);
    QFETCH(QColor, background);
    QFETCH(QColor, border);
    QFETCH(QColor, iconBackground);

    // At 81 by 25 the corners are at x 0 and 80, y 0 and 24, and x 40 is the middle of the top
    // edge.
    BuiButton button(QStringLiteral("Encrypt"), solidIcon(IconColour));
    button.resize(81, 25);
    // The state is set before grabbing so the grab paints it.
    setUp(button);
    const QImage image = button.grab().toImage();

    // The four corners and the middle of the top edge must all carry the border colour, so the
    // border runs the full edge, corners included.
    for (const QPoint corner : {QPoint(0, 0), QPoint(80, 0), QPoint(0, 24), QPoint(80, 24), QPoint(40, 0)})
        QCOMPARE(at(image, corner.x(), corner.y()), border);
    // (76, 12) is four pixels inside the right edge at mid-height, beyond the end of "Encrypt".
    QCOMPARE(at(image, 76, 12), background); // right of the caption
    QCOMPARE(at(image, 40, 1), background);  // above the caption

    const QRect icon = button.iconRect();
    QCOMPARE(at(image, icon.center().x(), icon.center().y()), IconColour);
    // The pixel diagonally outside the icon's top-left corner shows what the icon is drawn on.
    const QColor aroundIcon = at(image, icon.left() - 1, icon.top() - 1);
    // An invalid expected colour means the icon's surround is the plain background.
    QCOMPARE(aroundIcon, iconBackground.isValid() ? iconBackground : background);
}

void TestLookButton::drawsTheIconLeftOfTheCaption()
{
    BuiButton button(QStringLiteral("Encrypt"), solidIcon(IconColour));
    button.resize(81, 25);
    const QImage image = button.grab().toImage();

    const QRect icon = button.iconRect();
    // The icon is drawn at the pixmap's size, 16 by 16.
    QCOMPARE(icon.size(), QSize(16, 16));
    // The icon's left edge lies past the border column 0 and within the first ten pixels.
    QVERIFY(icon.left() > 0 && icon.left() < 10);
    // Vertically centred: (25 - 16) / 2 is 4 in integer arithmetic.
    QCOMPARE(icon.top(), (25 - 16) / 2);

    // The button is neither hovered nor pressed, so ink is measured against the normal background
    // colour.
    const QList<int> ink = captionColumns(image, button, QColor(219, 216, 209));
    QVERIFY2(!ink.isEmpty(), "the caption was not painted");
    // Columns beside the icon are skipped, so a caption starting left of the icon would show a
    // first ink column below icon.left() - 1 and fail here.
    QVERIFY2(ink.first() > icon.right() + 1, "the caption runs under the icon");
    QVERIFY(ink.last() < 80);
}

void TestLookButton::disabledGreysCaptionAndIconAndIgnoresHover()
{
    BuiButton button(QStringLiteral("Encrypt"), solidIcon(IconColour));
    button.resize(81, 25);
    // The enabled image is grabbed first to give the caption's darkness a baseline.
    const QImage enabled = button.grab().toImage();
    button.setEnabled(false);
    // Hovering after disabling checks that a disabled button keeps the normal background at (76,
    // 12).
    hover(button);
    const QImage disabled = button.grab().toImage();

    QCOMPARE(at(disabled, 76, 12), QColor(219, 216, 209));
    const QRect icon = button.iconRect();
    // The icon's centre must no longer be the pure icon colour once disabled.
    QVERIFY(at(disabled, icon.center().x(), icon.center().y()) != IconColour);

    // The darkest grey level over all caption-ink pixels; it stays 255 when no ink column is
    // found.
    const auto darkest = [&](const QImage& image) {
        int value = 255;
        for (int x : captionColumns(image, button, QColor(219, 216, 209)))
            for (int y = 2; y < image.height() - 2; ++y)
                value = std::min(value, qGray(image.pixel(x, y)));
        return value;
    };
    // Enabled, the caption is near black, a grey level of at most 40.
    QVERIFY(darkest(enabled) <= 40);
    QVERIFY2(darkest(disabled) >= 100, "a disabled caption must be grey, not black");
}

void TestLookButton::clickEmitsClickedOnlyWhenEnabled()
{
    BuiButton button(QStringLiteral(" Test"), solidIcon(IconColour));
    button.resize(81, 25);
    QSignalSpy clicked(&button, &QAbstractButton::clicked);

    // (40, 12) is the centre of the 81 by 25 button.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(40, 12));
    QCOMPARE(clicked.count(), 1);
    // The space key also clicks, raising the count to 2.
    QTest::keyClick(&button, Qt::Key_Space);
    QCOMPARE(clicked.count(), 2);

    button.setEnabled(false);
    // Disabled, a click emits nothing and the count stays at 2.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(40, 12));
    QCOMPARE(clicked.count(), 2);
}

void TestLookButton::keepsCaptionAsGivenAndSizesToIt()
{
    // The two leading spaces must survive into text(), not be trimmed.
    BuiButton button(QStringLiteral("  Close"), solidIcon(IconColour));
    QCOMPARE(button.text(), QStringLiteral("  Close"));
    QCOMPARE(button.font().family(), QStringLiteral("Arial"));
    QCOMPARE(button.font().pointSizeF(), 9.75);

    const QSize hint = button.sizeHint();
    // The hint must fit the 16-pixel icon and the caption's full advance, leading spaces included.
    QVERIFY(hint.width() >= 16 + button.fontMetrics().horizontalAdvance(button.text()));
    // The height fits whichever is taller, the icon or a text line.
    QVERIFY(hint.height() >= std::max(16, button.fontMetrics().height()));
}

void TestLookButton::showsKeyboardFocus()
{
    // The button needs a shown, active parent window before keyboard focus can be given to it and
    // taken away.
    QWidget window;
    auto* button = new BuiButton(QStringLiteral("Reset"), solidIcon(IconColour), &window);
    button->setGeometry(10, 10, 81, 25);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    // The window takes focus first, so the first grab shows no focus mark.
    window.setFocus();
    const QImage unfocused = button->grab().toImage();
    button->setFocus();
    QVERIFY(button->hasFocus());
    const QImage focused = button->grab().toImage();
    QVERIFY2(focused != unfocused, "keyboard focus must be visible");
    // The focus mark must leave the background right of the caption as it was.
    QCOMPARE(at(focused, 76, 12), QColor(219, 216, 209)); // the focus mark keeps clear of the caption
    // The black border at the left edge must stay untouched too.
    QCOMPARE(at(focused, 0, 12), QColor(0, 0, 0));        // and of the border
}

QTEST_MAIN(TestLookButton)
#include "test_look_button.moc"
