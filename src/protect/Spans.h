#pragma once

#include <QString>

namespace blfsh {

// Replaces spans running from a start marker through an end marker (markers found
// without regard to letter case). Returns the entry text on any failure, and then
// sets failed when given.
QString replace_spans(const QString& text, const QString& startMarker, const QString& endMarker,
                      const QString& replacement, bool* failed = nullptr);

} // namespace blfsh

namespace protect {

// Which removals gave up and left the page's spans as they were.
struct SpansLeft
{
    bool scripts = false;
    bool links = false;
};

// Removes script spans and replaces link spans by the replacement link. Never fails;
// left tells whether the scripts or the links stayed in place.
QString prepare(const QString& text, SpansLeft* left = nullptr);

} // namespace protect
