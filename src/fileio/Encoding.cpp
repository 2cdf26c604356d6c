#include "fileio/Encoding.h"

#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace fileio {

namespace {

// ---- the encodings of the WHATWG Encoding standard ----

enum class Kind {
    Utf8,
    Utf16Le,
    Utf16Be,
    Windows1252,  // our own table
    SingleByte,   // a table read from Qt's decoder byte by byte, with the corrections below
    MultiByte,    // Qt's decoder over the whole text
    Replacement,  // browsers decode the whole page as one U+FFFD
    XUserDefined, // only a <meta> can name it, and the prescan turns it into windows-1252
    Unsupported,  // no decoder here that reads it as browsers do
};

struct EncodingInfo
{
    std::string_view name; // as the Encoding standard writes it
    Kind kind;
    const char* qtName;      // for SingleByte and MultiByte
    std::string_view labels; // the standard's labels, lower case, each followed by a space
};

// Qt 6.4 on Debian decodes these through ICU. Each single-byte table and each
// multi-byte decoder was compared with Chromium's and Firefox's TextDecoder:
// the single-byte tables agree on every byte after the corrections below; the
// multi-byte decoders agree on every valid two-byte sequence for Shift_JIS,
// EUC-JP and EUC-KR, and on all but a few dozen rare characters for gb18030 and
// Big5. ISO-8859-16 has no ICU table here.
constexpr std::array kEncodings = {
    EncodingInfo{"UTF-8", Kind::Utf8, nullptr,
                 "unicode-1-1-utf-8 unicode11utf8 unicode20utf8 utf-8 utf8 x-unicode20utf8 "},
    EncodingInfo{"IBM866", Kind::SingleByte, "ibm866", "866 cp866 csibm866 ibm866 "},
    EncodingInfo{
        "ISO-8859-2", Kind::SingleByte, "iso-8859-2",
        "csisolatin2 iso-8859-2 iso-ir-101 iso8859-2 iso88592 iso_8859-2 iso_8859-2:1987 l2 latin2 "},
    EncodingInfo{
        "ISO-8859-3", Kind::SingleByte, "iso-8859-3",
        "csisolatin3 iso-8859-3 iso-ir-109 iso8859-3 iso88593 iso_8859-3 iso_8859-3:1988 l3 latin3 "},
    EncodingInfo{
        "ISO-8859-4", Kind::SingleByte, "iso-8859-4",
        "csisolatin4 iso-8859-4 iso-ir-110 iso8859-4 iso88594 iso_8859-4 iso_8859-4:1988 l4 latin4 "},
    EncodingInfo{
        "ISO-8859-5", Kind::SingleByte, "iso-8859-5",
        "csisolatincyrillic cyrillic iso-8859-5 iso-ir-144 iso8859-5 iso88595 iso_8859-5 iso_8859-5:1988 "},
    EncodingInfo{"ISO-8859-6", Kind::SingleByte, "iso-8859-6",
                 "arabic asmo-708 csiso88596e csiso88596i csisolatinarabic ecma-114 iso-8859-6 iso-8859-6-e "
                 "iso-8859-6-i iso-ir-127 iso8859-6 iso88596 iso_8859-6 iso_8859-6:1987 "},
    EncodingInfo{"ISO-8859-7", Kind::SingleByte, "iso-8859-7",
                 "csisolatingreek ecma-118 elot_928 greek greek8 iso-8859-7 iso-ir-126 iso8859-7 iso88597 "
                 "iso_8859-7 iso_8859-7:1987 sun_eu_greek "},
    EncodingInfo{"ISO-8859-8", Kind::SingleByte, "iso-8859-8",
                 "csiso88598e csisolatinhebrew hebrew iso-8859-8 iso-8859-8-e iso-ir-138 iso8859-8 iso88598 "
                 "iso_8859-8 iso_8859-8:1988 visual "},
    EncodingInfo{"ISO-8859-8-I", Kind::SingleByte, "iso-8859-8", "csiso88598i iso-8859-8-i logical "},
    EncodingInfo{"ISO-8859-10", Kind::SingleByte, "iso-8859-10",
                 "csisolatin6 iso-8859-10 iso-ir-157 iso8859-10 iso885910 l6 latin6 "},
    EncodingInfo{"ISO-8859-13", Kind::SingleByte, "iso-8859-13", "iso-8859-13 iso8859-13 iso885913 "},
    EncodingInfo{"ISO-8859-14", Kind::SingleByte, "iso-8859-14", "iso-8859-14 iso8859-14 iso885914 "},
    EncodingInfo{"ISO-8859-15", Kind::SingleByte, "iso-8859-15",
                 "csisolatin9 iso-8859-15 iso8859-15 iso885915 iso_8859-15 l9 "},
    EncodingInfo{"ISO-8859-16", Kind::Unsupported, nullptr, "iso-8859-16 "},
    EncodingInfo{"KOI8-R", Kind::SingleByte, "koi8-r", "cskoi8r koi koi8 koi8-r koi8_r "},
    EncodingInfo{"KOI8-U", Kind::SingleByte, "koi8-u", "koi8-ru koi8-u "},
    EncodingInfo{"macintosh", Kind::SingleByte, "macintosh", "csmacintosh mac macintosh x-mac-roman "},
    EncodingInfo{"windows-874", Kind::SingleByte, "windows-874",
                 "dos-874 iso-8859-11 iso8859-11 iso885911 tis-620 windows-874 "},
    EncodingInfo{"windows-1250", Kind::SingleByte, "windows-1250", "cp1250 windows-1250 x-cp1250 "},
    EncodingInfo{"windows-1251", Kind::SingleByte, "windows-1251", "cp1251 windows-1251 x-cp1251 "},
    EncodingInfo{"windows-1252", Kind::Windows1252, nullptr,
                 "ansi_x3.4-1968 ascii cp1252 cp819 csisolatin1 ibm819 iso-8859-1 iso-ir-100 iso8859-1 "
                 "iso88591 iso_8859-1 iso_8859-1:1987 l1 latin1 us-ascii windows-1252 x-cp1252 "},
    EncodingInfo{"windows-1253", Kind::SingleByte, "windows-1253", "cp1253 windows-1253 x-cp1253 "},
    EncodingInfo{"windows-1254", Kind::SingleByte, "windows-1254",
                 "cp1254 csisolatin5 iso-8859-9 iso-ir-148 iso8859-9 iso88599 iso_8859-9 iso_8859-9:1989 l5 "
                 "latin5 windows-1254 x-cp1254 "},
    EncodingInfo{"windows-1255", Kind::SingleByte, "windows-1255", "cp1255 windows-1255 x-cp1255 "},
    EncodingInfo{"windows-1256", Kind::SingleByte, "windows-1256", "cp1256 windows-1256 x-cp1256 "},
    EncodingInfo{"windows-1257", Kind::SingleByte, "windows-1257", "cp1257 windows-1257 x-cp1257 "},
    EncodingInfo{"windows-1258", Kind::SingleByte, "windows-1258", "cp1258 windows-1258 x-cp1258 "},
    EncodingInfo{"x-mac-cyrillic", Kind::SingleByte, "x-mac-cyrillic", "x-mac-cyrillic x-mac-ukrainian "},
    EncodingInfo{
        "GBK", Kind::MultiByte, "GB18030",
        "chinese csgb2312 csiso58gb231280 gb2312 gb_2312 gb_2312-80 gbk iso-ir-58 x-gbk "}, // the standard
                                                                                            // decodes GBK as
                                                                                            // gb18030
    EncodingInfo{"gb18030", Kind::MultiByte, "GB18030", "gb18030 "},
    EncodingInfo{"Big5", Kind::MultiByte, "Big5-HKSCS", "big5 big5-hkscs cn-big5 csbig5 x-x-big5 "},
    EncodingInfo{"EUC-JP", Kind::MultiByte, "EUC-JP", "cseucpkdfmtjapanese euc-jp x-euc-jp "},
    EncodingInfo{"ISO-2022-JP", Kind::MultiByte, "ISO-2022-JP", "csiso2022jp iso-2022-jp "},
    EncodingInfo{"Shift_JIS", Kind::MultiByte, "Shift_JIS",
                 "csshiftjis ms932 ms_kanji shift-jis shift_jis sjis windows-31j x-sjis "},
    EncodingInfo{"EUC-KR", Kind::MultiByte, "windows-949",
                 "cseuckr csksc56011987 euc-kr iso-ir-149 korean ks_c_5601-1987 ks_c_5601-1989 ksc5601 "
                 "ksc_5601 windows-949 "}, // the standard's EUC-KR is Windows' code page 949
    EncodingInfo{"replacement", Kind::Replacement, nullptr,
                 "csiso2022kr hz-gb-2312 iso-2022-cn iso-2022-cn-ext iso-2022-kr "},
    EncodingInfo{"UTF-16BE", Kind::Utf16Be, nullptr, "unicodefffe utf-16be "},
    EncodingInfo{"UTF-16LE", Kind::Utf16Le, nullptr,
                 "csunicode iso-10646-ucs-2 ucs-2 unicode unicodefeff utf-16 utf-16le "},
    EncodingInfo{"x-user-defined", Kind::XUserDefined, nullptr, "x-user-defined "},
};

using EncodingId = std::size_t; // an index into kEncodings

constexpr EncodingId idOf(std::string_view name)
{
    for (EncodingId id = 0; id < kEncodings.size(); ++id)
        if (kEncodings[id].name == name)
            return id;
    throw "no such encoding"; // a compile-time error in the constants below
}

constexpr EncodingId kUtf8 = idOf("UTF-8");
constexpr EncodingId kWindows1252 = idOf("windows-1252");
constexpr EncodingId kUtf16Le = idOf("UTF-16LE");
constexpr EncodingId kUtf16Be = idOf("UTF-16BE");
constexpr EncodingId kXUserDefined = idOf("x-user-defined");

bool isAsciiWhitespace(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 0x20) : c;
}

