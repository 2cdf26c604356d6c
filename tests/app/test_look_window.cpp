// SPDX-License-Identifier: MIT
// Controls with a text colour of their own look disabled like every other control:
// sampled from a rendered grab of the whole window, enabled and disabled.

#include "WindowFixture.h"
#include "app/frmAbout.h"

#include <QLabel>
#include <QStyle>
#include <QTemporaryDir>

#include <functional>
#include <map>

using namespace fixture;

namespace {

int distance(QRgb a, QRgb b)
{
    return qAbs(qRed(a) - qRed(b)) + qAbs(qGreen(a) - qGreen(b)) + qAbs(qBlue(a) - qBlue(b));
}

// The caption as rendered: its background (the commonest colour), its most intense ink
// (the pixel farthest from the background) and the columns that carry ink.
struct Caption
{
    QRgb background = 0;
    QRgb ink = 0;
    int firstColumn = -1;
    int lastColumn = -1;
    int reddish = 0; // ink pixels whose red stands clearly above green and blue
};

Caption readCaption(const QImage& image, const QRect& area)
{
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y) | 0xff000000u];
    Caption caption;
    int most = 0;
    for (const auto& [colour, count] : counts) {
        if (count > most) {
            most = count;
            caption.background = colour;
        }
    }
    int farthest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb pixel = image.pixel(x, y) | 0xff000000u;
            const int d = distance(pixel, caption.background);
            if (d < 60)
                continue;
            if (caption.firstColumn < 0 || x < caption.firstColumn)
                caption.firstColumn = x;
            caption.lastColumn = std::max(caption.lastColumn, x);
            if (qRed(pixel) - std::max(qGreen(pixel), qBlue(pixel)) > 40)
                ++caption.reddish;
            if (d > farthest) {
                farthest = d;
                caption.ink = pixel;
            }
        }
    }
    return caption;
}

QString describe(QRgb colour)
{
    return QStringLiteral("(%1, %2, %3)").arg(qRed(colour)).arg(qGreen(colour)).arg(qBlue(colour));
}

} // namespace

class TestLookWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ownColourOnlyWhileEnabled_data();
    void ownColourOnlyWhileEnabled();

private:
    QTemporaryDir m_dir;
};

void TestLookWindow::initTestCase()
{
    catchDesktop();
    QVERIFY(m_dir.isValid());
}

// Each row: the control, how the program enables and disables it, its own colour, and
// the part of it that holds the caption.
using Toggle = std::function<void(app::frmSE&, QWidget& control, bool enabled)>;
using CaptionArea = std::function<QRect(QWidget& control)>;
Q_DECLARE_METATYPE(Toggle)
Q_DECLARE_METATYPE(CaptionArea)

void TestLookWindow::ownColourOnlyWhileEnabled_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("inAbout");
    QTest::addColumn<Toggle>("toggle");
    QTest::addColumn<QColor>("own");
    QTest::addColumn<QColor>("disabled"); // invalid: the disabled text colour of the palette
    QTest::addColumn<CaptionArea>("captionArea");

    const QString page = m_dir.filePath(QStringLiteral("page.htm"));
    writeBytes(page, pageText(QStringLiteral("Colours")).toUtf8());

    // Select File disables the Save frame and enables Encrypt; Reset does the opposite.
    const Toggle selectOrReset = [page](app::frmSE& w, QWidget&, bool enabledAfterReset) {
        if (enabledAfterReset) {
            button(w, "cbReset")->click();
        } else {
            selectFile(w, page);
        }
    };
    const Toggle resetOrSelect = [selectOrReset](app::frmSE& w, QWidget& c, bool enabled) {
        selectOrReset(w, c, !enabled);
    };
    const Toggle direct = [](app::frmSE&, QWidget& control, bool enabled) { control.setEnabled(enabled); };

    const CaptionArea rightOfIndicator = [](QWidget& control) {
        const int indicator =
            control.style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, &control);
        return QRect(indicator + 2, 0, control.width() - indicator - 2, control.height());
    };
    const CaptionArea rightOfIcon = [](QWidget& control) {
        const QRect icon = static_cast<app::BuiButton&>(control).iconRect();
        return QRect(icon.right() + 3, 2, control.width() - icon.right() - 6, control.height() - 4);
    };
    const CaptionArea whole = [](QWidget& control) { return control.rect(); };

    QTest::newRow("optSaveO, Backup & Overwrite")
        << "optSaveO" << false << selectOrReset << QColor(255, 0, 0) << QColor() << rightOfIndicator;
    QTest::newRow("b_ui button Encrypt")
        << "Command1" << false << resetOrSelect << QColor(0, 0, 0) << QColor(128, 128, 128) << rightOfIcon;
    QTest::newRow("About web-site label")
        << "Label5" << true << direct << QColor(0, 0, 128) << QColor() << whole;
}

