// SPDX-License-Identifier: MIT
#pragma once

#include "protect/formats/PageFormat.h"

#include <QString>

// The checks on the reader's words that cannot be escaped into safety: the language tag and the colours.
namespace protect {

// Empty when every field may go into a page; otherwise what is wrong, naming the field as the user
// knows it (for example "the colour 'red;x' is not a CSS colour (#rgb, #rrggbb or a colour's name)").
QString check_reader_texts(const ReaderTexts& texts);

} // namespace protect
