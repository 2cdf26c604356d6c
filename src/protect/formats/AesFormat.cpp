// SPDX-License-Identifier: MIT
#include "protect/formats/AesFormat.h"

#include "cipher/AesGcm.h"
#include "cipher/Scripts.h"
#include "protect/PageLimit.h"
#include "protect/Site.h"
#include "protect/Spans.h"

#include <algorithm>

namespace protect {

namespace {

// Every page of this format starts so; is_aes_page relies on it.
const char* const kPagePrefix = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
const char* const kDataStart = "<script type=\"application/json\" id=\"quillmoor-aes-data\">"
                               "{\"format\":\"quillmoor-aes-gcm\"";
const char* const kKeyCheckLabel = "Quillmoor AES-GCM key check";

const char* const kHead =
    "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
    "<title>Protected page</title>\n"
    "<style>\n"
    "#quillmoor-aes-form{margin:2em auto;max-width:24em;padding:0 1em;font-family:sans-serif}\n"
    "#quillmoor-aes-password{width:100%;box-sizing:border-box;font-size:1.1em}\n"
    "#quillmoor-aes-message{color:#a40000;font-weight:bold}\n"
    "#quillmoor-aes-message:empty{display:none}\n"
    "#quillmoor-aes-banner{margin:1em 0 0;padding:4px;background:red;color:#fff;text-align:center;"
    "font:12px Verdana,Arial,Helvetica,sans-serif}\n"
    "#quillmoor-aes-banner a{color:#fff;font-weight:bold}\n"
    "</style>\n";

// Shown at once, before the decoder has run; the field has no name, so a form sent before the decoder is
// ready takes no password along.
const char* const kForm =
    "<form id=\"quillmoor-aes-form\">\n"
    "<p><label for=\"quillmoor-aes-password\">Enter password</label></p>\n"
    "<p><input id=\"quillmoor-aes-password\" type=\"password\" "
    "autocomplete=\"current-password\" required autofocus></p>\n"
    "<p><button type=\"submit\">Open page</button></p>\n"
    "<p id=\"quillmoor-aes-message\" role=\"alert\"></p>\n"
    "</form>\n"
    "<noscript><p>This page is encrypted: it opens only with JavaScript.</p></noscript>\n";

// The notice banner's look and words in valid HTML, for the page before it is opened. The opened page
// carries the banner itself.
QString lockedBanner()
{
    return QStringLiteral(
               "<p id=\"quillmoor-aes-banner\">This page is protected by Quillmoor&nbsp;<a href=\"") +
           site_address().toHtmlEscaped() + QStringLiteral("\" target=\"_blank\" rel=\"noopener\">") +
           site_host().toHtmlEscaped() + QStringLiteral("</a></p>\n");
}

// The data block up to the ciphertext's base64 text, and after it. Only fixed names, numbers and base64
// text: nothing in it can end the script element or the string.
QString dataBlockHead(const AesKey& key, const QByteArray& iv, bool pass_once)
{
    return QLatin1String(kDataStart) +
           QStringLiteral(
               ",\"version\":%1,\"kdf\":\"PBKDF2-HMAC-SHA-256\",\"cipher\":\"AES-256-GCM\","
               "\"iterations\":%2,\"salt\":\"%3\",\"check\":\"%4\",\"iv\":\"%5\",\"once\":%6,\"data\":\"")
               .arg(kAesFormatVersion)
               .arg(key.iterations)
               .arg(QLatin1String(key.salt.toBase64()), QLatin1String(key.check.toBase64()),
                    QLatin1String(iv.toBase64()), pass_once ? QStringLiteral("1") : QStringLiteral("0"));
}

const char* const kDataEnd = "\"}</script>\n";

// Standard base64 with padding, as QByteArray::toBase64 gives it, written straight into out.
char* writeBase64(const QByteArray& bytes, char* out)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    for (; i + 3 <= size; i += 3) {
        const unsigned value = (unsigned(in[i]) << 16) | (unsigned(in[i + 1]) << 8) | in[i + 2];
        *out++ = kAlphabet[(value >> 18) & 63];
        *out++ = kAlphabet[(value >> 12) & 63];
        *out++ = kAlphabet[(value >> 6) & 63];
        *out++ = kAlphabet[value & 63];
    }
    if (i < size) {
        const bool two = i + 1 < size;
        const unsigned value = (unsigned(in[i]) << 16) | (two ? unsigned(in[i + 1]) << 8 : 0u);
        *out++ = kAlphabet[(value >> 18) & 63];
        *out++ = kAlphabet[(value >> 12) & 63];
        *out++ = two ? kAlphabet[(value >> 6) & 63] : '=';
        *out++ = '=';
    }
    return out;
}

// The form goes first inside the body: after the template body's own start tag, or in a body of our own
// followed by the banner.
QString bodyPart(const QString& template_body)
{
    const qsizetype tagEnd = template_body.size() >= 15 ? template_body.indexOf(u'>') : -1;
    if (tagEnd < 0)
        return QStringLiteral("<body>\n") + QLatin1String(kForm) + lockedBanner() +
               QStringLiteral("</body>\n</html>");
    QString body =
        template_body.left(tagEnd + 1) + u'\n' + QLatin1String(kForm) + template_body.mid(tagEnd + 1);
    if (!body.contains(QLatin1String("</body"), Qt::CaseInsensitive))
        body += QStringLiteral("\n</body>");
    if (!body.contains(QLatin1String("</html"), Qt::CaseInsensitive))
        body += QStringLiteral("\n</html>");
    return body;
}

} // namespace

