#include "protect/AesPage.h"

#include "cipher/AesGcm.h"
#include "cipher/Scripts.h"
#include "fileio/TextFile.h"
#include "protect/Driver.h"
#include "protect/Site.h"
#include "protect/Spans.h"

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

QString dataBlock(const AesKey& key, const QByteArray& iv, const QByteArray& sealed, bool pass_once)
{
    // Only fixed names, numbers and base64 text: nothing in it can end the script element or the string.
    return QLatin1String(kDataStart) +
           QStringLiteral(
               ",\"version\":%1,\"kdf\":\"PBKDF2-HMAC-SHA-256\",\"cipher\":\"AES-256-GCM\","
               "\"iterations\":%2,\"salt\":\"%3\",\"check\":\"%4\",\"iv\":\"%5\",\"once\":%6,\"data\":\"")
               .arg(kAesFormatVersion)
               .arg(key.iterations)
               .arg(QLatin1String(key.salt.toBase64()), QLatin1String(key.check.toBase64()),
                    QLatin1String(iv.toBase64()), pass_once ? QStringLiteral("1") : QStringLiteral("0")) +
           QLatin1String(sealed.toBase64()) + QStringLiteral("\"}</script>\n");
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

QString build_aes_page(const AesKey& key, const QByteArray& iv, const QByteArray& sealed, bool decode_inline,
                       bool pass_once, const QString& template_body, QString& decode_script)
{
    decode_script = cipher::aes_decoding_script();
    QString page = QLatin1String(kPagePrefix) + QLatin1String(kHead) + dataBlock(key, iv, sealed, pass_once);
    if (decode_inline)
        page += QStringLiteral("<script>") + decode_script + QStringLiteral("</script>\n");
    else
        page += QStringLiteral("<script src=\"") + aes_decoder_file_name() +
                QStringLiteral("\" defer></script>\n");
    page += QStringLiteral("</head>\n") + bodyPart(template_body);
    return page;
}

ProtectResult protect_page_aes(const QString& source, const AesKey& key, const PageOptions& options,
                               QString& template_body, QString& decode_script, const QString& templatePath)
{
    const fileio::ReadResult templ =
        fileio::read_text_file(templatePath.isEmpty() ? default_template_path() : templatePath);
    if (!templ.ok)
        return {false, {}, templ.error, {}};
    template_body = template_body_of(templ.text);

    // A fresh IV for every page: pages of one run share the key.
    const cipher::BytesResult iv = cipher::random_bytes(kAesIvBytes);
    if (!iv.ok)
        return {false, {}, iv.error, {}};
    SpansLeft spansLeft;
    const cipher::BytesResult sealed =
        cipher::aes256gcm_seal(key.key, iv.bytes, aes_page_text(source, &spansLeft).toUtf8());
    if (!sealed.ok)
        return {false, {}, sealed.error, {}};
    return {true,
            build_aes_page(key, iv.bytes, sealed.bytes, options.decode_inline, options.pass_once,
                           template_body, decode_script),
            {},
            spansLeft};
}

PageProtector aes_protector(const AesKey& key, const PageOptions& options, const QString& templatePath)
{
    PageProtector protector;
    protector.protect = [key, options, templatePath](const QString& source, QString& template_body,
                                                     QString& decode_script) {
        return protect_page_aes(source, key, options, template_body, decode_script, templatePath);
    };
    protector.decoder_file = aes_decoder_file_name();
    return protector;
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
