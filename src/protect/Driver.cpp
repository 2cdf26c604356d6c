// SPDX-License-Identifier: MIT
#include "protect/Driver.h"

#include "cipher/ScriptHost.h"
#include "cipher/Scripts.h"
#include "fileio/Paths.h"
#include "fileio/TextFile.h"
#include "protect/Site.h"
#include "protect/Spans.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace protect {

namespace {

// Tells the busy hook that the host is working, and that it stopped on every way out.
class BusyScope
{
public:
    explicit BusyScope(const BusyHook& hook) : m_hook(hook)
    {
        if (m_hook)
            m_hook(true);
    }
    ~BusyScope()
    {
        if (m_hook)
            m_hook(false);
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    const BusyHook& m_hook;
};

// Nothing that was loaded for one page may reach the next.
class ResetScope
{
public:
    explicit ResetScope(cipher::ScriptHost& host) : m_host(host) {}
    ~ResetScope() { m_host.reset(); }
    ResetScope(const ResetScope&) = delete;
    ResetScope& operator=(const ResetScope&) = delete;

private:
    cipher::ScriptHost& m_host;
};

// Marks the thread's host as taken for as long as a call uses it.
class InUseScope
{
public:
    explicit InUseScope(bool& flag) : m_flag(flag), m_was(flag) { m_flag = true; }
    ~InUseScope() { m_flag = m_was; }
    InUseScope(const InUseScope&) = delete;
    InUseScope& operator=(const InUseScope&) = delete;

private:
    bool& m_flag;
    bool m_was;
};

void appendReference(QString& out, char32_t code)
{
    out.append(QLatin1String("&#"));
    out.append(QString::number(code));
    out.append(u';');
}

} // namespace

QString encode_char_refs(const QString& text)
{
    QString out;
    out.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit <= 255) {
            out.append(QChar(unit));
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && text.at(i + 1).isLowSurrogate()) {
            // One reference for the whole character: browsers show references to
            // the two halves as two replacement marks.
            appendReference(out, QChar::surrogateToUcs4(unit, text.at(i + 1).unicode()));
            ++i;
        } else {
            appendReference(out, unit);
        }
    }
    return out;
}

namespace {

// Gives the memory of a huge page's freed copies (its text, the cleaned text) back to
// the system before the next copies are made. glibc keeps freed buffers below 32 MB for
// reuse, and a 10 MB page would otherwise peak some 40 MB higher. Smaller pages keep
// the speed of reuse.
constexpr qsizetype kHugePageChars = qsizetype(4) << 20;

void releaseFreedMemory(qsizetype pageSize)
{
#ifdef __GLIBC__
    if (pageSize >= kHugePageChars)
        malloc_trim(0);
#else
    Q_UNUSED(pageSize);
#endif
}

// What escape_for_script gives for each code unit up to 255: empty when it stays.
struct EscapeTable
{
    char codes[256][4] = {};
    constexpr EscapeTable()
    {
        const struct
        {
            unsigned char unit;
            const char* code;
        } escapes[] = {{'%', "%25"}, {'\r', "%0D"}, {'\n', "%0A"}, {'(', "%28"},
                       {')', "%29"}, {'\'', "%27"}, {'"', "%22"},  {'\\', "%5C"}};
        for (const auto& escape : escapes) {
            for (int i = 0; i < 3; ++i)
                codes[escape.unit][i] = escape.code[i];
        }
    }
};
constexpr EscapeTable kEscapes;

// Decimal digits of a code (no sign, no leading zeros), most significant first.
int decimalDigits(char32_t code, char16_t* out)
{
    char16_t reversed[10];
    int count = 0;
    do {
        reversed[count++] = char16_t(u'0' + code % 10);
        code /= 10;
    } while (code);
    for (int i = 0; i < count; ++i)
        out[i] = reversed[count - 1 - i];
    return count;
}

// A code unit above 255 at position i, as the reference encode_char_refs writes for it
// (a surrogate pair as one character); i moves past what it used.
char32_t referencedCode(const char16_t* in, qsizetype size, qsizetype& i)
{
    const char16_t unit = in[i];
    if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(in[i + 1])) {
        ++i;
        return QChar::surrogateToUcs4(unit, in[i]);
    }
    return unit;
}

// The size of text once escaped for the script; with references, every code unit above 255 (a
// surrogate pair as one character) counted as the reference encode_char_refs writes for it.
qsizetype escapedSize(QStringView text, bool references)
{
    const char16_t* in = text.utf16();
    const qsizetype size = text.size();
    char16_t digits[10];
    qsizetype length = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = in[i];
        if (unit <= 255)
            length += kEscapes.codes[unit][0] ? 3 : 1;
        else if (references)
            length += 3 + decimalDigits(referencedCode(in, size, i), digits);
        else
            ++length;
    }
    return length;
}