std::optional<EncodingId> encodingForLabel(QByteArrayView label)
{
    qsizetype first = 0;
    qsizetype last = label.size();
    while (first < last && isAsciiWhitespace(label[first]))
        ++first;
    while (last > first && isAsciiWhitespace(label[last - 1]))
        --last;
    const qsizetype length = last - first;
    if (length == 0)
        return std::nullopt;
    std::string lowered(std::size_t(length), ' ');
    for (qsizetype i = 0; i < length; ++i) {
        if (label[first + i] == ' ') // no label holds one; it separates them in the table
            return std::nullopt;
        lowered[std::size_t(i)] = asciiLower(label[first + i]);
    }
    lowered += ' ';
    for (EncodingId id = 0; id < kEncodings.size(); ++id) {
        const std::string_view labels = kEncodings[id].labels;
        for (std::size_t at = labels.find(lowered); at != std::string_view::npos;
             at = labels.find(lowered, at + 1))
            if (at == 0 || labels[at - 1] == ' ')
                return id;
    }
    return std::nullopt;
}

// ---- the HTML standard's prescan ----

// What the prescan found: an encoding, and the label that named it (for messages).
struct Declared
{
    EncodingId id;
    QByteArray label;
};

// Running out of bytes anywhere aborts the scan; Outcome tells the callers apart.
enum class Outcome { Found, None, RanOut };

