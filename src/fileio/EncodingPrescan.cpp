// SPDX-License-Identifier: MIT
// The HTML standard's prescan of a page's first bytes for a declared encoding: a
// <meta> charset or http-equiv, else an XML declaration.

#include "fileio/EncodingTables.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace fileio::detail {

namespace {

// Running out of bytes anywhere aborts the scan; Outcome tells the callers apart.
enum class Outcome { Found, None, RanOut };

// One attribute, both parts in ASCII lower case. A single instance is reused; attribute() clears
// it only after passing the end and '>' checks, so a None there leaves the previous contents in
// place.
struct Attribute
{
    QByteArray name;
    QByteArray value;
};

bool isSpaceByte(char c) // the prescan's 0x09, 0x0A, 0x0C, 0x0D, 0x20
{
    return isAsciiWhitespace(c);
}

// Every method shares the cursor p: each reader starts at p and leaves it where reading stopped.
// The view is not owned, so the bytes must outlive the Prescan.
class Prescan
{
public:
    explicit Prescan(QByteArrayView bytes) : b(bytes) {}

    // The prescan loop: a <meta> that gives an encoding, or none (the scan ran out).
    std::optional<Declared> scan()
    {
        const qsizetype n = b.size();
        // Only where a construct begins is held to kPrescanStarts; the inner loops bound
        // themselves by n, so a tag opened at byte 1020 is read to its end.
        while (p < std::min(n, kPrescanStarts)) {
            if (startsWith("<!--")) {
                // The "-->" may share its dashes with the "<!--".
                const qsizetype end = b.indexOf(QByteArrayView("-->"), p + 2);
                if (end < 0)
                    return std::nullopt;
                // p lands on the closing '>'; the ++p at the loop's end steps past it.
                p = end + 2;
            } else if (isMetaStart()) {
                p += 5;
                std::optional<Declared> found;
                if (meta(found) == Outcome::RanOut)
                    return std::nullopt;
                if (found)
                    return found;
            } else if (isTagStart()) {
                while (p < n && !isSpaceByte(b[p]) && b[p] != '>')
                    ++p;
                if (p >= n)
                    return std::nullopt;
                Attribute ignored;
                Outcome got;
                // An ordinary tag's attributes are read and dropped so that a '>' inside a quoted
                // value does not end it; None leaves p on the tag's '>'.
                while ((got = attribute(ignored)) == Outcome::Found) {
                }
                if (got == Outcome::RanOut)
                    return std::nullopt;
            } else if (p + 1 < n && b[p] == '<' && (b[p + 1] == '!' || b[p + 1] == '/' || b[p + 1] == '?')) {
                // This catches a doctype, '<?', or '</' without a letter after it; each is skipped
                // to the next '>' with no regard for quotes.
                const qsizetype end = b.indexOf('>', p + 1);
                if (end < 0)
                    return std::nullopt;
                p = end;
            }
            ++p;
        }
        return std::nullopt;
    }

private:
    bool startsWith(std::string_view what) const
    {
        if (b.size() - p < qsizetype(what.size()))
            return false;
        return b.sliced(p, qsizetype(what.size())) == QByteArrayView(what.data(), qsizetype(what.size()));
    }

    bool isMetaStart() const
    {
        // '<META/' matches, while '<metadata' fails the space-or-slash test and is skipped as an
        // ordinary tag instead.
        if (b.size() - p < 6 || b[p] != '<')
            return false;
        for (int i = 0; i < 4; ++i)
            if (asciiLower(b[p + 1 + i]) != "meta"[i])
                return false;
        return isSpaceByte(b[p + 5]) || b[p + 5] == '/';
    }

    static bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

    bool isTagStart() const
    {
        if (b[p] != '<' || p + 1 >= b.size())
            return false;
        if (isAsciiLetter(b[p + 1]))
            return true;
        return b[p + 1] == '/' && p + 2 < b.size() && isAsciiLetter(b[p + 2]);
    }

