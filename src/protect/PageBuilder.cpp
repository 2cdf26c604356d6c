#include "protect/PageBuilder.h"

namespace protect {
QString build_page(const QString&, bool, bool, bool, QString&, QString&) { return {}; }
} // namespace protect
