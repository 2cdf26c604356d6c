// SPDX-License-Identifier: MIT
#pragma once

#include "protect/formats/PageFormat.h"

#include <QByteArray>
#include <QByteArrayView>

class QCryptographicHash;

// A page's fingerprint (PageFormat::fingerprint): a keyed digest of a page's source and of everything else
// its page depends on, so that a re-run can know an output it wrote without opening it.
namespace protect {

// A part of a digest's message, its length in front, so that no two lists of parts run together.
void add_fingerprint_part(QCryptographicHash& hash, QByteArrayView part);

// HMAC-SHA-256 under key over the digest of the run's settings, the page's place and context, then the
// source's bytes; empty without a key.
QByteArray page_fingerprint(const QByteArray& key, const QByteArray& settings, const PagePlace& place,
                            QByteArrayView context, QByteArrayView source);

} // namespace protect
