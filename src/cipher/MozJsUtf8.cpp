// SPDX-License-Identifier: MIT
#include "cipher/MozJsUtf8.h"

#include <QStringView>

#include <cstring>
#include <js/String.h>
#include <jsapi.h>

namespace cipher::detail {

void append_utf8(JSContext* cx, JSString* string, QByteArray& out)
{
    // The character pointers below stay valid only while no collection can run, so nothing between
    // fetching and reading them may allocate on the engine's heap.
    JS::AutoCheckCannotGC noGc;
    size_t length = 0;
    if (JS::StringHasLatin1Chars(string)) {
        const JS::Latin1Char* units = JS_GetLatin1StringCharsAndLength(cx, noGc, string, &length);
        // Counts units of 0x80 and above, each of which takes two UTF-8 bytes, so that out is
        // resized once.
        qsizetype high = 0;
        for (size_t i = 0; i < length; ++i)
            high += units[i] >> 7;
        const qsizetype at = out.size();
        out.resize(at + qsizetype(length) + high);
        char* to = out.data() + at;
        // Pure ASCII is already valid UTF-8, so the bytes are copied as they are.
        if (high == 0) {
            std::memcpy(to, units, length);
            return;
        }
        for (size_t i = 0; i < length; ++i) {
            const unsigned unit = units[i];
            // For example, 0xE9 becomes 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
            if (unit < 0x80) {
                *to++ = char(unit);
            } else {
                *to++ = char(0xC0 | (unit >> 6));
                *to++ = char(0x80 | (unit & 0x3F));
            }
        }
        return;
    }
    // Two-byte strings are converted by Qt, which also handles surrogate pairs.
    const char16_t* units = JS_GetTwoByteStringCharsAndLength(cx, noGc, string, &length);
    out.append(QStringView(units, qsizetype(length)).toUtf8());
}

} // namespace cipher::detail