// Writes text escaped as escapedSize counted it, one code unit at a time into out (out.put). The page
// passes the decrypted text through unescape, so a percent sign of the page itself is escaped too;
// otherwise "%41" in a page would be shown as "A".
template<typename Out> void writeEscaped(QStringView text, bool references, Out& out)
{
    const char16_t* in = text.utf16();
    const qsizetype size = text.size();
    char16_t digits[10];
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = in[i];
        if (unit <= 255) {
            const char* escaped = kEscapes.codes[unit];
            if (escaped[0]) {
                out.put(char16_t(escaped[0]));
                out.put(char16_t(escaped[1]));
                out.put(char16_t(escaped[2]));
            } else {
                out.put(unit);
            }
            continue;
        }
        if (!references) {
            out.put(unit);
            continue;
        }
        const int count = decimalDigits(referencedCode(in, size, i), digits);
        out.put(u'&');
        out.put(u'#');
        for (int d = 0; d < count; ++d)
            out.put(digits[d]);
        out.put(u';');
    }
}

// Into a text of the exact size.
struct TextOut
{
    char16_t* at;
    void put(char16_t unit) { *at++ = unit; }
};

// Into pieces of Latin-1 bytes of a size fixed in advance (the last one shorter), each made when the
// one before is full: a large page's text is then never held whole beside its pieces.
class PiecesOut
{
public:
    PiecesOut(qsizetype total, qsizetype pieceSize) : m_left(total), m_pieceSize(pieceSize) {}
    void put(char16_t unit)
    {
        if (m_at == m_end)
            nextPiece();
        *m_at++ = char(unit);
    }
    std::vector<QByteArray> take() { return std::move(m_pieces); }

private:
    void nextPiece()
    {
        const qsizetype size = std::min(m_left, m_pieceSize);
        m_left -= size;
        m_pieces.emplace_back(size, Qt::Uninitialized);
        m_at = m_pieces.back().data();
        m_end = m_at + size;
    }

    std::vector<QByteArray> m_pieces;
    char* m_at = nullptr;
    char* m_end = nullptr;
    qsizetype m_left;
    qsizetype m_pieceSize;
};

} // namespace

QString escape_for_script(const QString& text)
{
    QString out(escapedSize(text, false), Qt::Uninitialized);
    TextOut to{reinterpret_cast<char16_t*>(out.data())};
    writeEscaped(text, false, to);
    return out;
}

QString escaped_with_banner(const QString& cleaned)
{
    // escape_for_script(banner_script() + encode_char_refs(cleaned)), built in one
    // buffer of the exact size: a reference holds none of the escaped characters.
    const QString banner = banner_script();
    QString out(escapedSize(banner, false) + escapedSize(cleaned, true), Qt::Uninitialized);
    TextOut to{reinterpret_cast<char16_t*>(out.data())};
    writeEscaped(banner, false, to);
    writeEscaped(cleaned, true, to);
    return out;
}

std::vector<QByteArray> escaped_with_banner_pieces(const QString& cleaned, qsizetype pieceSize)
{
    // Every unit is at most 255 once the page's larger ones are references; the banner is ASCII.
    const QString banner = banner_script();
    Q_ASSERT(std::all_of(banner.cbegin(), banner.cend(), [](QChar c) { return c.unicode() < 0x80; }));
    PiecesOut to(escapedSize(banner, false) + escapedSize(cleaned, true), std::max<qsizetype>(pieceSize, 8));
    writeEscaped(banner, false, to);
    writeEscaped(cleaned, true, to);
    return to.take();
}

QString notice_banner()
{
    return QStringLiteral("<table width='100%' border='0' cellspacing='0' cellpadding='4' bgcolor='red'><tr>"
                          "<td align = 'center'><font style ='font-family: Verdana, Arial, Helvetica, "
                          "sans-serif; font-size: 12px; color: #FFFFFF; background-color: red'>This page is "
                          "protected by Quillmoor&nbsp;</font><a href='") +
           site_address() +
           QStringLiteral("' target='_blank'> <b><font style ='font-family: Verdana, Arial, Helvetica, "
                          "sans-serif; font-size: 12px; color: #FFFFFF; background-color:red'>") +
           site_host() + QStringLiteral("</font></b></a></td></tr></table>");
}

QString banner_script()
{
    return QStringLiteral("<script>document.write(\"") + notice_banner() + QStringLiteral("\")</script>");
}

QString template_body_of(const QString& templateText)
{
    // Lowered one code unit at a time, so positions in the copy are those of the text.
    QString lowered(templateText.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < templateText.size(); ++i)
        lowered[i] = templateText.at(i).toLower();

    constexpr qsizetype kSearchFrom = 300 - 1; // position 300, counted from 1
    const qsizetype at = lowered.indexOf(QLatin1String("<body"), kSearchFrom);
    if (at < 0)
        return {};
    qsizetype first = at;
    qsizetype last = templateText.size();
    while (first < last && templateText.at(first) == u' ')
        ++first;
    while (last > first && templateText.at(last - 1) == u' ')
        --last;
    return templateText.mid(first, last - first);
}

