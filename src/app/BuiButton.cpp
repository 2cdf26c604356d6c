#include "app/BuiButton.h"

namespace app {

BuiButton::BuiButton(const QString& caption, const QIcon& icon, QWidget* parent) : QAbstractButton(parent)
{
    setText(caption);
    setIcon(icon);
}

void BuiButton::setPressedBorder(const QColor&) {}
void BuiButton::setHoverBorder(const QColor&) {}

} // namespace app
