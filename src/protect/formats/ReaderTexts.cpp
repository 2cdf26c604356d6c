// SPDX-License-Identifier: MIT
#include "protect/formats/ReaderTexts.h"

#include <QRegularExpression>

namespace protect {

namespace {

// A BCP 47 tag's shape: a language of letters, then subtags of letters and digits.
bool isLanguageTag(const QString& lang)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z]{2,8}(-[A-Za-z0-9]{1,8})*$"));
    return shape.match(lang).hasMatch();
}

// #rgb, #rgba, #rrggbb, #rrggbbaa or a colour's name: nothing that could end the CSS rule it goes into.
bool isCssColour(const QString& colour)
{
    static const QRegularExpression shape(
        QStringLiteral("^(#([0-9A-Fa-f]{3}|[0-9A-Fa-f]{4}|[0-9A-Fa-f]{6}|[0-9A-Fa-f]{8})|[A-Za-z]{1,32})$"));
    return shape.match(colour).hasMatch();
}

} // namespace

QString check_reader_texts(const ReaderTexts& texts)
{
    if (!texts.lang.isEmpty() && !isLanguageTag(texts.lang))
        return QStringLiteral("the language '%1' is not a language tag (such as en, de or pt-BR)")
            .arg(texts.lang);
    const auto colour = [](const QString& value, const char* which) {
        return QStringLiteral("the %1 colour '%2' is not a CSS colour (#rgb, #rgba, #rrggbb, #rrggbbaa or a "
                              "colour's name)")
            .arg(QLatin1String(which), value);
    };
    if (!texts.accent.isEmpty() && !isCssColour(texts.accent))
        return colour(texts.accent, "accent");
    if (!texts.background.isEmpty() && !isCssColour(texts.background))
        return colour(texts.background, "background");
    return {};
}

} // namespace protect