struct Attribute
{
    QByteArray name;
    QByteArray value;
};

bool isSpaceByte(char c) // the prescan's 0x09, 0x0A, 0x0C, 0x0D, 0x20
{
    return isAsciiWhitespace(c);
}

// Browsers (Chromium and Firefox alike) start no construct after the first 1024
// bytes, but read one that starts within them to its end, however long it is.
constexpr qsizetype kPrescanStarts = 1024;

class Prescan
{
public:
    explicit Prescan(QByteArrayView bytes) : b(bytes) {}

    // The prescan loop: a <meta> that gives an encoding, or none (the scan ran out).
    std::optional<Declared> scan()
    {
        const qsizetype n = b.size();
        while (p < std::min(n, kPrescanStarts)) {
            if (startsWith("<!--")) {
                // The "-->" may share its dashes with the "<!--".
                const qsizetype end = b.indexOf(QByteArrayView("-->"), p + 2);
                if (end < 0)
                    return std::nullopt;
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
                while ((got = attribute(ignored)) == Outcome::Found) {
                }
                if (got == Outcome::RanOut)
                    return std::nullopt;
            } else if (p + 1 < n && b[p] == '<' && (b[p + 1] == '!' || b[p + 1] == '/' || b[p + 1] == '?')) {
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
        if (!needPragma || (*needPragma && !gotPragma) || !charset || !*charset)
            return Outcome::None;
        Declared declared = **charset;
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
            if (c == '=' && !a.name.isEmpty()) {
                ++p;
                return value(a);
            }
            if (isSpaceByte(c))
                break;
            if (c == '/' || c == '>')
                return Outcome::Found;
            a.name.append(asciiLower(c));
            ++p;
        }
        while (p < n && isSpaceByte(b[p]))
            ++p;
        if (p >= n)
            return Outcome::RanOut;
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
    if (!b.startsWith(QByteArrayView("<?xml")))
        return std::nullopt;
    const qsizetype end = b.indexOf('>');
    if (end < 0)
        return std::nullopt;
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

// The whole page goes in: see kPrescanStarts.
std::optional<Declared> prescan(QByteArrayView b)
{
    static constexpr char kUtf16LeXml[] = {0x3C, 0x00, 0x3F, 0x00, 0x78, 0x00};
    static constexpr char kUtf16BeXml[] = {0x00, 0x3C, 0x00, 0x3F, 0x00, 0x78};
    if (b.startsWith(QByteArrayView(kUtf16LeXml, 6)))
        return Declared{kUtf16Le, "UTF-16LE"};
    if (b.startsWith(QByteArrayView(kUtf16BeXml, 6)))
        return Declared{kUtf16Be, "UTF-16BE"};
    if (std::optional<Declared> found = Prescan(b).scan())
        return found;
    return xmlEncoding(b.first(std::min(b.size(), kPrescanStarts)));
}

// ---- decoders: each returns the text and the count of U+FFFD it put in ----

struct Decoded
{
    QString text;
    qsizetype replacements = 0;
    qsizetype badBytes = -1; // bytes that did not decode; -1 when the decoder cannot tell
};

constexpr char16_t kReplacement = 0xFFFD;

// The Encoding standard's UTF-8 decoder: each maximal invalid subsequence becomes one U+FFFD.
// With orNothing it gives up (nothing) at the first invalid byte instead.
std::optional<Decoded> decodeUtf8(QByteArrayView bytes, bool orNothing)
{
    Decoded out;
    out.badBytes = 0;
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* const begin = reinterpret_cast<char16_t*>(text.data());
    char16_t* o = begin;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    char32_t codePoint = 0;
    int needed = 0;
    int seen = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    qsizetype i = 0;
    while (i < n) {
        const unsigned char byte = in[i];
        if (needed == 0) {
            ++i;
            if (byte < 0x80) {
                *o++ = byte;
            } else if (byte >= 0xC2 && byte <= 0xDF) {
                needed = 1;
                codePoint = byte & 0x1F;
            } else if (byte >= 0xE0 && byte <= 0xEF) {
                if (byte == 0xE0)
                    lower = 0xA0;
                else if (byte == 0xED)
                    upper = 0x9F;
                needed = 2;
                codePoint = byte & 0x0F;
            } else if (byte >= 0xF0 && byte <= 0xF4) {
                if (byte == 0xF0)
                    lower = 0x90;
                else if (byte == 0xF4)
                    upper = 0x8F;
                needed = 3;
                codePoint = byte & 0x07;
            } else {
                if (orNothing)
                    return std::nullopt;
                *o++ = kReplacement;
                ++out.replacements;
                ++out.badBytes;
            }
            continue;
        }
        if (byte < lower || byte > upper) {
            if (orNothing)
                return std::nullopt;
            // The sequence so far is invalid; the byte itself is read again.
            out.badBytes += 1 + seen;
            codePoint = 0;
            needed = seen = 0;
            lower = 0x80;
            upper = 0xBF;
            *o++ = kReplacement;
            ++out.replacements;
            continue;
        }
        ++i;
        lower = 0x80;
        upper = 0xBF;
        codePoint = (codePoint << 6) | (byte & 0x3F);
        if (++seen != needed)
            continue;
        if (codePoint > 0xFFFF) {
            *o++ = QChar::highSurrogate(codePoint);
            *o++ = QChar::lowSurrogate(codePoint);
        } else {
            *o++ = char16_t(codePoint);
        }
        codePoint = 0;
        needed = seen = 0;
    }
    if (needed != 0) {
        if (orNothing)
            return std::nullopt;
        out.badBytes += 1 + seen;
        *o++ = kReplacement;
        ++out.replacements;
    }
    text.truncate(o - begin);
    out.text = std::move(text);
    return out;
}

// The Encoding standard's shared UTF-16 decoder.
Decoded decodeUtf16(QByteArrayView bytes, bool littleEndian)
{
    Decoded out;
    out.badBytes = 0;
    QString text(bytes.size() / 2 + 1, Qt::Uninitialized);
    char16_t* const begin = reinterpret_cast<char16_t*>(text.data());
    char16_t* o = begin;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype pairs = bytes.size() / 2;
    std::optional<char16_t> lead;
    const auto bad = [&](int count) {
        *o++ = kReplacement;
        ++out.replacements;
        out.badBytes += count;
    };
    for (qsizetype k = 0; k < pairs; ++k) {
        const char16_t unit = littleEndian ? char16_t(in[2 * k] | (in[2 * k + 1] << 8))
                                           : char16_t((in[2 * k] << 8) | in[2 * k + 1]);
        if (lead) {
            const char16_t high = *lead;
            lead.reset();
            if (QChar::isLowSurrogate(unit)) {
                *o++ = high;
                *o++ = unit;
                continue;
            }
            bad(2); // the unit is read again below
        }
        if (QChar::isHighSurrogate(unit))
            lead = unit;
        else if (QChar::isLowSurrogate(unit))
            bad(2);
        else
            *o++ = unit;
    }
    const int oddByte = bytes.size() % 2;
    if (lead || oddByte)
        bad((lead ? 2 : 0) + oddByte);
    text.truncate(o - begin);
    out.text = std::move(text);
    return out;
}

// Windows-1252 as the Encoding standard has it: the five bytes the code page
// leaves undefined keep their own code point, like every byte outside 0x80-0x9F.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

using HighTable = std::array<char16_t, 128>; // bytes 0x80-0xFF; U+FFFD where a byte does not decode

Decoded decodeSingleByte(QByteArrayView bytes, const HighTable& high)
{
    Decoded out;
    out.badBytes = 0;
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(text.data());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        const char16_t unit = byte < 0x80 ? char16_t(byte) : high[byte - 0x80];
        if (unit == kReplacement)
            ++out.badBytes;
        *o++ = unit;
    }
    out.replacements = out.badBytes;
    out.text = std::move(text);
    return out;
}

HighTable windows1252Table()
{
    HighTable table{};
    for (int i = 0; i < 128; ++i)
        table[std::size_t(i)] = i < 32 ? kCp1252High[i] : char16_t(0x80 + i);
    return table;
}

// Where ICU's tables differ from the Encoding standard's (and from Chromium and Firefox).
struct Correction
{
    std::string_view encoding;
    unsigned char byte;
    char16_t unit; // U+FFFD: the byte does not decode
};

constexpr Correction kCorrections[] = {
    {"KOI8-U", 0xAE, 0x045E},
    {"KOI8-U", 0xBE, 0x040E},
    {"windows-874", 0xDB, kReplacement},
    {"windows-874", 0xDC, kReplacement},
    {"windows-874", 0xDD, kReplacement},
    {"windows-874", 0xDE, kReplacement},
    {"windows-874", 0xFC, kReplacement},
    {"windows-874", 0xFD, kReplacement},
    {"windows-874", 0xFE, kReplacement},
    {"windows-874", 0xFF, kReplacement},
    {"windows-1253", 0xAA, kReplacement},
    {"windows-1255", 0xCA, 0x05BA},
};

// Reads a single-byte table out of Qt's decoder, one byte at a time. Each byte gets
// a decoder of its own: resetState() leaves an earlier error flagged.
std::optional<HighTable> buildSingleByteTable(const EncodingInfo& info)
{
    if (!QStringDecoder(info.qtName).isValid())
        return std::nullopt;
    HighTable table{};
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        QStringDecoder decoder(info.qtName, QStringDecoder::Flag::Stateless);
        const char c = char(byte);
        const QString unit = decoder.decode(QByteArrayView(&c, 1));
        const bool ok = !decoder.hasError() && unit.size() == 1 && unit.at(0).unicode() != kReplacement;
        table[std::size_t(byte - 0x80)] = ok ? unit.at(0).unicode() : kReplacement;
    }
    for (const Correction& fix : kCorrections)
        if (fix.encoding == info.name)
            table[std::size_t(fix.byte - 0x80)] = fix.unit;
    return table;
}

const std::optional<HighTable>& singleByteTable(EncodingId id)
{
    static std::array<std::once_flag, kEncodings.size()> built;
    static std::array<std::optional<HighTable>, kEncodings.size()> tables;
    std::call_once(built[id], [id] { tables[id] = buildSingleByteTable(kEncodings[id]); });
    return tables[id];
}

// Qt's (ICU's) decoder over stretch after stretch of text. Some of its converters
// put U+001A where browsers put U+FFFD, and a sequence cut off at the end leaves
// nothing. A stretch after an error gets a new decoder: resetState() leaves the
// error flagged.
class QtStretches
{
public:
    explicit QtStretches(const char* qtName) : m_name(qtName) {}

