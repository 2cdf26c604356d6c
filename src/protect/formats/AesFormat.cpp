// SPDX-License-Identifier: MIT
#include "protect/formats/AesFormat.h"

#include "cipher/AesGcm.h"
#include "cipher/Scripts.h"
#include "protect/PageLimit.h"
#include "protect/Site.h"
#include "protect/Spans.h"

#include <QLocale>

#include <algorithm>
#include <array>
#include <cmath>

namespace protect {

namespace {

// Every page of this format starts so up to the language; is_aes_page relies on the data block.
const char* const kDataStart = "<script type=\"application/json\" id=\"quillmoor-aes-data\">"
                               "{\"format\":\"quillmoor-aes-gcm\"";
const char* const kKeyCheckLabel = "Quillmoor AES-GCM key check";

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
        if (!random.ok())
            return {false, {}, random.error()};
        key.salt = random.value();
    } else {
        key.salt = salt;
    }
    const cipher::BytesResult derived =
        cipher::pbkdf2_sha256(password.toUtf8(), key.salt, iterations, cipher::kAesKeyBytes);
    if (!derived.ok())
        return {false, {}, derived.error()};
    key.key = derived.value();
    const cipher::BytesResult mac = cipher::hmac_sha256(key.key, QByteArray(kKeyCheckLabel));
    if (!mac.ok())
        return {false, {}, mac.error()};
    key.check = mac.value().left(kAesCheckBytes);
    return {true, key, {}};
}

namespace {

bool isHtmlSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r';
}

bool isAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Just past the '>' that ends a tag whose name ends at `at`, passing over attribute values in quotes; -1
// when the page ends first.
qsizetype tagEnd(QStringView page, qsizetype at)
{
    const qsizetype n = page.size();
    for (;;) {
        while (at < n && (isHtmlSpace(page[at].unicode()) || page[at] == u'/'))
            ++at;
        if (at >= n)
            return -1;
        if (page[at] == u'>')
            return at + 1;
        ++at; // an attribute's name, whose first character may be anything
        while (at < n && !isHtmlSpace(page[at].unicode()) && page[at] != u'/' && page[at] != u'>' &&
               page[at] != u'=')
            ++at;
        while (at < n && isHtmlSpace(page[at].unicode()))
            ++at;
        if (at >= n || page[at] != u'=')
            continue;
        ++at;
        while (at < n && isHtmlSpace(page[at].unicode()))
            ++at;
        if (at < n && (page[at] == u'"' || page[at] == u'\'')) {
            const qsizetype close = page.indexOf(page[at], at + 1);
            if (close < 0)
                return -1;
            at = close + 1;
        } else {
            while (at < n && !isHtmlSpace(page[at].unicode()) && page[at] != u'>')
                ++at;
        }
    }
}

// Elements whose text the browser does not read as tags (with scripting on, as a reader's browser has it).
bool isRawText(QStringView name)
{
    static const char* const kNames[] = {"script", "style",   "textarea", "title",    "xmp",
                                         "iframe", "noembed", "noframes", "noscript", "plaintext"};
    return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* raw) {
        return name.compare(QLatin1String(raw), Qt::CaseInsensitive) == 0;
    });
}

// Where the end tag "</name" of a raw text element starts at or after `from`; -1 when it never ends.
qsizetype rawTextEnd(QStringView page, QStringView name, qsizetype from)
{
    for (qsizetype at = page.indexOf(QLatin1String("</"), from); at >= 0;
         at = page.indexOf(QLatin1String("</"), at + 2)) {
        const qsizetype after = at + 2 + name.size();
        if (page.mid(at + 2, name.size()).compare(name, Qt::CaseInsensitive) == 0 &&
            (after >= page.size() || isHtmlSpace(page[after].unicode()) || page[after] == u'>' ||
             page[after] == u'/'))
            return at;
    }
    return -1;
}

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

} // namespace

AesRunKeyResult make_aes_run_key(const QStringList& passwords, int iterations, const QByteArray& salt)
{
    const KekCache keks(passwords);
    return make_aes_run_key(keks, iterations, salt);
}

