// SPDX-License-Identifier: MIT
#include "protect/PageLimit.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <atomic>

namespace protect {

namespace {

// A value of 0 (or below) means no override; atomics let a test set a limit while worker threads
// read it.
std::atomic<qint64> g_limit{0};
std::atomic<qint64> g_longest{0};

// For example, 255 << 20 gives "255 MB (267,386,880 bytes)", while 1,500,000 is not a whole number
// of MiB and gives only "1,500,000 bytes".
QString bytesText(qint64 bytes)
{
    const QLocale english(QLocale::English);
    const QString exact = english.toString(bytes) + QStringLiteral(" bytes");
    if (bytes < (qint64(1) << 20) || bytes % (qint64(1) << 20) != 0)
        return exact;
    return QStringLiteral("%1 MB (%2)").arg(bytes >> 20).arg(exact);
}

} // namespace

qint64 longest_browser_string()
{
    // Any positive value that was set replaces the default, not only a smaller one.
    const qint64 set = g_longest.load();
    return set > 0 ? set : kLongestBrowserString;
}

void set_longest_browser_string(qint64 characters)
{
    g_longest.store(characters);
}

qint64 page_size_limit(qint64 formatLimit)
{
    const qint64 set = g_limit.load();
    return set > 0 ? set : formatLimit;
}

void set_page_size_limit(qint64 bytes)
{
    g_limit.store(bytes);
}

QString page_size_refusal_for_size(const QString& path, qint64 size, qint64 formatLimit)
{
    const qint64 limit = page_size_limit(formatLimit);
    // A page exactly at the limit is accepted.
    if (size <= limit)
        return {};
    return QStringLiteral("\"%1\" is %2, above the limit of %3 for one page; not protected")
        .arg(QDir::toNativeSeparators(path), bytesText(size), bytesText(limit));
}

QString page_size_refusal(const QString& path, qint64 formatLimit)
{
    const QFileInfo info(path);
    // A path that is missing or is not a regular file gets no refusal here.
    if (!info.isFile())
        return {};
    return page_size_refusal_for_size(path, info.size(), formatLimit);
}

} // namespace protect
