// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

#include <js/TypeDecls.h>

namespace cipher::detail {

// A linear string's characters appended as UTF-8, read where the engine keeps them: no UTF-16 copy of a
// Latin-1 string, whose units each become one or two bytes.
void append_utf8(JSContext* cx, JSString* string, QByteArray& out);

} // namespace cipher::detail
