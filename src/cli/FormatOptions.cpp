// SPDX-License-Identifier: MIT
#include "cli/FormatOptions.h"

#include "protect/AesPage.h"

#include <QCommandLineParser>

namespace cli {

FormatOptions::FormatOptions()
    : m_format(
          QStringLiteral("format"),
          QStringLiteral("The page format. 'blowfish' (default): the classic format, readable in any "
                         "browser, with weak protection. 'aes-gcm': AES-256-GCM under a PBKDF2-HMAC-SHA-256 "
                         "key from the password with a random salt; a wrong password or a changed page is "
                         "told apart; the page always asks with a password box and needs a browser with "
                         "WebCrypto, over https or as a local file. Its external decoder is se-aes.js."),
          QStringLiteral("name")),
      m_kdfIterations(
          QStringLiteral("kdf-iterations"),
          QStringLiteral("With --format=aes-gcm: the PBKDF2 iterations that make the key, at least "
                         "100000 (default 600000). More makes guessing slower, and opening each page "
                         "too."),
          QStringLiteral("N"))
{}

std::optional<PageFormat> FormatOptions::read(const QCommandLineParser& parser, QString& error) const
{
    PageFormat format;
    const QString name = parser.isSet(m_format) ? parser.value(m_format) : QStringLiteral("blowfish");
    if (name != QLatin1String("blowfish") && name != QLatin1String("aes-gcm")) {
        error = QStringLiteral("invalid value '%1' for --format (expected blowfish or aes-gcm)").arg(name);
        return std::nullopt;
    }
    format.aes = name == QLatin1String("aes-gcm");
    if (!format.aes) {
        if (parser.isSet(m_kdfIterations)) {
            error = QStringLiteral("--kdf-iterations needs --format=aes-gcm");
            return std::nullopt;
        }
        return format;
    }
    if (parser.isSet(QStringLiteral("ask")) &&
        parser.value(QStringLiteral("ask")) == QLatin1String("prompt")) {
        error =
            QStringLiteral("--ask=prompt is not available with --format=aes-gcm: its pages always ask with "
                           "a password box");
        return std::nullopt;
    }
    format.kdfIterations = protect::kAesDefaultIterations;
    if (!parser.isSet(m_kdfIterations))
        return format;
    bool number = false;
    const QString value = parser.value(m_kdfIterations);
    const qlonglong iterations = value.toLongLong(&number);
    if (number && iterations < protect::kAesMinIterations) {
        error = QStringLiteral("--kdf-iterations must be at least %1: fewer make the password cheap to guess")
                    .arg(protect::kAesMinIterations);
        return std::nullopt;
    }
    if (!number || iterations > protect::kAesMaxIterations) {
        error =
            QStringLiteral("invalid value '%1' for --kdf-iterations (expected a whole number from %2 to %3)")
                .arg(value)
                .arg(protect::kAesMinIterations)
                .arg(protect::kAesMaxIterations);
        return std::nullopt;
    }
    format.kdfIterations = int(iterations);
    return format;
}

bool make_protector(const PageFormat& format, const QString& password, const protect::PageOptions& options,
                    const QString& templatePath, protect::PageProtector& protector, QString& error)
{
    protector = {};
    if (!format.aes)
        return true;
    const protect::AesKeyResult key = protect::derive_aes_key(password, format.kdfIterations);
    if (!key.ok) {
        error = QStringLiteral("cannot make the key: %1").arg(key.error);
        return false;
    }
    protector = protect::aes_protector(key.key, options, templatePath);
    return true;
}

} // namespace cli
