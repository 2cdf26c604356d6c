#pragma once

#include <QString>

namespace blfsh {

// Replaces spans running from a start marker through an end marker (markers found
// without regard to letter case). Returns the entry text on any failure.
QString replace_spans(const QString& text, const QString& startMarker, const QString& endMarker,
                      const QString& replacement);

} // namespace blfsh

namespace protect {

// Removes script spans and replaces link spans by the replacement link. Never fails.
QString prepare(const QString& text);

} // namespace protect
