// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QIcon>

namespace app {

// The program's push button: a caption with a 16x16 icon to its left, painted in
// the product's own colours.
class BuiButton : public QAbstractButton
{
    Q_OBJECT
public:
    explicit BuiButton(const QString& caption, const QIcon& icon, QWidget* parent = nullptr);

    void setPressedBorder(const QColor& colour);
    void setHoverBorder(const QColor& colour);

    // The colours of the design, as the window's buttons use them unless told otherwise.
    static QColor borderColour() { return {0, 0, 0}; }
    static QColor hoverBorderColour() { return {0, 0, 192}; }
    static QColor backgroundColour() { return {219, 216, 209}; }
    static QColor hoverBackgroundColour() { return {182, 189, 210}; }
    static QColor pressedBackgroundColour() { return {133, 146, 181}; }
    static QColor iconBackgroundColour() { return {182, 189, 210}; }
    static QColor checkedColour() { return {213, 215, 216}; }

    // Where the icon sits, in widget coordinates (16x16, left of the caption).
    QRect iconRect() const;
    bool isHovered() const { return m_hovered; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QRect captionRect() const;

    QColor m_hoverBorder = hoverBorderColour();
    QColor m_pressedBorder = hoverBorderColour();
    bool m_hovered = false;
};

} // namespace app