    Decoded decode(QByteArrayView bytes)
    {
        if (!m_decoder || m_decoder->hasError())
            m_decoder.emplace(m_name, QStringDecoder::Flag::Stateless);
        Decoded out;
        out.text = m_decoder->decode(bytes);
        if (!m_decoder->hasError())
            return out;
        if (!bytes.contains('\x1A'))
            out.text.replace(QChar(0x1A), QChar(kReplacement));
        out.replacements = out.text.count(QChar(kReplacement));
        if (out.replacements == 0) {
            out.text.append(QChar(kReplacement));
            out.replacements = 1;
        }
        return out;
    }

private:
    const char* m_name;
    std::optional<QStringDecoder> m_decoder;
};

// Where ICU's gb18030 gives a private-use character and the Encoding standard
// (GB 18030-2022, as Chromium and Firefox decode it) a standard one.
constexpr std::pair<char16_t, char16_t> kGb18030Corrections[] = {
    {0xE5E5, 0x3000}, {0xE78D, 0xFE10}, {0xE78E, 0xFE12}, {0xE78F, 0xFE11}, {0xE790, 0xFE13},
    {0xE791, 0xFE14}, {0xE792, 0xFE15}, {0xE793, 0xFE16}, {0xE794, 0xFE17}, {0xE795, 0xFE18},
    {0xE796, 0xFE19}, {0xE81E, 0x9FB4}, {0xE826, 0x9FB5}, {0xE82B, 0x9FB6}, {0xE82C, 0x9FB7},
    {0xE832, 0x9FB8}, {0xE843, 0x9FB9}, {0xE854, 0x9FBA}, {0xE864, 0x9FBB},
};

// gb18030 (and GBK) through ICU, with what ICU lacks: a 0x80 byte where a character
// begins is U+20AC, and the corrections above.
Decoded decodeGb18030(QByteArrayView bytes, const char* qtName)
{
    QtStretches decoder(qtName);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    const auto within = [&](qsizetype at, unsigned lowest, unsigned highest) {
        return at < n && in[at] >= lowest && in[at] <= highest;
    };
    Decoded out;
    qsizetype from = 0;
    const auto flush = [&](qsizetype to) {
        if (to > from) {
            Decoded part = decoder.decode(bytes.sliced(from, to - from));
            out.text += part.text;
            out.replacements += part.replacements;
        }
    };
    // Walk from one character's first byte to the next, as the standard's decoder does.
    for (qsizetype at = 0; at < n;) {
        const unsigned char byte = in[at];
        if (byte == 0x80) {
            flush(at);
            out.text += QChar(0x20AC);
            from = ++at;
        } else if (byte < 0x81 || byte == 0xFF) {
            ++at;
        } else if (within(at + 1, 0x30, 0x39)) {
            at += (within(at + 2, 0x81, 0xFE) && within(at + 3, 0x30, 0x39)) ? 4 : 1;
        } else {
            at += (within(at + 1, 0x40, 0x7E) || within(at + 1, 0x80, 0xFE) || within(at + 1, 0xFF, 0xFF))
                      ? 2
                      : 1;
        }
    }
    flush(n);
    for (QChar& c : out.text) {
        if (c.unicode() < 0xE5E5 || c.unicode() > 0xE864)
            continue;
        for (const auto& [icu, standard] : kGb18030Corrections)
            if (c.unicode() == icu)
                c = QChar(standard);
    }
    return out;
}

std::optional<Decoded> decodeMultiByte(QByteArrayView bytes, const EncodingInfo& info)
{
    if (!QStringDecoder(info.qtName).isValid())
        return std::nullopt;
    if (std::string_view(info.qtName) == "GB18030")
        return decodeGb18030(bytes, info.qtName);
    return QtStretches(info.qtName).decode(bytes);
}

std::optional<Decoded> decodeAs(QByteArrayView bytes, EncodingId id)
{
    const EncodingInfo& info = kEncodings[id];
    switch (info.kind) {
    case Kind::Utf8:
        return decodeUtf8(bytes, false);
    case Kind::Utf16Le:
        return decodeUtf16(bytes, true);
    case Kind::Utf16Be:
        return decodeUtf16(bytes, false);
    case Kind::Windows1252: {
        static const HighTable table = windows1252Table();
        return decodeSingleByte(bytes, table);
    }
    case Kind::SingleByte:
        if (const std::optional<HighTable>& table = singleByteTable(id))
            return decodeSingleByte(bytes, *table);
        return std::nullopt;
    case Kind::MultiByte:
        return decodeMultiByte(bytes, info);
    case Kind::Replacement: {
        Decoded out;
        if (!bytes.isEmpty()) {
            out.text = QString(QChar(kReplacement));
            out.replacements = 1;
            out.badBytes = bytes.size();
        }
        return out;
    }
    case Kind::XUserDefined:
    case Kind::Unsupported:
        break;
    }
    return std::nullopt;
}

QString name(EncodingId id)
{
    return QString::fromLatin1(kEncodings[id].name.data(), qsizetype(kEncodings[id].name.size()));
}

QString counted(qsizetype count, const char* one, const char* many)
{
    return QStringLiteral("%1 %2").arg(count).arg(QLatin1String(count == 1 ? one : many));
}

} // namespace

