#include "protect/Site.h"

namespace protect {
QString core_version() { return QStringLiteral(QUILLMOOR_VERSION); }
QString site_address() { return QStringLiteral(QUILLMOOR_SITE); }
QString site_host() { return {}; }
QString replacement_link() { return {}; }
QString update_check_address() { return {}; }
} // namespace protect