QString aes_decoder_file_name()
{
    return QStringLiteral("se-aes.js");
}

AesKeyResult derive_aes_key(const QString& password, int iterations, const QByteArray& salt)
{
    if (iterations < kAesMinIterations || iterations > kAesMaxIterations)
        return {false,
                {},
                QStringLiteral("The key needs %1 to %2 iterations, not %3")
                    .arg(kAesMinIterations)
                    .arg(kAesMaxIterations)
                    .arg(iterations)};
    AesKey key;
    key.iterations = iterations;
    if (salt.isEmpty()) {
        const cipher::BytesResult random = cipher::random_bytes(kAesSaltBytes);
        if (!random.ok)
            return {false, {}, random.error};
        key.salt = random.bytes;
    } else {
        key.salt = salt;
    }
    const cipher::BytesResult derived =
        cipher::pbkdf2_sha256(password.toUtf8(), key.salt, iterations, cipher::kAesKeyBytes);
    if (!derived.ok)
        return {false, {}, derived.error};
    key.key = derived.bytes;
    const cipher::BytesResult mac = cipher::hmac_sha256(key.key, QByteArray(kKeyCheckLabel));
    if (!mac.ok)
        return {false, {}, mac.error};
    key.check = mac.bytes.left(kAesCheckBytes);
    return {true, key, {}};
}

QString aes_page_text(const QString& source, SpansLeft* left)
{
    return notice_banner() + prepare(source, left);
}

QByteArray aes_page_plaintext(QString source, SpansLeft* left)
{
    QString cleaned = prepare(std::move(source), left);
    const QByteArray banner = notice_banner().toUtf8();
    // Room for the tag, which the encryption appends in place.
    QByteArray plain;
    plain.reserve(banner.size() + cleaned.size() * 3 + cipher::kGcmTagBytes);
    plain.append(banner);
    // In slices, so the UTF-8 text is the only large copy besides the cleaned text.
    constexpr qsizetype kSlice = qsizetype(1) << 20;
    for (qsizetype at = 0; at < cleaned.size();) {
        qsizetype end = std::min(cleaned.size(), at + kSlice);
        if (end < cleaned.size() && cleaned.at(end - 1).isHighSurrogate())
            --end; // a pair stays together
        plain.append(QStringView(cleaned).mid(at, end - at).toUtf8());
        at = end;
    }
    return plain;
}