void TestLookWindow::ownColourOnlyWhileEnabled()
{
    QFETCH(QString, name);
    QFETCH(bool, inAbout);
    QFETCH(Toggle, toggle);
    QFETCH(QColor, own);
    QFETCH(QColor, disabled);
    QFETCH(CaptionArea, captionArea);

    forgetSettings();
    app::frmSE window;
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QWidget* root = &window;
    if (inAbout) {
        action(window, "about_hp")->trigger();
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* about = qobject_cast<app::frmAbout*>(top); about && about->isVisible())
                root = about;
        }
        QVERIFY(root != &window);
        QVERIFY(QTest::qWaitForWindowExposed(root));
    }
    auto* control = root->findChild<QWidget*>(name);
    QVERIFY(control);
    const QRect area = captionArea(*control).translated(control->mapTo(root, QPoint(0, 0)));

    const auto grabCaption = [&](bool enabled) {
        toggle(window, *control, enabled);
        return std::make_pair(control->isEnabled(), readCaption(root->grab().toImage(), area));
    };
    const auto [onEnabled, on] = grabCaption(true);
    const auto [offEnabled, off] = grabCaption(false);
    const auto [onAgainEnabled, onAgain] = grabCaption(true);
    QVERIFY(onEnabled && !offEnabled && onAgainEnabled);

    QVERIFY2(distance(on.ink, own.rgb()) <= 24,
             qPrintable(
                 QStringLiteral("enabled ink %1, own colour %2").arg(describe(on.ink), describe(own.rgb()))));
    const QColor expectedOff =
        disabled.isValid() ? disabled : control->palette().color(QPalette::Disabled, QPalette::WindowText);
    QVERIFY2(distance(off.ink, expectedOff.rgb()) <= 24,
             qPrintable(QStringLiteral("disabled ink %1, disabled text colour %2")
                            .arg(describe(off.ink), describe(expectedOff.rgb()))));
    QVERIFY2(distance(off.ink, own.rgb()) > 60, "disabled, the caption keeps its own colour");
    QCOMPARE(off.reddish, 0);
    QCOMPARE(onAgain.ink, on.ink);

    // The same glyphs in both states: a disabled caption keeps its weight and place.
    // (Anti-aliased edges of a paler ink may fall under the ink threshold: one column.)
    QVERIFY2(qAbs(off.firstColumn - on.firstColumn) <= 1 && qAbs(off.lastColumn - on.lastColumn) <= 1,
             qPrintable(QStringLiteral("ink columns %1-%2 enabled, %3-%4 disabled")
                            .arg(on.firstColumn)
                            .arg(on.lastColumn)
                            .arg(off.firstColumn)
                            .arg(off.lastColumn)));
    if (name == QLatin1String("optSaveO")) {
        QVERIFY(control->font().bold());
        QVERIFY(on.reddish > 0);
    }
}

QTEST_MAIN(TestLookWindow)
#include "test_look_window.moc"
