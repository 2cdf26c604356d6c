// SPDX-License-Identifier: MIT
#include "protect/formats/Fingerprint.h"

#include "cipher/AesGcm.h"

#include <QCryptographicHash>

namespace protect {

void add_fingerprint_part(QCryptographicHash& hash, QByteArrayView part)
{
    const quint64 size = quint64(part.size());
    // The length goes in as a quint64's eight bytes in the machine's byte order, so the parts
    // "ab","c" and "a","bc" give different digests.
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(&size), sizeof size));
    hash.addData(part);
}

QByteArray page_fingerprint(const QByteArray& key, const QByteArray& settings, const PagePlace& place,
                            QByteArrayView context, QByteArrayView source)
{
    // An empty key gives an empty fingerprint, never an unkeyed digest.
    if (key.isEmpty())
        return {};
    QCryptographicHash around(QCryptographicHash::Sha256);
    add_fingerprint_part(around, settings);
    add_fingerprint_part(around, place.site.toUtf8());
    add_fingerprint_part(around, context);
    // The message is this 32-byte digest of settings, site and context, then the source's bytes.
    QByteArray message = around.result();
    message.reserve(message.size() + source.size());
    message.append(source);
    const cipher::BytesResult mac = cipher::hmac_sha256(key, message);
    // A failed HMAC also returns empty, the same as having no key.
    return mac.ok() ? mac.value() : QByteArray();
}

} // namespace protect