QByteArray build_aes_page_bytes(const AesKey& key, const QByteArray& iv, const QByteArray& sealed,
                                bool decode_inline, bool pass_once, const QString& template_body)
{
    const QString decode_script = cipher::aes_decoding_script();
    const QByteArray head =
        (QLatin1String(kPagePrefix) + QLatin1String(kHead) + dataBlockHead(key, iv, pass_once)).toUtf8();
    QString tail = QLatin1String(kDataEnd);
    if (decode_inline)
        tail += QStringLiteral("<script>") + decode_script + QStringLiteral("</script>\n");
    else
        tail += QStringLiteral("<script src=\"") + aes_decoder_file_name() +
                QStringLiteral("\" defer></script>\n");
    tail += QStringLiteral("</head>\n") + bodyPart(template_body) + QStringLiteral("\r\n");
    const QByteArray tailBytes = tail.toUtf8();

    // One buffer of the exact size: the ciphertext's base64 text is written straight into it.
    const qsizetype base64Size = (sealed.size() + 2) / 3 * 4;
    QByteArray page(head.size() + base64Size + tailBytes.size(), Qt::Uninitialized);
    char* at = std::copy(head.cbegin(), head.cend(), page.data());
    at = writeBase64(sealed, at);
    std::copy(tailBytes.cbegin(), tailBytes.cend(), at);
    return page;
}

QString build_aes_page(const AesKey& key, const QByteArray& iv, const QByteArray& sealed, bool decode_inline,
                       bool pass_once, const QString& template_body)
{
    const QByteArray bytes = build_aes_page_bytes(key, iv, sealed, decode_inline, pass_once, template_body);
    return QString::fromUtf8(bytes.chopped(2)); // without the file's closing line break
}

ProtectResult protect_page_aes_file(QString source, const AesKey& key, const PageOptions& options,
                                    const PageTemplate& templ)
{
    if (!templ.error.isEmpty())
        return {false, {}, templ.error, {}};

    // A fresh IV for every page: pages of one run share the key.
    const cipher::BytesResult iv = cipher::random_bytes(kAesIvBytes);
    if (!iv.ok)
        return {false, {}, iv.error, {}};
    SpansLeft spansLeft;
    // The text, its encryption and the page's base64 of it share as few copies as can be: a large page
    // needs less than four bytes of memory for each of its own.
    QByteArray data = aes_page_plaintext(std::move(source), &spansLeft);
    const cipher::BytesResult sealed = cipher::aes256gcm_seal_in_place(key.key, iv.bytes, data);
    if (!sealed.ok)
        return {false, {}, sealed.error, {}};
    ProtectResult result{true, {}, {}, spansLeft};
    result.bytes =
        build_aes_page_bytes(key, iv.bytes, data, options.decode_inline, options.pass_once, templ.body);
    return result;
}

ProtectResult protect_page_aes(const QString& source, const AesKey& key, const PageOptions& options,
                               const PageTemplate& templ)
{
    ProtectResult result = protect_page_aes_file(source, key, options, templ);
    if (result.ok) {
        result.page = QString::fromUtf8(result.bytes.chopped(2));
        result.bytes.clear();
    }
    return result;
}

AesFormat::AesFormat(const AesKey& key, const PageOptions& options, PageTemplate templ)
    : PageFormat(options), m_key(key), m_template(std::move(templ))
{}

ProtectResult AesFormat::protect(QString source) const
{
    // The template as it was read when the run began: the same for every page of the run.
    return protect_page_aes_file(std::move(source), m_key, options(), m_template);
}

QString AesFormat::decoder_script() const
{
    return cipher::aes_decoding_script();
}

qint64 AesFormat::max_page_bytes() const
{
    return kMaxAesPageBytes;
}

bool is_aes_page(const QString& text)
{
    // As this program writes it, also after an editor or an upload added white space or a byte-order mark in
    // front or changed the letter case of the doctype: the data block stands in the head.
    qsizetype at = 0;
    while (at < text.size() && (text.at(at).isSpace() || text.at(at) == QChar(0xFEFF)))
        ++at;
    if (!QStringView(text).mid(at).startsWith(QLatin1String("<!DOCTYPE html>"), Qt::CaseInsensitive))
        return false;
    const qsizetype data = text.indexOf(QLatin1String(kDataStart), at);
    if (data < 0)
        return false;
    const qsizetype body = text.indexOf(QLatin1String("<body"), at, Qt::CaseInsensitive);
    return body < 0 || data < body;
}

} // namespace protect
