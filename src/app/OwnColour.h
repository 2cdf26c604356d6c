// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QPalette>

namespace app {

// A control's own text colour, kept only while it is enabled: disabled, it shows the
// disabled text colour of its surroundings, as every other caption does.
inline QPalette ownTextColour(QPalette palette, const QColor& colour)
{
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::WindowText, colour);
        palette.setColor(group, QPalette::ButtonText, colour);
    }
    return palette;
}

} // namespace app
