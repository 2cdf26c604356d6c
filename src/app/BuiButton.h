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
};

} // namespace app
