// SPDX-License-Identifier: MIT
#include "protect/formats/AesFormat.h"

#include "cipher/AesGcm.h"
#include "cipher/Scripts.h"
#include "protect/BodyTag.h"
#include "protect/PageLimit.h"
#include "protect/Spans.h"
#include "protect/formats/Fingerprint.h"

#include <QCryptographicHash>
#include <QLocale>

#include <algorithm>

namespace protect {

namespace {

// The UTF-8 of text appended to out in slices, so no second full copy of the text is made.
void appendUtf8(QByteArray& out, QStringView text)
{
    constexpr qsizetype kSlice = qsizetype(1) << 20;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype end = std::min(text.size(), at + kSlice);
        if (end < text.size() && text.at(end - 1).isHighSurrogate())
            --end; // a pair stays together
        out.append(text.mid(at, end - at).toUtf8());
        at = end;
    }
}

// Bumped whenever what a page encrypts changes for the same source and settings (the decoding of its bytes,
// the banner's place, the cleaning): fingerprints of older pages then match nothing.
constexpr char kFingerprintLayout[] = "quillmoor-aes-gcm page fingerprint 1 " QUILLMOOR_VERSION;

// Everything every page of the run depends on besides its source and place: the page around the text
// (template, reader's words, salt, iterations, wrapped keys, this program's layout of it) as it is built
// around an empty text, and what goes into the text.
QByteArray runSettingsDigest(const AesRunKey& key, const PageOptions& options, const PageTemplate& templ,
                             const AesPageChoice& choice)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    add_fingerprint_part(hash, kFingerprintLayout);
    for (const QString& site : {QString(), QStringLiteral("./")})
        add_fingerprint_part(hash, build_aes_page_bytes(key, QByteArray(kAesIvBytes, '\0'),
                                                        QByteArray(cipher::kGcmTagBytes, '\0'),
                                                        options.decode_inline, options.pass_once, templ.body,
                                                        choice.texts, choice.keeping, site));
    add_fingerprint_part(hash, QByteArray(choice.clean ? "clean" : "whole") +
                                   (choice.banner ? " banner" : " bare"));
    add_fingerprint_part(hash, choice.banner ? (choice.clean ? notice_banner() : aes_notice_banner()).toUtf8()
                                             : QByteArray());
    return hash.result();
}

} // namespace

QString aes_notice_banner()
{
    // Fixed boxes take no part in a flex or grid container's layout; the room after the page is the root's
    // own box after the body, so the body's layout is untouched by it too.
    return QStringLiteral("<div id=\"quillmoor-notice\" style=\"position:fixed;left:0;right:0;bottom:0;"
                          "z-index:2147483647;margin:0;padding:0;border:0\">") +
           notice_banner() +
           QStringLiteral("</div><style>html::after{content:\"\";display:block;height:24px}</style>");
}

QString aes_page_text(const QString& source, const AesPageChoice& choice, SpansLeft* left)
{
    if (choice.clean)
        return (choice.banner ? notice_banner() : QString()) + prepare(source, left);
    if (!choice.banner)
        return source;
    QString text = source;
    return text.insert(aes_banner_position(source), aes_notice_banner());
}

QByteArray aes_page_plaintext(QString source, const AesPageChoice& choice, SpansLeft* left)
{
    const QString text = choice.clean ? prepare(std::move(source), left) : std::move(source);
    QByteArray banner;
    if (choice.banner)
        banner = (choice.clean ? notice_banner() : aes_notice_banner()).toUtf8();
    const qsizetype bannerAt = choice.clean || !choice.banner ? 0 : aes_banner_position(text);
    // Room for the tag, which the encryption appends in place.
    QByteArray plain;
    plain.reserve(banner.size() + text.size() * 3 + cipher::kGcmTagBytes);
    appendUtf8(plain, QStringView(text).left(bannerAt));
    plain.append(banner);
    appendUtf8(plain, QStringView(text).mid(bannerAt));
    return plain;
}

namespace {

// Whether existing is byte for byte the page that plain (the text to encrypt, without its tag) would give
// under key at this place: the same words around it, and a ciphertext that opens under the run's content key
// to exactly plain. The IV is the existing page's, so only the same text under the same key is ever looked
// at with it: an IV is never used for another text.
bool sameAsExisting(const QByteArray& existing, const QByteArray& plain, const AesRunKey& key,
                    const PageOptions& options, const PageTemplate& templ, const AesPageChoice& choice,
                    const QString& site)
{
    const QByteArray iv = aes_page_iv(existing);
    if (iv.isEmpty())
        return false;
    const std::optional<QByteArray> sealed =
        aes_page_sealed(existing, plain.size() + cipher::kGcmTagBytes, key, iv, options.decode_inline,
                        options.pass_once, templ.body, choice.texts, choice.keeping, site);
    if (!sealed)
        return false;
    const cipher::BytesResult opened = cipher::aes256gcm_open(key.content, iv, *sealed);
    return opened.ok() && opened.value() == plain;
}

} // namespace

