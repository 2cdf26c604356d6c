// SPDX-License-Identifier: MIT
#include "app/BuiButton.h"

#include <QEnterEvent>
#include <QPainter>

#include <algorithm>

namespace app {

namespace {
constexpr int IconSize = 16;
constexpr int IconLeft = 5;
constexpr int IconGap = 3; // between the icon and the first character of the caption
constexpr int RightMargin = 4;
// Used only by sizeHint, above and below the taller of the icon and the text.
constexpr int VerticalMargin = 5;

const QColor CaptionColour(0, 0, 0);
const QColor DisabledCaptionColour(128, 128, 128);
} // namespace

BuiButton::BuiButton(const QString& caption, const QIcon& icon, QWidget* parent) : QAbstractButton(parent)
{
    // A fixed font, not the platform's default. The metrics used by sizeHint and captionRect come
    // from it.
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9.75);
    setFont(font);
    setText(caption);
    setIcon(icon);
    setIconSize(QSize(IconSize, IconSize));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
}

// The pressed border starts out as the hover border colour until this is called.
void BuiButton::setPressedBorder(const QColor& colour)
{
    m_pressedBorder = colour;
    update();
}

void BuiButton::setHoverBorder(const QColor& colour)
{
    m_hoverBorder = colour;
    update();
}

QRect BuiButton::iconRect() const
{
    // Centred vertically: a height of 26 puts the top at (26 - 16) / 2 = 5.
    return QRect(IconLeft, (height() - IconSize) / 2, IconSize, IconSize);
}

QRect BuiButton::captionRect() const
{
    // The caption is centred on the whole button, as the designer placed it (leading
    // spaces in a caption make room for the icon), but never runs under the icon.
    const int left = iconRect().right() + 1 + IconGap;
    // right never falls below left, so the caption's width is never negative.
    const int right = std::max(left, width() - RightMargin);
    const int wanted = fontMetrics().horizontalAdvance(text());
    // Example: width 100 gives left 24 (icon right 20, + 1 + 3) and right 96. A 40-pixel caption
    // centres at 30, within 24..56, so x is 30. An 80-pixel caption would centre at 10 and is
    // clamped to 24; its width of 72 then elides it.
    const int x = std::clamp((width() - wanted) / 2, left, std::max(left, right - wanted));
    return QRect(x, 0, right - x, height());
}

QSize BuiButton::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const int w = IconLeft + IconSize + IconGap + metrics.horizontalAdvance(text()) + RightMargin;
    // For example, text 16 pixels high gives max(16 + 10 - 2, 16 + 10) = 26.
    const int h = std::max(IconSize + 2 * VerticalMargin - 2, metrics.height() + 2 * VerticalMargin);
    return QSize(w, h);
}

QSize BuiButton::minimumSizeHint() const
{
    // Room for the icon and margins only; a narrower caption is elided when painted.
    return QSize(IconLeft + IconSize + RightMargin, IconSize + 4);
}

void BuiButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const bool enabled = isEnabled();
    // Pressed and hover looks apply only when enabled. Pressed wins over hover, and hover wins
    // over checked.
    const bool pressed = enabled && isDown();
    const bool hovered = enabled && m_hovered;

    QColor background = backgroundColour();
    QColor border = borderColour();
    if (pressed) {
        background = pressedBackgroundColour();
        border = m_pressedBorder;
    } else if (hovered) {
        background = hoverBackgroundColour();
        border = m_hoverBorder;
    } else if (isCheckable() && isChecked()) {
        // Checked changes only the background and keeps the normal border.
        background = checkedColour();
    }

    painter.fillRect(rect(), background);
    painter.setPen(border);
    painter.setBrush(Qt::NoBrush);
    // Shrunk by one pixel so the right and bottom edges of the 1-pixel outline fall inside the
    // widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));

    const QRect icon = iconRect();
    if (pressed || hovered)
        painter.fillRect(icon.adjusted(-1, -1, 1, 1), iconBackgroundColour());
    if (!this->icon().isNull()) {
        const QIcon::Mode mode = enabled ? QIcon::Normal : QIcon::Disabled;
        const QIcon::State state = isChecked() ? QIcon::On : QIcon::Off;
        this->icon().paint(&painter, icon, Qt::AlignCenter, mode, state);
    }

    const QRect caption = captionRect();
    painter.setPen(enabled ? CaptionColour : DisabledCaptionColour);
    // Elided to the caption's width. TextShowMnemonic underlines the character after '&' instead
    // of drawing the '&'.
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, caption.width());
    painter.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextShowMnemonic, shown);

    if (hasFocus()) {
        QPen dotted(CaptionColour, 0, Qt::DotLine);
        painter.setPen(dotted);
        // A dotted focus outline, inset 2 pixels from the border.
        painter.drawRect(rect().adjusted(2, 2, -3, -3));
    }
}

void BuiButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void BuiButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void BuiButton::changeEvent(QEvent* event)
{
    // Repainted because the border, background and caption colours all depend on the enabled
    // state.
    if (event->type() == QEvent::EnabledChange)
        update();
    QAbstractButton::changeEvent(event);
}

} // namespace app
