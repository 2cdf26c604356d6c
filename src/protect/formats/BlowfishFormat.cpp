// SPDX-License-Identifier: MIT
#include "protect/formats/BlowfishFormat.h"

#include "cipher/AesGcm.h"
#include "cipher/Scripts.h"
#include "protect/Driver.h"
#include "protect/PageBuilder.h"
#include "protect/PageLimit.h"
#include "protect/PasswordRules.h"
#include "protect/formats/BlowfishOpen.h"
#include "protect/formats/Fingerprint.h"
#include "protect/formats/KekCache.h"

#include <QCryptographicHash>
#include <QStringView>

namespace protect {

namespace {

// Bumped whenever what a page holds changes for the same source and settings (span removal, the banner,
// the page around the digits): fingerprints of older pages then match nothing.
constexpr char kFingerprintLayout[] = "quillmoor-blowfish page fingerprint 1 " QUILLMOOR_VERSION;
// The page itself lets a guessed password be tried at the cost of Blowfish's key schedule; its fingerprint,
// published in the list of written files, must cost more than that to try one against.
constexpr int kFingerprintRounds = 100000;

} // namespace

BlowfishFormat::BlowfishFormat(const RunSettings& settings, PageTemplate templ)
    : PageFormat(settings.options), m_password(settings.password), m_encScript(settings.enc_script),
      m_template(std::move(templ)), m_busy(settings.busy)
{}

ProtectResult BlowfishFormat::protect(QString source) const
{
    // The template as it was read when the run began: the same for every page of the run.
    if (!m_template.error.isEmpty())
        return {false, {}, m_template.error, {}};
    // page_frame may put "<body></body>" in place of a short body; each page starts from the run's template.
    QString templateBody = m_template.body;
    QString decodeScript;
    PageFrame frame = page_frame(options().use_js_prompt, options().decode_inline, options().pass_once,
                                 templateBody, decodeScript);
    // The file's bytes are made once: the ciphertext goes straight in after the part before it.
    ProtectResult result{true, {}, {}, {}};
    result.bytes = std::move(frame.before);
    const EncryptResult encrypted = encrypt_page_into(std::move(source), m_password, m_encScript,
                                                      result.bytes, m_busy, frame.after.size());
    if (!encrypted)
        return {false, {}, encrypted.error(), {}};
    result.bytes.append(frame.after);
    result.spansLeft = encrypted->spansLeft;
    return result;
}

QByteArray BlowfishFormat::fingerprint(QByteArrayView source, const PagePlace& place,
                                       QByteArrayView context) const
{
    std::call_once(m_fingerprintOnce, [this] { makeFingerprintKey(); });
    return page_fingerprint(m_fingerprintKey, m_settings, place, context, source);
}

// What every page of the run depends on besides its source: the page around the digits (template, the
// way it asks, where its decoder is), the encoding script, the banner; and the key, from the password.
void BlowfishFormat::makeFingerprintKey() const
{
    if (!m_template.error.isEmpty())
        return;
    QString templateBody = m_template.body;
    QString decodeScript;
    const PageFrame frame = page_frame(options().use_js_prompt, options().decode_inline, options().pass_once,
                                       templateBody, decodeScript);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    add_fingerprint_part(hash, kFingerprintLayout);
    add_fingerprint_part(hash, frame.before);
    add_fingerprint_part(hash, frame.after);
    add_fingerprint_part(hash, m_encScript.toUtf8());
    add_fingerprint_part(hash, notice_banner().toUtf8());
    const cipher::BytesResult key =
        cipher::pbkdf2_sha256(m_password.toUtf8(), QByteArrayLiteral("quillmoor blowfish page fingerprint"),
                              kFingerprintRounds, 32);
    if (!key.ok())
        return;
    m_settings = hash.result();
    m_fingerprintKey = key.value();
}

OpenedPage BlowfishFormat::open(const QString& text, const KekCache& passwords) const
{
    return open_blowfish_page(text, passwords.passwords());
}

QString BlowfishFormat::decoder_file_name() const
{
    return QStringLiteral("se.js");
}

QString BlowfishFormat::decoder_script() const
{
    return cipher::decoding_script();
}

qint64 BlowfishFormat::max_page_bytes() const
{
    return kMaxPageBytes;
}

QString BlowfishFormat::password_warning(const QString& password) const
{
    return long_password_warning(password);
}

bool BlowfishFormat::is_page(const QString& text)
{
    // "<HTML><HEAD><script" as this program writes it, allowing white space (and a byte-order
    // mark) before and between the tags and any letter case.
    qsizetype at = 0;
    const auto skipSpace = [&] {
        while (at < text.size() && (text.at(at).isSpace() || text.at(at) == QChar(0xFEFF)))
            ++at;
    };
    for (const QLatin1String tag :
         {QLatin1String("<html>"), QLatin1String("<head>"), QLatin1String("<script")}) {
        skipSpace();
        if (QStringView(text).mid(at, tag.size()).compare(tag, Qt::CaseInsensitive) != 0)
            return false;
        at += tag.size();
    }
    return text.contains(QLatin1String("OO00O0O='"));
}

} // namespace protect
