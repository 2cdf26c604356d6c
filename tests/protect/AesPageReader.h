// SPDX-License-Identifier: MIT
#pragma once

// Reads a page of the AES-GCM format the way its decoder does, for tests in C++.

#include "cipher/AesGcm.h"
#include "protect/formats/AesFormat.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>

struct AesPageData
{
    bool ok = false;
    QJsonObject json;
    int iterations = 0;
    QByteArray salt;
    QByteArray check;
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
    data.iterations = data.json.value(QStringLiteral("iterations")).toInt();
    const auto bytes = [&](const char* name) {
        return QByteArray::fromBase64(data.json.value(QLatin1String(name)).toString().toLatin1());
    };
    data.salt = bytes("salt");
    data.check = bytes("check");
    data.iv = bytes("iv");
    data.sealed = bytes("data");
    data.ok = !data.json.isEmpty();
    return data;
}

// The page's text under this password, or a null QString when the key or the text does not fit.
inline QString openAesPage(const QString& page, const QString& password)
{
    const AesPageData data = readAesPage(page);
    if (!data.ok)
        return {};
    const protect::AesKeyResult key = protect::derive_aes_key(password, data.iterations, data.salt);
    if (!key.ok || key.key.check != data.check)
        return {};
    const cipher::BytesResult opened = cipher::aes256gcm_open(key.key.key, data.iv, data.sealed);
    return opened.ok ? QString::fromUtf8(opened.bytes) : QString();
}
