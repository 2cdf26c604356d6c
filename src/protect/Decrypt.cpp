// SPDX-License-Identifier: MIT
#include "protect/Decrypt.h"

namespace protect {

DecryptedPage decrypt_page(const QString&, const QStringList&)
{
    return {false, {}, QStringLiteral("not built yet")};
}

} // namespace protect
