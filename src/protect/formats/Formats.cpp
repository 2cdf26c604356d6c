// SPDX-License-Identifier: MIT
#include "protect/formats/Formats.h"

#include "protect/PageLimit.h"
#include "protect/formats/AesFormat.h"
#include "protect/formats/AesOpen.h"
#include "protect/formats/BlowfishFormat.h"
#include "protect/formats/BlowfishOpen.h"
#include "protect/formats/KekCache.h"
#include "protect/formats/ReaderTexts.h"

#include <algorithm>
#include <limits>

namespace protect {

namespace {

// Takes nothing from the choice: the blowfish entry lists no options of its own, so every aes-gcm
// field of FormatChoice is ignored here.
MadeFormat makeBlowfish(const FormatChoice&, const RunSettings& settings, PageTemplate templ)
{
    return std::shared_ptr<const PageFormat>(std::make_shared<BlowfishFormat>(settings, std::move(templ)));
}

MadeFormat makeAes(const FormatChoice& choice, const RunSettings& settings, PageTemplate templ)
{
    // The reader's language and colours are checked first, so a bad value fails the run before any
    // PBKDF2 work is done.
    if (const QString wrong = check_reader_texts(choice.texts); !wrong.isEmpty())
        return base::failure(wrong);
    // An empty passwords list means a run with the first password alone, so the list below always
    // has at least one entry.
    const QStringList passwords =
        settings.passwords.isEmpty() ? QStringList{settings.password} : settings.passwords;
    // The KEKs are derived here, once for the run (or taken from the salt search's); pages only draw their
    // IV.
    const std::shared_ptr<const KekCache> keks = settings.keks && settings.keks->passwords() == passwords
                                                     ? settings.keks
                                                     : std::make_shared<const KekCache>(passwords);
    // Zero or a negative count falls back to the format's default; a positive one is passed on as
    // given.
    const int iterations = choice.kdf_iterations > 0 ? choice.kdf_iterations : kAesDefaultIterations;
    // Three cases: new-salt passes an empty salt, which RunSettings treats as a fresh one; with no
    // earlier content key the salt is reused under a fresh content key; otherwise the salt,
    // content key and wrapped keys of pages already in the output are all kept, so old and new
    // pages share one key.
    AesRunKeyResult key =
        choice.newSalt || settings.content.isEmpty()
            ? make_aes_run_key(*keks, iterations, choice.newSalt ? QByteArray() : settings.salt)
            : make_aes_run_key(*keks, iterations, settings.salt, settings.content, settings.wrapped);
    // A failed derivation ends the run here with the reason, before any page is made.
    if (!key)
        return base::failure(QStringLiteral("cannot make the key: %1").arg(key.error()));
    // The run key is moved in, and the page choices are copied from the choice, with the remember
    // days and lock button grouped as AesKeeping.
    return std::shared_ptr<const PageFormat>(
        std::make_shared<AesFormat>(std::move(key).value(), settings.options, std::move(templ),
                                    AesPageChoice{choice.clean, choice.banner, choice.texts,
                                                  AesKeeping{choice.rememberDays, choice.lockButton}}));
}

// Adapts the blowfish opener to the FormatInfo::open signature: it needs only the password
// strings, not derived keys.
OpenedPage openBlowfish(const QString& text, const KekCache& passwords)
{
    return open_blowfish_page(text, passwords.passwords());
}

} // namespace

const QList<FormatInfo>& page_formats()
{
    // A function-local static, built once on the first call; the pointers that find_format and
    // formats_taking hand out stay valid for the rest of the program. Fields left out take
    // FormatInfo's defaults, so blowfish takes the prompt, one password and no options of its own.
    static const QList<FormatInfo> formats{
        {
            .name = QStringLiteral("blowfish"),
            .summary = QStringLiteral("the classic format, readable in any browser, with weak protection"),
            .decoderFile = QStringLiteral("se.js"),
            .decoderNames = {QStringLiteral("OOO0000"), QStringLiteral("makeform")},
            .maxPageBytes = kMaxPageBytes,
            .make = makeBlowfish,
            .recognises = BlowfishFormat::is_page,
            .open = openBlowfish,
        },
        {
            .name = QStringLiteral("aes-gcm"),
            .summary = QStringLiteral(
                "AES-256-GCM under a PBKDF2-HMAC-SHA-256 key from the password with a random salt; a wrong "
                "password or a changed page is told apart; the page always asks with a password box and "
                "needs a browser with WebCrypto, over https or as a local file"),
            // Its pages always ask with a password box.
            .takesPrompt = false,
            .takesKdfIterations = true,
            .defaultKdfIterations = kAesDefaultIterations,
            .minKdfIterations = kAesMinIterations,
            .maxKdfIterations = kAesMaxIterations,
            .keepsPagesWhole = true,
            .options = {QStringLiteral("kdf-iterations"), QStringLiteral("no-banner"),
                        QStringLiteral("clean"), QStringLiteral("new-salt"), QStringLiteral("remember"),
                        QStringLiteral("lock-button"), QStringLiteral("no-lock-button"),
                        QStringLiteral("share-url"), QStringLiteral("public"), QStringLiteral("title"),
                        QStringLiteral("instructions"), QStringLiteral("button"),
                        QStringLiteral("wrong-password-text"), QStringLiteral("damaged-page-text"),
                        QStringLiteral("lang"), QStringLiteral("accent-colour"),
                        QStringLiteral("background-colour"), QStringLiteral("reader-texts")},
            .maxPasswords = std::numeric_limits<int>::max(),
            .usesSalt = true,
            .shareLinks = true,
            .decoderFile = aes_decoder_file_name(),
            .decoderNames = {QStringLiteral("quillmoor-aes-data"), QStringLiteral("quillmoor-aes-form")},
            .maxPageBytes = kMaxAesPageBytes,
            .make = makeAes,
            .recognises = is_aes_page,
            .open = open_aes_page_text,
        },
    };
    return formats;
}

const FormatInfo* find_format(const QString& name)
{
    // An exact, case-sensitive match on the name.
    for (const FormatInfo& format : page_formats()) {
        if (format.name == name)
            return &format;
    }
    return nullptr;
}

QList<const FormatInfo*> formats_taking(const QString& option)
{
    QList<const FormatInfo*> taking;
    // An option that no format lists gives an empty list too, the same as an option every format
    // takes.
    for (const FormatInfo& format : page_formats()) {
        if (format.options.contains(option))
            taking << &format;
    }
    return taking;
}

QStringList format_options()
{
    QStringList options;
    for (const FormatInfo& format : page_formats()) {
        for (const QString& option : format.options) {
            // Keeps first-seen order and skips repeats: an option that two formats list appears
            // once, at the place of the first.
            if (!options.contains(option))
                options << option;
        }
    }
    return options;
}

MadeFormat make_format(const FormatChoice& choice, const RunSettings& settings)
{
    // Reads the template once and hands it to the overload below, which does the lookup.
    return make_format(choice, settings, read_template(settings.templatePath));
}

MadeFormat make_format(const FormatChoice& choice, const RunSettings& settings, PageTemplate templ)
{
    const FormatInfo* format = find_format(choice.name);
    // An unknown name fails before the template is used or any key is derived.
    if (!format)
        return base::failure(QStringLiteral("no page format is called '%1'").arg(choice.name));
    return format->make(choice, settings, std::move(templ));
}

bool is_protected_page(const QString& text)
{
    const QList<FormatInfo>& formats = page_formats();
    // Asks each format in list order and stops at the first that claims the text.
    return std::any_of(formats.cbegin(), formats.cend(),
                       [&](const FormatInfo& format) { return format.recognises(text); });
}

} // namespace protect
