// SPDX-License-Identifier: MIT
#include "protect/formats/AesReaderPage.h"

#include "cipher/Scripts.h"
#include "protect/Site.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace protect {

namespace {

// Every page of this format starts so up to the language; is_aes_page relies on the data block.
const char* const kDataStart = "<script type=\"application/json\" id=\"quillmoor-aes-data\">"
                               "{\"format\":\"quillmoor-aes-gcm\"";

// The default look: a card in the middle of the page, light or dark as the reader's system is. The
// colours are custom properties, so the reader's own accent and background replace them in one place.
const char* const kStyle =
    ":root{color-scheme:light dark;--quillmoor-accent:#0b57d0;--quillmoor-on-accent:#fff;"
    "--quillmoor-background:#eef1f5;--quillmoor-card:#fff;--quillmoor-text:#1b1d21;"
    "--quillmoor-border:#6b717b}\n"
    "@media (prefers-color-scheme:dark){:root{--quillmoor-accent:#a8c7fa;--quillmoor-on-accent:#062e6f;"
    "--quillmoor-background:#121316;--quillmoor-card:#1f2125;--quillmoor-text:#e6e7ea;"
    "--quillmoor-border:#8d939c}}\n";
const char* const kLayout =
    "body.quillmoor-aes{margin:0;min-height:100vh;padding:1rem;box-sizing:border-box;display:flex;"
    "flex-direction:column;align-items:center;justify-content:center;"
    "background:var(--quillmoor-background);color:var(--quillmoor-text)}\n"
    "#quillmoor-aes-form{box-sizing:border-box;width:100%;max-width:24rem;margin:1.5rem auto;padding:1.5rem;"
    "background:var(--quillmoor-card);color:var(--quillmoor-text);border-radius:.75rem;"
    "box-shadow:0 1px 3px rgba(0,0,0,.2),0 8px 24px rgba(0,0,0,.12);"
    "font:1rem/1.5 system-ui,-apple-system,\"Segoe UI\",Roboto,\"Helvetica Neue\",Arial,sans-serif}\n"
    "#quillmoor-aes-form label{display:block;margin:0 0 .5rem;font-weight:600}\n"
    ".quillmoor-aes-field{display:flex;gap:.5rem}\n"
    "#quillmoor-aes-password{flex:1;min-width:0;min-height:2.75rem;box-sizing:border-box;padding:.5rem "
    ".75rem;"
    "font:inherit;font-size:1.0625rem;color:var(--quillmoor-text);background:var(--quillmoor-card);"
    "border:1px solid var(--quillmoor-border);border-radius:.5rem}\n"
    "#quillmoor-aes-form button{min-width:2.75rem;min-height:2.75rem;box-sizing:border-box;padding:.5rem "
    "1rem;"
    "font:inherit;font-weight:600;border-radius:.5rem;cursor:pointer}\n"
    "#quillmoor-aes-show{color:var(--quillmoor-text);background:transparent;"
    "border:1px solid var(--quillmoor-border)}\n"
    "#quillmoor-aes-submit{display:block;width:100%;margin-top:1rem;color:var(--quillmoor-on-accent);"
    "background:var(--quillmoor-accent);border:1px solid var(--quillmoor-accent)}\n"
    "#quillmoor-aes-form :focus-visible{outline:3px solid var(--quillmoor-accent);outline-offset:2px}\n"
    "#quillmoor-aes-message{margin:1rem 0 0;font-weight:600}\n"
    "#quillmoor-aes-message:empty{display:none}\n"
    "#quillmoor-aes-banner{margin:1em 0 0;padding:4px;background:red;color:#fff;text-align:center;"
    "font:12px Verdana,Arial,Helvetica,sans-serif}\n"
    "#quillmoor-aes-banner a{color:#fff;font-weight:bold}\n";

QString orDefault(const QString& text, const char* fallback)
{
    return text.isEmpty() ? QString::fromLatin1(fallback) : text;
}

// The text colour that reads best on a colour of the #rgb family (WCAG's relative luminance); a colour's
// name gives white with a dark outline, which reads on any.
QString onAccent(const QString& colour)
{
    if (!colour.startsWith(u'#'))
        return QStringLiteral("#fff;text-shadow:0 0 2px #000");
    const QString digits = colour.mid(1);
    const bool shortForm = digits.size() <= 4;
    const auto channel = [&](qsizetype index) {
        const int value = shortForm ? digits.mid(index, 1).repeated(2).toInt(nullptr, 16)
                                    : digits.mid(index * 2, 2).toInt(nullptr, 16);
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double luminance = 0.2126 * channel(0) + 0.7152 * channel(1) + 0.0722 * channel(2);
    // Contrast with white against contrast with black.
    return 1.05 / (luminance + 0.05) >= (luminance + 0.05) / 0.05 ? QStringLiteral("#fff")
                                                                  : QStringLiteral("#000");
}

// The page's head from the viewport on: the title and the style with the reader's colours.
QString headPart(const ReaderTexts& texts)
{
    QString head = QStringLiteral("<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                                  "<title>") +
                   orDefault(texts.title, "Protected page").toHtmlEscaped() +
                   QStringLiteral("</title>\n<style>\n") + QLatin1String(kStyle);
    // check_reader_texts let only a colour's hex digits or letters through: nothing can leave the rule.
    if (!texts.accent.isEmpty())
        head += QStringLiteral(":root{--quillmoor-accent:%1;--quillmoor-on-accent:%2}\n")
                    .arg(texts.accent, onAccent(texts.accent));
    if (!texts.background.isEmpty())
        head += QStringLiteral(":root{--quillmoor-background:%1}\n").arg(texts.background);
    return head + QLatin1String(kLayout) + QStringLiteral("</style>\n");
}

// Shown at once, before the decoder has run; the field has no name, so a form sent before the decoder is
// ready takes no password along. The reader turns Show into Hide and back.
QString formPart(const ReaderTexts& texts)
{
    return QStringLiteral("<form id=\"quillmoor-aes-form\">\n<label for=\"quillmoor-aes-password\">") +
           orDefault(texts.instructions, "Enter password").toHtmlEscaped() +
           QStringLiteral("</label>\n<div class=\"quillmoor-aes-field\">"
                          "<input id=\"quillmoor-aes-password\" type=\"password\" "
                          "autocomplete=\"current-password\" required autofocus>"
                          "<button id=\"quillmoor-aes-show\" type=\"button\" aria-pressed=\"false\" "
                          "aria-controls=\"quillmoor-aes-password\">Show</button></div>\n"
                          "<button id=\"quillmoor-aes-submit\" type=\"submit\">") +
           orDefault(texts.button, "Open page").toHtmlEscaped() +
           QStringLiteral(
               "</button>\n"
               "<p id=\"quillmoor-aes-message\" role=\"status\" aria-live=\"polite\"></p>\n"
               "</form>\n"
               "<noscript><p>This page is encrypted: it opens only with JavaScript.</p></noscript>\n");
}

// The notice banner's look and words in valid HTML, for the page before it is opened. The opened page
// carries the banner itself.
QString lockedBanner()
{
    return QStringLiteral(
               "<p id=\"quillmoor-aes-banner\">This page is protected by Quillmoor&nbsp;<a href=\"") +
           site_address().toHtmlEscaped() + QStringLiteral("\" target=\"_blank\" rel=\"noopener\">") +
           site_host().toHtmlEscaped() + QStringLiteral("</a></p>\n");
}

// A JSON string whose text cannot end the script element it stands in, nor a line of script in old
// engines: < > & and the two line separators as \u escapes; a lone surrogate too, so it survives.
QString jsonString(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        if (pair) {
            out += text.at(i);
            out += text.at(++i);
        } else if (c == u'"' || c == u'\\') {
            out += u'\\';
            out += QChar(c);
        } else if (c < 0x20 || c == u'<' || c == u'>' || c == u'&' || c == 0x2028 || c == 0x2029 ||
                   QChar::isSurrogate(c)) {
            out += QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
        } else {
            out += QChar(c);
        }
    }
    return out + u'"';
}

// The data block up to the ciphertext's base64 text. Besides fixed names, numbers and base64 text only the
// reader's own words, escaped by jsonString.
QString dataBlockHead(const AesRunKey& key, const QByteArray& iv, bool pass_once, const ReaderTexts& texts,
                      const AesKeeping& keeping, const QString& site)
{
    QStringList wrapped;
    for (const QByteArray& one : key.wrapped)
        wrapped << QStringLiteral("\"%1\"").arg(QLatin1String(one.toBase64()));
    QStringList words;
    if (!texts.wrong.isEmpty())
        words << QStringLiteral("\"wrong\":") + jsonString(texts.wrong);
    if (!texts.damaged.isEmpty())
        words << QStringLiteral("\"damaged\":") + jsonString(texts.damaged);
    return QLatin1String(kDataStart) +
           QStringLiteral(",\"version\":%1,\"kdf\":\"PBKDF2-HMAC-SHA-256\",\"cipher\":\"AES-256-GCM\","
                          "\"iterations\":%2,\"salt\":\"%3\",\"keys\":[%4],\"iv\":\"%5\",\"once\":%6,")
               .arg(kAesFormatVersion)
               .arg(key.iterations)
               .arg(QLatin1String(key.salt.toBase64()), wrapped.join(u','), QLatin1String(iv.toBase64()),
                    pass_once ? QStringLiteral("1") : QStringLiteral("0")) +
           (keeping.rememberDays > 0 ? QStringLiteral("\"remember\":%1,").arg(keeping.rememberDays)
                                     : QString()) +
           (keeping.lockButton ? QStringLiteral("\"lock\":1,") : QString()) +
           (words.isEmpty() ? QString()
                            : QStringLiteral("\"texts\":{") + words.join(u',') + QStringLiteral("},")) +
           (site.isEmpty() ? QString() : QStringLiteral("\"site\":") + jsonString(site) + u',') +
           QStringLiteral("\"data\":\"");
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
QString bodyPart(const QString& template_body, const ReaderTexts& texts)
{
    const qsizetype tagEnd = template_body.size() >= 15 ? template_body.indexOf(u'>') : -1;
    if (tagEnd < 0)
        return QStringLiteral("<body class=\"quillmoor-aes\">\n") + formPart(texts) + lockedBanner() +
               QStringLiteral("</body>\n</html>");
    QString body = template_body.left(tagEnd + 1) + u'\n' + formPart(texts) + template_body.mid(tagEnd + 1);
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

namespace {

// A page's bytes up to the ciphertext's base64 text, and from its end on.
QByteArray pageHead(const AesRunKey& key, const QByteArray& iv, bool pass_once, const ReaderTexts& texts,
                    const AesKeeping& keeping, const QString& site)
{
    return (QStringLiteral("<!DOCTYPE html>\n<html lang=\"") + orDefault(texts.lang, "en").toHtmlEscaped() +
            QStringLiteral("\">\n<head>\n<meta charset=\"utf-8\">\n") + headPart(texts) +
            dataBlockHead(key, iv, pass_once, texts, keeping, site))
        .toUtf8();
}

QByteArray pageTail(bool decode_inline, const QString& template_body, const ReaderTexts& texts,
                    const QString& site)
{
    QString tail = QLatin1String(kDataEnd);
    if (decode_inline)
        tail += QStringLiteral("<script>") + cipher::aes_decoding_script() + QStringLiteral("</script>\n");
    else
        // site is only ever "./" or "../" repeated: nothing in it needs escaping.
        tail += QStringLiteral("<script src=\"") + (site == QLatin1String("./") ? QString() : site) +
                aes_decoder_file_name() + QStringLiteral("\" defer></script>\n");
    tail += QStringLiteral("</head>\n") + bodyPart(template_body, texts) + QStringLiteral("\r\n");
    return tail.toUtf8();
}

// Base64 text exactly as writeBase64 writes it (padding only at the end, the unused bits of the last digit
// zero) decoded into out; false for any other text. One pass, with no second copy to compare against.
bool readExactBase64(const char* in, qsizetype size, QByteArray& out)
{
    static const std::array<int, 256> digits = [] {
        std::array<int, 256> table{};
        table.fill(-1);
        const char* const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i)
            table[static_cast<unsigned char>(alphabet[i])] = i;
        return table;
    }();
    if (size % 4 != 0)
        return false;
    const qsizetype padding = size >= 4 && in[size - 1] == '=' ? (in[size - 2] == '=' ? 2 : 1) : 0;
    out.resize(size / 4 * 3 - padding);
    auto* at = reinterpret_cast<unsigned char*>(out.data());
    const auto* text = reinterpret_cast<const unsigned char*>(in);
    const qsizetype whole = size - (padding > 0 ? 4 : 0);
    for (qsizetype i = 0; i < whole; i += 4) {
        const int a = digits[text[i]], b = digits[text[i + 1]], c = digits[text[i + 2]],
                  d = digits[text[i + 3]];
        if ((a | b | c | d) < 0)
            return false;
        const unsigned value = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6 | unsigned(d);
        *at++ = static_cast<unsigned char>(value >> 16);
        *at++ = static_cast<unsigned char>(value >> 8);
        *at++ = static_cast<unsigned char>(value);
    }
    if (padding == 0)
        return true;
    const unsigned char* last = text + whole;
    const int a = digits[last[0]], b = digits[last[1]], c = padding == 1 ? digits[last[2]] : 0;
    if ((a | b | c) < 0 || (padding == 2 ? (b & 15) != 0 : (c & 3) != 0))
        return false;
    const unsigned value = unsigned(a) << 18 | unsigned(b) << 12 | unsigned(c) << 6;
    *at++ = static_cast<unsigned char>(value >> 16);
    if (padding == 1)
        *at = static_cast<unsigned char>(value >> 8);
    return true;
}

} // namespace

std::optional<QByteArray> aes_page_sealed(const QByteArray& page, qsizetype sealedSize, const AesRunKey& key,
                                          const QByteArray& iv, bool decode_inline, bool pass_once,
                                          const QString& template_body, const ReaderTexts& texts,
                                          const AesKeeping& keeping, const QString& site)
{
    const QByteArray head = pageHead(key, iv, pass_once, texts, keeping, site);
    const QByteArray tail = pageTail(decode_inline, template_body, texts, site);
    const qsizetype base64Size = (sealedSize + 2) / 3 * 4;
    if (page.size() != head.size() + base64Size + tail.size() || !page.startsWith(head) ||
        !page.endsWith(tail))
        return std::nullopt;
    // Only base64 as this program writes it: another spelling of the same bytes is not the same file.
    QByteArray sealed;
    if (!readExactBase64(page.constData() + head.size(), base64Size, sealed))
        return std::nullopt;
    return sealed;
}

QByteArray aes_page_iv(const QByteArray& page)
{
    const qsizetype data = page.indexOf(kDataStart);
    if (data < 0)
        return {};
    static const QByteArray kIvField = QByteArrayLiteral(",\"iv\":\"");
    const qsizetype at = page.indexOf(kIvField, data);
    const qsizetype base64Size = qsizetype(kAesIvBytes + 2) / 3 * 4;
    if (at < 0 || page.size() < at + kIvField.size() + base64Size + 1 ||
        page.at(at + kIvField.size() + base64Size) != '"')
        return {};
    const auto decoded = QByteArray::fromBase64Encoding(page.mid(at + kIvField.size(), base64Size),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    return decoded && decoded.decoded.size() == kAesIvBytes ? decoded.decoded : QByteArray();
}

QByteArray build_aes_page_bytes(const AesRunKey& key, const QByteArray& iv, const QByteArray& sealed,
                                bool decode_inline, bool pass_once, const QString& template_body,
                                const ReaderTexts& texts, const AesKeeping& keeping, const QString& site)
{
    const QByteArray head = pageHead(key, iv, pass_once, texts, keeping, site);
    const QByteArray tailBytes = pageTail(decode_inline, template_body, texts, site);

    // One buffer of the exact size: the ciphertext's base64 text is written straight into it.
    const qsizetype base64Size = (sealed.size() + 2) / 3 * 4;
    QByteArray page(head.size() + base64Size + tailBytes.size(), Qt::Uninitialized);
    char* at = std::copy(head.cbegin(), head.cend(), page.data());
    at = writeBase64(sealed, at);
    std::copy(tailBytes.cbegin(), tailBytes.cend(), at);
    return page;
}

QString build_aes_page(const AesRunKey& key, const QByteArray& iv, const QByteArray& sealed,
                       bool decode_inline, bool pass_once, const QString& template_body,
                       const ReaderTexts& texts, const AesKeeping& keeping)
{
    const QByteArray bytes =
        build_aes_page_bytes(key, iv, sealed, decode_inline, pass_once, template_body, texts, keeping);
    return QString::fromUtf8(bytes.chopped(2)); // without the file's closing line break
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
    // No body before it; the search stops at the data block, so the long ciphertext is not read letter by
    // letter.
    return !QStringView(text).mid(at, data - at).contains(QLatin1String("<body"), Qt::CaseInsensitive);
}

} // namespace protect
