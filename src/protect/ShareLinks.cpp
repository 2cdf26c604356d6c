// SPDX-License-Identifier: MIT
#include "protect/ShareLinks.h"

#include <QStringList>
#include <QUrl>

namespace protect {

QString check_share_base(const QString& base)
{
    // StrictMode makes QUrl reject characters a lenient parse would repair, so a malformed base
    // fails here instead of producing broken links; an address with no scheme is relative and
    // refused too.
    const QUrl url(base, QUrl::StrictMode);
    if (base.isEmpty() || !url.isValid() || url.scheme().isEmpty() || url.isRelative())
        return QStringLiteral("--share-url takes the address the output is served under, such as "
                              "https://example.org/docs/, not '%1'")
            .arg(base);
    // The page's path and the key follow the base: a query or a fragment of its own would swallow them.
    if (base.contains(u'?') || base.contains(u'#'))
        return QStringLiteral("--share-url %1: the address may have no query (?) or fragment (#); the "
                              "page's path and its key follow it")
            .arg(base);
    return {};
}

// Only gives a warning, never an error: plain http is accepted but flagged unless the host is this
// computer.
QString share_base_warning(const QString& base)
{
    const QUrl url(base);
    const QString host = url.host();
    const bool local = host == QLatin1String("localhost") || host == QLatin1String("127.0.0.1") ||
                       host == QLatin1String("::1") || host.endsWith(QLatin1String(".localhost"));
    if (url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0 && !local)
        return QStringLiteral("--share-url %1: over plain http from another computer browsers withhold the "
                              "cryptography the pages need, so they will not open; serve them over https")
            .arg(base);
    return {};
}

QString share_link(const QString& base, const QString& relative, const QString& fragment)
{
    QStringList segments;
    // Empty parts are skipped, so a leading slash or "a//b" adds no empty segment; each segment is
    // encoded on its own, so a space becomes %20 and '#' becomes %23 while the slashes between
    // segments stay.
    for (const QString& segment : relative.split(u'/', Qt::SkipEmptyParts))
        segments << QString::fromLatin1(QUrl::toPercentEncoding(segment));
    const QString top = base.endsWith(u'/') ? base : base + u'/';
    // The fragment is appended as given, unencoded; for example base ".../docs", relative "sub
    // dir/p.html" and fragment "k" give ".../docs/sub%20dir/p.html#k".
    return top + segments.join(u'/') + u'#' + fragment;
}

} // namespace protect
