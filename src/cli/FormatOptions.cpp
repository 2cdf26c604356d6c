// SPDX-License-Identifier: MIT
#include "cli/FormatOptions.h"

#include "protect/formats/Formats.h"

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

namespace {

// "a or b", "a, b or c": the names of the formats that fit.
QString namesOf(bool (*fits)(const protect::FormatInfo&))
{
    QStringList names;
    for (const protect::FormatInfo& format : protect::page_formats()) {
        if (fits(format))
            names << format.name;
    }
    const QString last = names.isEmpty() ? QString() : names.takeLast();
    return names.isEmpty() ? last : names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

} // namespace

std::optional<PageFormat> FormatOptions::read(const QCommandLineParser& parser, QString& error) const
{
    PageFormat format;
    const QString name = parser.isSet(m_format) ? parser.value(m_format) : format.name;
    const protect::FormatInfo* info = protect::find_format(name);
    if (!info) {
        error = QStringLiteral("invalid value '%1' for --format (expected %2)")
                    .arg(name, namesOf([](const protect::FormatInfo&) { return true; }));
        return std::nullopt;
    }
    format.name = name;
    if (!info->takesKdfIterations && parser.isSet(m_kdfIterations)) {
        error = QStringLiteral("--kdf-iterations needs --format=%1")
                    .arg(namesOf([](const protect::FormatInfo& f) { return f.takesKdfIterations; }));
        return std::nullopt;
    }
    if (!info->takesPrompt && parser.isSet(QStringLiteral("ask")) &&
        parser.value(QStringLiteral("ask")) == QLatin1String("prompt")) {
        error = QStringLiteral("--ask=prompt is not available with --format=%1: its pages always ask with "
                               "a password box")
                    .arg(name);
        return std::nullopt;
    }
    if (!info->takesKdfIterations)
        return format;
    format.kdf_iterations = info->defaultKdfIterations;
    if (!parser.isSet(m_kdfIterations))
        return format;
    bool number = false;
    const QString value = parser.value(m_kdfIterations);
    const qlonglong iterations = value.toLongLong(&number);
    if (number && iterations < info->minKdfIterations) {
        error = QStringLiteral("--kdf-iterations must be at least %1: fewer make the password cheap to guess")
                    .arg(info->minKdfIterations);
        return std::nullopt;
    }
    if (!number || iterations > info->maxKdfIterations) {
        error =
            QStringLiteral("invalid value '%1' for --kdf-iterations (expected a whole number from %2 to %3)")
                .arg(value)
                .arg(info->minKdfIterations)
                .arg(info->maxKdfIterations);
        return std::nullopt;
    }
    format.kdf_iterations = int(iterations);
    return format;
}

} // namespace cli