ProtectResult protect_page_aes_file(QString source, const AesRunKey& key, const PageOptions& options,
                                    const PageTemplate& templ, const AesPageChoice& choice,
                                    const PagePlace& place)
{
    if (!templ.error.isEmpty())
        return {false, {}, templ.error, {}};

    // A fresh IV for every page: pages of one run share the content key.
    const cipher::BytesResult iv = cipher::random_bytes(kAesIvBytes);
    if (!iv.ok())
        return {false, {}, iv.error(), {}};
    SpansLeft spansLeft;
    // The text, its encryption and the page's base64 of it share as few copies as can be: a large page
    // needs less than four bytes of memory for each of its own.
    QByteArray data = aes_page_plaintext(std::move(source), choice, &spansLeft);
    // The file's size is checked before reading, but text of a single-byte encoding can grow by half as
    // UTF-8 and more: a page whose base64 text the reader's browser cannot hold would never open.
    const qint64 base64Size = (qint64(data.size()) + cipher::kGcmTagBytes + 2) / 3 * 4;
    if (base64Size > longest_browser_string())
        return {false,
                {},
                QStringLiteral("its text is %1 bytes as UTF-8, so its encrypted text would be %2 characters, "
                               "more than the %3 a browser holds in one string: the page could never be "
                               "opened; not protected")
                    .arg(QLocale(QLocale::English).toString(qint64(data.size())),
                         QLocale(QLocale::English).toString(base64Size),
                         QLocale(QLocale::English).toString(longest_browser_string())),
                {}};
    if (!place.existing.isEmpty() &&
        sameAsExisting(place.existing, data, key, options, templ, choice, place.site)) {
        ProtectResult unchanged{true, {}, {}, spansLeft};
        unchanged.unchanged = true;
        return unchanged;
    }
    const cipher::BytesResult sealed = cipher::aes256gcm_seal_in_place(key.content, iv.value(), data);
    if (!sealed.ok())
        return {false, {}, sealed.error(), {}};
    ProtectResult result{true, {}, {}, spansLeft};
    result.bytes = build_aes_page_bytes(key, iv.value(), data, options.decode_inline, options.pass_once,
                                        templ.body, choice.texts, choice.keeping, place.site);
    return result;
}

ProtectResult protect_page_aes(const QString& source, const AesRunKey& key, const PageOptions& options,
                               const PageTemplate& templ, const AesPageChoice& choice)
{
    ProtectResult result = protect_page_aes_file(source, key, options, templ, choice);
    if (result.ok) {
        result.page = QString::fromUtf8(result.bytes.chopped(2));
        result.bytes.clear();
    }
    return result;
}

AesFormat::AesFormat(AesRunKey key, const PageOptions& options, PageTemplate templ, AesPageChoice choice)
    : PageFormat(options), m_key(std::move(key)), m_template(std::move(templ)), m_choice(std::move(choice))
{
    if (m_key.content.size() != cipher::kAesKeyBytes || !m_template.error.isEmpty())
        return;
    // HKDF-Expand of one block with the content key as its pseudorandom key: a key of its own, which
    // tells nothing about the content key.
    const cipher::BytesResult derived =
        cipher::hmac_sha256(m_key.content, QByteArray("quillmoor page fingerprint key\x01"));
    if (!derived.ok())
        return;
    m_fingerprintKey = derived.value();
    m_settings = runSettingsDigest(m_key, options, m_template, m_choice);
}

QByteArray AesFormat::fingerprint(QByteArrayView source, const PagePlace& place, QByteArrayView context) const
{
    return page_fingerprint(m_fingerprintKey, m_settings, place, context, source);
}

ProtectResult AesFormat::protect(QString source) const
{
    // The template as it was read when the run began: the same for every page of the run.
    return protect_page_aes_file(std::move(source), m_key, options(), m_template, m_choice);
}

ProtectResult AesFormat::protect_at(QString source, const PagePlace& place) const
{
    return protect_page_aes_file(std::move(source), m_key, options(), m_template, m_choice, place);
}

QString AesFormat::decoder_script() const
{
    return cipher::aes_decoding_script();
}

qint64 AesFormat::max_page_bytes() const
{
    return kMaxAesPageBytes;
}

QString AesFormat::share_fragment() const
{
    if (m_key.keks.isEmpty())
        return {};
    return QStringLiteral("qm-key=") + QLatin1String(m_key.keks.first().toBase64(
                                           QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

} // namespace protect
