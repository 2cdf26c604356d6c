#include "protect/PasswordRules.h"

namespace protect {
PasswordVerdict check_password(const QString&) { return {}; }
} // namespace protect