AesRunKeyResult make_aes_run_key(const KekCache& keks, int iterations, const QByteArray& salt)
{
    const auto failed = [](const QString& error) { return AesRunKeyResult{false, {}, error}; };
    if (keks.passwords().isEmpty())
        return failed(QStringLiteral("no password was given"));
    if (iterations < kAesMinIterations || iterations > kAesMaxIterations)
        return failed(QStringLiteral("The key needs %1 to %2 iterations, not %3")
                          .arg(kAesMinIterations)
                          .arg(kAesMaxIterations)
                          .arg(iterations));
    if (!salt.isEmpty() && salt.size() != kAesSaltBytes)
        return failed(
            QStringLiteral("a reused salt must be %1 bytes, not %2").arg(kAesSaltBytes).arg(salt.size()));
    AesRunKey key;
    key.iterations = iterations;
    key.salt = salt;
    if (key.salt.isEmpty()) {
        const cipher::BytesResult random = cipher::random_bytes(kAesSaltBytes);
        if (!random.ok())
            return failed(random.error());
        key.salt = random.value();
    }
    const cipher::BytesResult content = cipher::random_bytes(cipher::kAesKeyBytes);
    if (!content.ok())
        return failed(content.error());
    key.content = content.value();
    for (const KekResult& kek : keks.keks(key.salt, iterations)) {
        if (!kek.ok())
            return failed(kek.error());
        // Every wrapping has its own IV: the KEKs of two equal passwords are equal.
        const cipher::BytesResult iv = cipher::random_bytes(kAesIvBytes);
        if (!iv.ok())
            return failed(iv.error());
        const cipher::BytesResult sealed =
            cipher::aes256gcm_seal(kek.value(), iv.value(), key.content, QByteArray(kAesWrapLabel));
        if (!sealed.ok())
            return failed(sealed.error());
        key.keks << kek.value();
        key.wrapped << iv.value() + sealed.value();
    }
    return {true, key, {}};
}

AesRunKeyResult make_aes_run_key(const KekCache& keks, int iterations, const QByteArray& salt,
                                 const QByteArray& content, const QList<QByteArray>& wrapped)
{
    if (salt.size() != kAesSaltBytes || content.size() != cipher::kAesKeyBytes ||
        wrapped.size() != keks.passwords().size())
        return make_aes_run_key(keks, iterations, salt);
    AesRunKey key;
    key.content = content;
    key.salt = salt;
    key.iterations = iterations;
    key.wrapped = wrapped;
    key.reused = true;
    QList<bool> opened(wrapped.size(), false);
    for (const KekResult& kek : keks.keks(salt, iterations)) {
        if (!kek.ok())
            return make_aes_run_key(keks, iterations, salt);
        // Each password opens a wrapped key of its own: two passwords never share one.
        qsizetype match = -1;
        for (qsizetype i = 0; i < wrapped.size() && match < 0; ++i) {
            if (!opened.at(i) && unwrap_aes_content_key(kek.value(), wrapped.at(i)) == content)
                match = i;
        }
        if (match < 0)
            return make_aes_run_key(keks, iterations, salt);
        opened[match] = true;
        key.keks << kek.value();
    }
    return {true, key, {}};
}

QByteArray unwrap_aes_content_key(const QByteArray& kek, const QByteArray& wrapped)
{
    if (wrapped.size() != kAesWrappedKeyBytes || kek.size() != cipher::kAesKeyBytes)
        return {};
    const cipher::BytesResult opened = cipher::aes256gcm_open(
        kek, wrapped.left(kAesIvBytes), wrapped.mid(kAesIvBytes), QByteArray(kAesWrapLabel));
    return opened.ok() && opened.value().size() == cipher::kAesKeyBytes ? opened.value() : QByteArray();
}