    // The attributes of one <meta>, and what they declare.
    Outcome meta(std::optional<Declared>& found)
    {
        // Only the first of each name counts; only these three names matter.
        bool seenHttpEquiv = false;
        bool seenContent = false;
        bool seenCharset = false;
        bool gotPragma = false;
        // Null until a charset or usable content is seen; true when the charset came from content,
        // which then counts only with http-equiv=content-type; false when it came from a charset
        // attribute.
        std::optional<bool> needPragma;
        // Null (not set), failure (set, nullopt) or an encoding.
        std::optional<std::optional<Declared>> charset;
        Attribute a;
        Outcome got;
        while ((got = attribute(a)) == Outcome::Found) {
            if (a.name == "http-equiv") {
                if (std::exchange(seenHttpEquiv, true))
                    continue;
                if (a.value == "content-type")
                    gotPragma = true;
            } else if (a.name == "content") {
                if (std::exchange(seenContent, true))
                    continue;
                std::optional<Declared> fromContent = encodingFromContent(a.value);
                // A charset attribute read earlier wins even if its label was unknown: charset is
                // then set but empty, and content cannot replace it.
                if (fromContent && !charset) {
                    charset = fromContent;
                    needPragma = true;
                }
            } else if (a.name == "charset") {
                if (std::exchange(seenCharset, true))
                    continue;
                const std::optional<EncodingId> id = encodingForLabel(a.value);
                charset = id ? std::optional<Declared>(Declared{*id, a.value.trimmed()}) : std::nullopt;
                needPragma = false;
            }
        }
        if (got == Outcome::RanOut)
            return Outcome::RanOut;
        // For example, content='text/html; charset=utf-8' without http-equiv='content-type' leaves
        // needPragma true and gotPragma false, so the <meta> declares nothing and the scan goes
        // on.
        if (!needPragma || (*needPragma && !gotPragma) || !charset || !*charset)
            return Outcome::None;
        Declared declared = **charset;
        // As the prescan requires, UTF-16 in a <meta> becomes UTF-8 and x-user-defined becomes
        // windows-1252; the label keeps the page's wording.
        if (declared.id == kUtf16Le || declared.id == kUtf16Be)
            declared.id = kUtf8;
        else if (declared.id == kXUserDefined)
            declared.id = kWindows1252;
        found = declared;
        return Outcome::Found;
    }

    // The HTML standard's "get an attribute"; names and values come back in ASCII lower case.
    Outcome attribute(Attribute& a)
    {
        const qsizetype n = b.size();
        while (p < n && (isSpaceByte(b[p]) || b[p] == '/'))
            ++p;
        if (p >= n)
            return Outcome::RanOut;
        if (b[p] == '>')
            return Outcome::None;
        a.name.clear();
        a.value.clear();
        for (;;) {
            if (p >= n)
                return Outcome::RanOut;
            const char c = b[p];
            // '=' starts the value only after a nonempty name; a leading '=' becomes part of the
            // name.
            if (c == '=' && !a.name.isEmpty()) {
                ++p;
                return value(a);
            }
            if (isSpaceByte(c))
                break;
            // A name cut short by '/' or '>' has an empty value; p stays on that byte, so the next
            // call sees it.
            if (c == '/' || c == '>')
                return Outcome::Found;
            a.name.append(asciiLower(c));
            ++p;
        }
        while (p < n && isSpaceByte(b[p]))
            ++p;
        if (p >= n)
            return Outcome::RanOut;
        // Any byte but '=' after the spaces leaves the value empty and starts the next attribute.
        if (b[p] != '=')
            return Outcome::Found;
        ++p;
        return value(a);
    }

    Outcome value(Attribute& a)
    {
        const qsizetype n = b.size();
        while (p < n && isSpaceByte(b[p]))
            ++p;
        if (p >= n)
            return Outcome::RanOut;
        const char first = b[p];
        // A quoted value runs to the matching quote, spaces and '>' included; p ends just past it.
        if (first == '"' || first == '\'') {
            for (++p; p < n; ++p) {
                if (b[p] == first) {
                    ++p;
                    return Outcome::Found;
                }
                a.value.append(asciiLower(b[p]));
            }
            return Outcome::RanOut;
        }
        if (first == '>')
            return Outcome::Found;
        a.value.append(asciiLower(first));
        for (++p; p < n; ++p) {
            // An unquoted value ends at a space or '>', leaving p on it.
            if (isSpaceByte(b[p]) || b[p] == '>')
                return Outcome::Found;
            a.value.append(asciiLower(b[p]));
        }
        return Outcome::RanOut;
    }

