// SPDX-License-Identifier: MIT
#include "protect/Site.h"

namespace protect {

QString core_version()
{
    return QStringLiteral(QUILLMOOR_VERSION);
}

QString site_address()
{
    return QStringLiteral(QUILLMOOR_SITE);
}

QString site_host()
{
    QString host = site_address();
    const qsizetype scheme = host.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        host.remove(0, scheme + 3);
    while (host.endsWith(u'/'))
        host.chop(1);
    return host;
}

QString replacement_link()
{
    return QStringLiteral("<a href='") + site_address() + QStringLiteral("'>LINK</a>");
}

QString update_check_address()
{
    return site_address() + QStringLiteral("update/up_check.php?cver=420");
}

} // namespace protect
