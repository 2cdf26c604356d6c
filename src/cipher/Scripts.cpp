// SPDX-License-Identifier: MIT
#include "cipher/Scripts.h"

#include <QFile>

namespace cipher {

namespace {

QString resourceText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {}; // compiled into the library, so this cannot happen in a working build
    }
    return QString::fromUtf8(file.readAll());
}

} // namespace

QString encoding_script()
{
    static const QString text = resourceText(QStringLiteral(":/scripts/encode.js"));
    return text;
}

QString decoding_script()
{
    static const QString text = resourceText(QStringLiteral(":/scripts/se.js"));
    return text;
}

QString aes_decoding_script()
{
    static const QString text = resourceText(QStringLiteral(":/scripts/se-aes.js"));
    return text;
}

QString aes_worker_script()
{
    static const QString text = resourceText(QStringLiteral(":/scripts/se-aes-worker.js"));
    return text;
}

} // namespace cipher
