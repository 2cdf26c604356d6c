// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QTextOption>

namespace app {

// How a text box wraps text that is not a protected page: at words, unless the text holds runs
// without a break so long that the word-seeking layout would take seconds (its cost grows with the
// square of a run's length); then anywhere, which keeps the layout linear.
QTextOption::WrapMode textWrapMode(const QString& text);

} // namespace app
