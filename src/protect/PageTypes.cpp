// SPDX-License-Identifier: MIT
#include "protect/PageTypes.h"

#include "fileio/Names.h"
#include "fileio/TextFile.h"

#include <QDir>

namespace protect {

// A format that filled bytes gets them back as they are; empty bytes means the page is text, which
// is turned into the bytes its file would hold.
QByteArray page_file_bytes(const ProtectResult& result)
{
    return result.bytes.isEmpty() ? fileio::text_file_bytes(result.page) : result.bytes;
}

QString page_text(const ProtectResult& result)
{
    if (result.bytes.isEmpty())
        return result.page;
    // Only one trailing CR LF pair is dropped before the UTF-8 decoding; bytes that do not end in
    // one are decoded whole.
    return QString::fromUtf8(result.bytes.endsWith("\r\n") ? result.bytes.chopped(2) : result.bytes);
}

QString spans_left_warning(const QString& path, const SpansLeft& left)
{
    if (!left.scripts && !left.links)
        return {};
    const QString what = left.scripts && left.links ? QStringLiteral("its scripts and links were")
                         : left.scripts             ? QStringLiteral("its scripts were")
                                                    : QStringLiteral("its links were");
    return QStringLiteral(
               "\"%1\": %2 left in place (their tags do not pair up, or there are more than 32,767 of "
               "them)")
        .arg(QDir::toNativeSeparators(path), what);
}

QString PageError::text() const
{
    // An empty reason gives empty text, matching failed() being false; a reason that already names
    // the page is shown without the prefix.
    if (reason.isEmpty() || reasonNamesPage)
        return reason;
    return QStringLiteral("\"%1\": %2").arg(fileio::shown(path), reason);
}

} // namespace protect