    // The HTML standard's "algorithm for extracting a character encoding from a meta element".
    static std::optional<Declared> encodingFromContent(const QByteArray& s)
    {
        const qsizetype n = s.size();
        qsizetype at = 0;
        for (;;) {
            const qsizetype found = s.indexOf("charset", at); // s is in lower case already
            if (found < 0)
                return std::nullopt;
            // The search resumes after each 'charset' not followed by '='. For 'text/html;
            // charset=utf-8' the word is at 11, at reaches the '=' at 18, and the label is
            // 'utf-8'.
            at = found + 7;
            while (at < n && isAsciiWhitespace(s[at]))
                ++at;
            if (at < n && s[at] == '=')
                break;
        }
        ++at;
        while (at < n && isAsciiWhitespace(s[at]))
            ++at;
        if (at >= n)
            return std::nullopt;
        QByteArray label;
        if (s[at] == '"' || s[at] == '\'') {
            const qsizetype close = s.indexOf(s[at], at + 1);
            if (close < 0)
                return std::nullopt;
            label = s.mid(at + 1, close - at - 1);
        } else {
            qsizetype end = at;
            // So 'charset=utf-8; x' yields 'utf-8'.
            while (end < n && !isAsciiWhitespace(s[end]) && s[end] != ';')
                ++end;
            label = s.mid(at, end - at);
        }
        const std::optional<EncodingId> id = encodingForLabel(label);
        if (!id)
            return std::nullopt;
        return Declared{*id, label.trimmed()};
    }

    QByteArrayView b;
    qsizetype p = 0;
};

// The HTML standard's "get an XML encoding", used when the prescan finds nothing.
// The name is looked for inside the declaration only, as browsers do.
std::optional<Declared> xmlEncoding(QByteArrayView b)
{
    // Case-sensitive and only at the first byte; any byte before it means nothing is found.
    if (!b.startsWith(QByteArrayView("<?xml")))
        return std::nullopt;
    const qsizetype end = b.indexOf('>');
    if (end < 0)
        return std::nullopt;
    // Only the part before the first '>' is searched, so an encoding named later is not seen.
    const QByteArrayView declaration = b.first(end);
    qsizetype at = declaration.indexOf(QByteArrayView("encoding"));
    if (at < 0)
        return std::nullopt;
    at += 8;
    const auto skipControls = [&] {
        while (at < declaration.size() && static_cast<unsigned char>(declaration[at]) <= 0x20)
            ++at;
    };
    skipControls();
    if (at >= declaration.size() || declaration[at] != '=')
        return std::nullopt;
    ++at;
    skipControls();
    if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\''))
        return std::nullopt;
    const char quote = declaration[at];
    ++at;
    const qsizetype close = declaration.indexOf(quote, at);
    if (close < 0)
        return std::nullopt;
    const QByteArrayView potential = declaration.sliced(at, close - at);
    // A label with a space or control byte inside the quotes is refused, not trimmed.
    for (const char c : potential)
        if (static_cast<unsigned char>(c) <= 0x20)
            return std::nullopt;
    std::optional<EncodingId> id = encodingForLabel(potential);
    if (!id)
        return std::nullopt;
    if (*id == kUtf16Le || *id == kUtf16Be)
        id = kUtf8;
    return Declared{*id, potential.toByteArray()};
}

} // namespace

std::optional<Declared> prescan(QByteArrayView b)
{
    // Either six-byte pattern at the start settles the page as UTF-16 of that byte order before
    // any <meta> is looked at.
    static constexpr char kUtf16LeXml[] = {0x3C, 0x00, 0x3F, 0x00, 0x78, 0x00};
    static constexpr char kUtf16BeXml[] = {0x00, 0x3C, 0x00, 0x3F, 0x00, 0x78};
    if (b.startsWith(QByteArrayView(kUtf16LeXml, 6)))
        return Declared{kUtf16Le, "UTF-16LE"};
    if (b.startsWith(QByteArrayView(kUtf16BeXml, 6)))
        return Declared{kUtf16Be, "UTF-16BE"};
    if (std::optional<Declared> found = Prescan(b).scan())
        return found;
    // The XML declaration is sought only within the first kPrescanStarts bytes, unlike the <meta>
    // scan.
    return xmlEncoding(b.first(std::min(b.size(), kPrescanStarts)));
}

} // namespace fileio::detail