QString DecodedPage::warning(const QString& pageName) const
{
    if (problem.isEmpty())
        return {};
    QString as = encoding;
    if (encoding == QLatin1String("replacement"))
        as = QStringLiteral("one U+FFFD");
    else if (source == EncodingSource::ByteOrderMark)
        as += QStringLiteral(" (its byte-order mark)");
    else if (source == EncodingSource::Declared)
        as += QStringLiteral(" (declared in the page)");
    return QStringLiteral("Read \"%1\" as %2: %3").arg(pageName, as, problem);
}

DecodedPage decode_page(QByteArrayView bytes)
{
    DecodedPage page;
    const auto finish = [&page](EncodingId id, EncodingSource source, Decoded decoded) {
        page.text = std::move(decoded.text);
        page.encoding = name(id);
        page.source = source;
        page.replacements = decoded.replacements;
        if (decoded.replacements == 0)
            return;
        if (decoded.badBytes >= 0)
            page.problem = counted(decoded.badBytes, "byte", "bytes") +
                           QLatin1String(decoded.badBytes == 1 ? " could not be decoded and was"
                                                               : " could not be decoded and were") +
                           QStringLiteral(" replaced by U+FFFD");
        else
            page.problem = QStringLiteral("some bytes could not be decoded; ") +
                           counted(decoded.replacements, "replacement character", "replacement characters") +
                           QStringLiteral(" (U+FFFD) stand in their place");
    };

    // 1. A byte-order mark decides, and is not part of the text.
    if (bytes.startsWith(QByteArrayView("\xEF\xBB\xBF", 3))) {
        finish(kUtf8, EncodingSource::ByteOrderMark, *decodeUtf8(bytes.sliced(3), false));
        return page;
    }
    if (bytes.startsWith(QByteArrayView("\xFE\xFF", 2))) {
        finish(kUtf16Be, EncodingSource::ByteOrderMark, decodeUtf16(bytes.sliced(2), false));
        return page;
    }
    if (bytes.startsWith(QByteArrayView("\xFF\xFE", 2))) {
        finish(kUtf16Le, EncodingSource::ByteOrderMark, decodeUtf16(bytes.sliced(2), true));
        return page;
    }

    // 2. A declaration in the first 1024 bytes.
    QString passedOver; // a declared encoding this program cannot decode
    if (const std::optional<Declared> declared = prescan(bytes)) {
        if (std::optional<Decoded> decoded = decodeAs(bytes, declared->id)) {
            finish(declared->id, EncodingSource::Declared, std::move(*decoded));
            if (kEncodings[declared->id].kind == Kind::Replacement && !bytes.isEmpty())
                page.problem =
                    QStringLiteral("it declares the encoding \"%1\", which browsers refuse to read")
                        .arg(QString::fromLatin1(declared->label));
            return page;
        }
        passedOver = name(declared->id);
    }

    // 3. UTF-8 when the bytes are valid UTF-8, else 4. windows-1252.
    if (std::optional<Decoded> utf8 = decodeUtf8(bytes, true))
        finish(kUtf8, EncodingSource::ValidUtf8, *std::move(utf8));
    else
        finish(kWindows1252, EncodingSource::Fallback, *decodeAs(bytes, kWindows1252));
    if (!passedOver.isEmpty())
        page.problem =
            QStringLiteral("it declares the encoding %1, which this program cannot read").arg(passedOver);
    return page;
}

QString encoding_for_label(QByteArrayView label)
{
    const std::optional<EncodingId> id = encodingForLabel(label);
    return id ? name(*id) : QString();
}

QString prescan_encoding(QByteArrayView bytes)
{
    const std::optional<Declared> declared = prescan(bytes);
    return declared ? name(declared->id) : QString();
}

bool can_decode(const QString& encoding)
{
    for (EncodingId id = 0; id < kEncodings.size(); ++id) {
        if (name(id) != encoding)
            continue;
        const Kind kind = kEncodings[id].kind;
        if (kind == Kind::SingleByte)
            return singleByteTable(id).has_value();
        if (kind == Kind::MultiByte)
            return QStringDecoder(kEncodings[id].qtName).isValid();
        return kind != Kind::Unsupported && kind != Kind::XUserDefined;
    }
    return false;
}

} // namespace fileio