QString default_template_path()
{
    return fileio::program_file(QStringLiteral("se_template.htm"));
}

PageTemplate read_template(const QString& templatePath)
{
    const fileio::ReadResult templ =
        fileio::read_text_file(templatePath.isEmpty() ? default_template_path() : templatePath);
    if (!templ.ok())
        return {{}, templ.error()};
    return {template_body_of(templ->text), {}};
}

EncryptResult strong_encrypt(QString page, const QString& password, const QString& enc_script,
                             QString& template_body, const QString& templatePath, const BusyHook& busy)
{
    // Read at every call, so that each Encrypt of the window sees the template as it is on disk then.
    const PageTemplate templ = read_template(templatePath);
    if (!templ.error.isEmpty())
        return base::failure(templ.error);
    template_body = templ.body;
    return encrypt_page_text(std::move(page), password, enc_script, busy);
}

EncryptResult encrypt_page_text(QString page, const QString& password, const QString& enc_script,
                                const BusyHook& busy)
{
    QByteArray ciphertext;
    EncryptResult result = encrypt_page_into(std::move(page), password, enc_script, ciphertext, busy);
    if (result)
        result->ciphertext = QString::fromUtf8(ciphertext);
    return result;
}

namespace {

// Whether the script is the program's own, whose cipher takes every block of eight characters by
// itself (no chaining, padding only at the end): a large text may then go through it in pieces.
bool blocksStandAlone(const QString& enc_script)
{
    static const QString own = cipher::encoding_script();
    return enc_script.constData() == own.constData() || enc_script == own;
}

} // namespace

EncryptResult encrypt_page_into(QString page, const QString& password, const QString& enc_script,
                                QByteArray& out, const BusyHook& busy, qsizetype roomAfter)
{
    const qsizetype pageSize = page.size();
    SpansLeft spansLeft;
    QString text = prepare(std::move(page), &spansLeft);
    releaseFreedMemory(pageSize);

    // Character references, the banner in front and the escaping, in one pass, into Latin-1 (every
    // unit is at most 255 by then). The program's own script takes a large text in pieces, so its
    // ciphertext is never held by the engine beside the whole text; any other script takes it whole.
    std::vector<QByteArray> pieces = escaped_with_banner_pieces(
        text, blocksStandAlone(enc_script) ? kScriptPieceChars : std::numeric_limits<qsizetype>::max());
    text = QString();
    releaseFreedMemory(pageSize);
    if (pieces.empty())
        pieces.emplace_back();
    // Two digits a character, padded to whole blocks: out then grows without a move.
    qsizetype textChars = 0;
    for (const QByteArray& piece : pieces)
        textChars += piece.size();
    out.reserve(out.size() + (textChars + 7) / 8 * 16 + roomAfter);

    BusyScope busyScope(busy);
    // The thread's warm host serves page after page; a call nested in another (none
    // today) gets a host of its own rather than reset the outer one's script.
    thread_local bool hostInUse = false;
    std::optional<cipher::ScriptHost> ownHost;
    cipher::ScriptHost& host = hostInUse ? ownHost.emplace() : cipher::ScriptHost::forThisThread();
    InUseScope inUse(hostInUse);
    ResetScope resetScope(host);
    const qsizetype before = out.size();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            host.reset(); // every piece is keyed by a fresh copy, as a whole text would be
        const cipher::ScriptResult loaded = host.addCode(enc_script);
        if (!loaded.ok) {
            out.truncate(before);
            return base::failure(QStringLiteral("The encoding script did not load: ") + loaded.error);
        }
        // The text and the password go in as values: no character of either can change the code that
        // runs. Each piece is handed over, so the host can let it go before it takes its ciphertext out.
        QList<cipher::ScriptText> arguments;
        arguments.reserve(2);
        arguments.append(cipher::ScriptText::fromLatin1(std::exchange(pieces[i], {})));
        arguments.append(cipher::ScriptText::fromText(password));
        const cipher::ScriptResult result =
            host.callAppendingUtf8(QStringLiteral("pre_encodeblowfish"), std::move(arguments), out);
        if (!result.ok) {
            out.truncate(before);
            return base::failure(QStringLiteral("The encoding script failed: ") + result.error);
        }
        // A huge page's pieces would otherwise leave their garbage with the process, piece after piece.
        if (pieces.size() > 1 && pageSize >= kHugePageChars)
            host.releaseMemory();
        if (!result.hasValue)
            break; // no value (an empty password): none for the whole text either
    }
    return Encrypted{{}, spansLeft};
}

} // namespace protect
