// SPDX-License-Identifier: MIT
#include "protect/formats/Formats.h"

#include "protect/formats/AesFormat.h"
#include "protect/formats/AesOpen.h"
#include "protect/formats/BlowfishFormat.h"
#include "protect/formats/BlowfishOpen.h"
#include "protect/formats/KekCache.h"
#include "protect/formats/ReaderTexts.h"

#include <algorithm>

namespace protect {

namespace {

MadeFormat makeBlowfish(const FormatChoice&, const RunSettings& settings, PageTemplate templ)
{
    return {std::make_shared<BlowfishFormat>(settings, std::move(templ)), {}};
}

MadeFormat makeAes(const FormatChoice& choice, const RunSettings& settings, PageTemplate templ)
{
    if (const QString wrong = check_reader_texts(choice.texts); !wrong.isEmpty())
        return {{}, wrong};
    const QStringList passwords =
        settings.passwords.isEmpty() ? QStringList{settings.password} : settings.passwords;
    // The KEKs are derived here, once for the run (or taken from the salt search's); pages only draw their
    // IV.
    const std::shared_ptr<const KekCache> keks = settings.keks && settings.keks->passwords() == passwords
                                                     ? settings.keks
                                                     : std::make_shared<const KekCache>(passwords);
    const int iterations = choice.kdf_iterations > 0 ? choice.kdf_iterations : kAesDefaultIterations;
    AesRunKeyResult key =
        choice.newSalt || settings.content.isEmpty()
            ? make_aes_run_key(*keks, iterations, choice.newSalt ? QByteArray() : settings.salt)
            : make_aes_run_key(*keks, iterations, settings.salt, settings.content, settings.wrapped);
    if (!key.ok)
        return {{}, QStringLiteral("cannot make the key: %1").arg(key.error)};
    return {std::make_shared<AesFormat>(std::move(key.key), settings.options, std::move(templ),
                                        AesPageChoice{choice.clean, choice.banner, choice.texts,
                                                      AesKeeping{choice.rememberDays, choice.lockButton}}),
            {}};
}

OpenedPage openBlowfish(const QString& text, const KekCache& passwords)
{
    return open_blowfish_page(text, passwords.passwords());
}

} // namespace

const QList<FormatInfo>& page_formats()
{
    static const QList<FormatInfo> formats{
        {QStringLiteral("blowfish"), true, false, 0, 0, 0, false, makeBlowfish, BlowfishFormat::is_page,
         openBlowfish},
        // Its pages always ask with a password box.
        {QStringLiteral("aes-gcm"), false, true, kAesDefaultIterations, kAesMinIterations, kAesMaxIterations,
         true, makeAes, is_aes_page, open_aes_page_text},
    };
    return formats;
}

const FormatInfo* find_format(const QString& name)
{
    for (const FormatInfo& format : page_formats()) {
        if (format.name == name)
            return &format;
    }
    return nullptr;
}

MadeFormat make_format(const FormatChoice& choice, const RunSettings& settings)
{
    return make_format(choice, settings, read_template(settings.templatePath));
}

MadeFormat make_format(const FormatChoice& choice, const RunSettings& settings, PageTemplate templ)
{
    const FormatInfo* format = find_format(choice.name);
    if (!format)
        return {{}, QStringLiteral("no page format is called '%1'").arg(choice.name)};
    return format->make(choice, settings, std::move(templ));
}

bool is_protected_page(const QString& text)
{
    const QList<FormatInfo>& formats = page_formats();
    return std::any_of(formats.cbegin(), formats.cend(),
                       [&](const FormatInfo& format) { return format.recognises(text); });
}

} // namespace protect
