// SPDX-License-Identifier: MIT
#pragma once

// Reads a page of the AES-GCM format the way its decoder does, for tests in C++: written apart from the
// program's own opening (protect/formats/AesOpen), so each checks the other.

#include "cipher/AesGcm.h"
#include "protect/formats/AesFormat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QRegularExpression>
#include <QString>

struct AesPageData
{
    bool ok = false;
    QJsonObject json;
    int version = 0;
    int iterations = 0;
    QByteArray salt;
    QByteArray check;       // version 1
    QList<QByteArray> keys; // version 2
    QByteArray iv;
    QByteArray sealed;
};

inline AesPageData readAesPage(const QString& page)
{
    static const QRegularExpression block(
        QStringLiteral("<script type=\"application/json\" id=\"quillmoor-aes-data\">([^<]*)</script>"));
    const QRegularExpressionMatch match = block.match(page);
    AesPageData data;
    if (!match.hasMatch())
        return data;
    data.json = QJsonDocument::fromJson(match.captured(1).toUtf8()).object();
    data.version = data.json.value(QStringLiteral("version")).toInt();
    data.iterations = data.json.value(QStringLiteral("iterations")).toInt();
    const auto bytes = [](const QJsonValue& value) {
        return QByteArray::fromBase64(value.toString().toLatin1());
    };
    data.salt = bytes(data.json.value(QLatin1String("salt")));
    data.check = bytes(data.json.value(QLatin1String("check")));
    for (const QJsonValue& key : data.json.value(QLatin1String("keys")).toArray())
        data.keys << bytes(key);
    data.iv = bytes(data.json.value(QLatin1String("iv")));
    data.sealed = bytes(data.json.value(QLatin1String("data")));
    data.ok = !data.json.isEmpty();
    return data;
}

// The page's text under this password, or a null QString when the key or the text does not fit.
inline QString openAesPage(const QString& page, const QString& password)
{
    const AesPageData data = readAesPage(page);
    if (!data.ok)
        return {};
    const cipher::BytesResult derived =
        cipher::pbkdf2_sha256(password.toUtf8(), data.salt, data.iterations, cipher::kAesKeyBytes);
    if (!derived.ok())
        return {};
    QByteArray key;
    if (data.version == 1) {
        const cipher::BytesResult mac =
            cipher::hmac_sha256(derived.value(), QByteArray("Quillmoor AES-GCM key check"));
        if (mac.value().left(16) == data.check)
            key = derived.value();
    } else {
        // Each wrapped key: 12-byte IV, then the content key sealed with its label.
        for (const QByteArray& wrapped : data.keys) {
            const cipher::BytesResult content =
                cipher::aes256gcm_open(derived.value(), wrapped.left(12), wrapped.mid(12),
                                       QByteArray("quillmoor-aes-gcm content key"));
            if (content.ok()) {
                key = content.value();
                break;
            }
        }
    }
    if (key.isEmpty())
        return {};
    const cipher::BytesResult opened = cipher::aes256gcm_open(key, data.iv, data.sealed);
    return opened.ok() ? QString::fromUtf8(opened.value()) : QString();
}
