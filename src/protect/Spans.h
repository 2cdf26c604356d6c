// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace blfsh {

// Replaces spans running from a start marker through an end marker (markers found
// without regard to letter case). Returns the entry text on any failure, and then
// sets failed when given. A text handed over with std::move is worked on in its own buffer.
QString replace_spans(QString text, const QString& startMarker, const QString& endMarker,
                      const QString& replacement, bool* failed = nullptr);

} // namespace blfsh

namespace protect {

// Which kinds of span stayed in the page: a removal gave up, or a start tag is still there
// after it (its end marker spelt otherwise, as "</script >").
struct SpansLeft
{
    bool scripts = false;
    bool links = false;
};

// Removes script spans and replaces link spans by the replacement link. Never fails;
// left tells whether scripts or links stayed in place.
// A text handed over with std::move is let go after the first step.
QString prepare(QString text, SpansLeft* left = nullptr);

} // namespace protect
