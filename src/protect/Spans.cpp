#include "protect/Spans.h"

namespace blfsh {
QString replace_spans(const QString& text, const QString&, const QString&, const QString&) { return text; }
} // namespace blfsh

namespace protect {
QString prepare(const QString& text) { return text; }
} // namespace protect