qsizetype aes_banner_position(QStringView page)
{
    qsizetype afterHead = -1;
    qsizetype afterHtml = -1;
    qsizetype afterDoctype = -1;
    const qsizetype n = page.size();
    qsizetype at = 0;
    for (qsizetype lt = page.indexOf(u'<'); lt >= 0 && lt + 1 < n; lt = page.indexOf(u'<', at)) {
        const QStringView rest = page.mid(lt);
        if (rest.startsWith(QLatin1String("<!--"))) {
            // "<!-->" and "<!--->" are whole comments too.
            if (rest.mid(4).startsWith(u'>'))
                at = lt + 5;
            else if (rest.mid(4).startsWith(QLatin1String("->")))
                at = lt + 6;
            else if (const qsizetype close = page.indexOf(QLatin1String("-->"), lt + 4); close >= 0)
                at = close + 3;
            else
                break; // the rest is a comment
            continue;
        }
        const char16_t next = rest[1].unicode();
        if (next == u'!' || next == u'?' ||
            (next == u'/' && !(rest.size() > 2 && isAsciiLetter(rest[2].unicode())))) {
            const qsizetype close = page.indexOf(u'>', lt + 2);
            if (close < 0)
                break;
            if (rest.startsWith(QLatin1String("<!doctype"), Qt::CaseInsensitive) && afterDoctype < 0)
                afterDoctype = close + 1;
            at = close + 1;
            continue;
        }
        const bool endTag = next == u'/';
        const qsizetype nameStart = lt + (endTag ? 2 : 1);
        if (!isAsciiLetter(page[nameStart].unicode())) {
            at = lt + 1; // a '<' in text
            continue;
        }
        qsizetype nameEnd = nameStart;
        while (nameEnd < n && !isHtmlSpace(page[nameEnd].unicode()) && page[nameEnd] != u'/' &&
               page[nameEnd] != u'>')
            ++nameEnd;
        const QStringView name = page.mid(nameStart, nameEnd - nameStart);
        const qsizetype end = tagEnd(page, nameEnd);
        if (end < 0)
            break;
        at = end;
        if (endTag) {
            if (afterHead < 0 && name.compare(QLatin1String("head"), Qt::CaseInsensitive) == 0)
                afterHead = end;
            continue;
        }
        if (name.compare(QLatin1String("body"), Qt::CaseInsensitive) == 0)
            return end;
        if (afterHtml < 0 && name.compare(QLatin1String("html"), Qt::CaseInsensitive) == 0)
            afterHtml = end;
        if (isRawText(name)) {
            const qsizetype close = rawTextEnd(page, name, end);
            if (close < 0)
                break;
            at = close;
        }
    }
    if (afterHead >= 0)
        return afterHead;
    if (afterHtml >= 0)
        return afterHtml;
    return std::max<qsizetype>(afterDoctype, 0);
}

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

// The IV in an existing page's data block, as this program writes it; empty when there is none.
QByteArray existingIv(const QByteArray& page)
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

// Whether existing is byte for byte the page that plain (the text to encrypt, without its tag) would give
// under key at this place: the same words around it, and a ciphertext that opens under the run's content key
// to exactly plain. The IV is the existing page's, so only the same text under the same key is ever looked
// at with it: an IV is never used for another text.
bool sameAsExisting(const QByteArray& existing, const QByteArray& plain, const AesRunKey& key,
                    const PageOptions& options, const PageTemplate& templ, const AesPageChoice& choice,
                    const QString& site)
{
    const QByteArray iv = existingIv(existing);
    if (iv.isEmpty())
        return false;
    const QByteArray head = pageHead(key, iv, options.pass_once, choice.texts, choice.keeping, site);
    const QByteArray tail = pageTail(options.decode_inline, templ.body, choice.texts, site);
    const qsizetype base64Size = (plain.size() + cipher::kGcmTagBytes + 2) / 3 * 4;
    if (existing.size() != head.size() + base64Size + tail.size() || !existing.startsWith(head) ||
        !existing.endsWith(tail))
        return false;
    // Only base64 as this program writes it: another spelling of the same bytes is not the same file.
    QByteArray sealed;
    if (!readExactBase64(existing.constData() + head.size(), base64Size, sealed))
        return false;
    const cipher::BytesResult opened = cipher::aes256gcm_open(key.content, iv, sealed);
    return opened.ok() && opened.value() == plain;
}

} // namespace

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
{}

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
