// SPDX-License-Identifier: MIT
#pragma once

// What the encoding code of fileio shares inside itself: the encodings and how each is
// decoded, the prescan, and the decoders. Not for use outside src/fileio.

#include "fileio/EncodingLabels.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace fileio::detail {

enum class Kind {
    Utf8,
    Utf16Le,
    Utf16Be,
    Windows1252,  // our own table
    SingleByte,   // a table read from Qt's decoder byte by byte, with the corrections in EncodingDecoders.cpp
    MultiByte,    // Qt's decoder over the whole text
    Replacement,  // browsers decode the whole page as one U+FFFD
    XUserDefined, // only a <meta> can name it, and the prescan turns it into windows-1252
    Unsupported,  // no decoder here that reads it as browsers do
};

struct Decoder
{
    std::string_view name; // as the Encoding standard writes it
    Kind kind;
    const char* qtName; // for SingleByte and MultiByte
};

// Qt 6.4 on Debian decodes these through ICU. Each single-byte table and each
// multi-byte decoder was compared with Chromium's and Firefox's TextDecoder:
// the single-byte tables agree on every byte after the corrections; the
// multi-byte decoders agree on every valid two-byte sequence for Shift_JIS,
// EUC-JP and EUC-KR, and on all but a few dozen rare characters for gb18030 and
// Big5. ISO-8859-16 has no ICU table here.
inline constexpr Decoder kDecoders[] = {
    {"UTF-8", Kind::Utf8, nullptr},
    {"IBM866", Kind::SingleByte, "ibm866"},
    {"ISO-8859-2", Kind::SingleByte, "iso-8859-2"},
    {"ISO-8859-3", Kind::SingleByte, "iso-8859-3"},
    {"ISO-8859-4", Kind::SingleByte, "iso-8859-4"},
    {"ISO-8859-5", Kind::SingleByte, "iso-8859-5"},
    {"ISO-8859-6", Kind::SingleByte, "iso-8859-6"},
    {"ISO-8859-7", Kind::SingleByte, "iso-8859-7"},
    {"ISO-8859-8", Kind::SingleByte, "iso-8859-8"},
    {"ISO-8859-8-I", Kind::SingleByte, "iso-8859-8"},
    {"ISO-8859-10", Kind::SingleByte, "iso-8859-10"},
    {"ISO-8859-13", Kind::SingleByte, "iso-8859-13"},
    {"ISO-8859-14", Kind::SingleByte, "iso-8859-14"},
    {"ISO-8859-15", Kind::SingleByte, "iso-8859-15"},
    {"ISO-8859-16", Kind::Unsupported, nullptr},
    {"KOI8-R", Kind::SingleByte, "koi8-r"},
    {"KOI8-U", Kind::SingleByte, "koi8-u"},
    {"macintosh", Kind::SingleByte, "macintosh"},
    {"windows-874", Kind::SingleByte, "windows-874"},
    {"windows-1250", Kind::SingleByte, "windows-1250"},
    {"windows-1251", Kind::SingleByte, "windows-1251"},
    {"windows-1252", Kind::Windows1252, nullptr},
    {"windows-1253", Kind::SingleByte, "windows-1253"},
    {"windows-1254", Kind::SingleByte, "windows-1254"},
    {"windows-1255", Kind::SingleByte, "windows-1255"},
    {"windows-1256", Kind::SingleByte, "windows-1256"},
    {"windows-1257", Kind::SingleByte, "windows-1257"},
    {"windows-1258", Kind::SingleByte, "windows-1258"},
    {"x-mac-cyrillic", Kind::SingleByte, "x-mac-cyrillic"},
    {"GBK", Kind::MultiByte, "GB18030"}, // the standard decodes GBK as gb18030
    {"gb18030", Kind::MultiByte, "GB18030"},
    {"Big5", Kind::MultiByte, "Big5-HKSCS"},
    {"EUC-JP", Kind::MultiByte, "EUC-JP"},
    {"ISO-2022-JP", Kind::MultiByte, "ISO-2022-JP"},
    {"Shift_JIS", Kind::MultiByte, "Shift_JIS"},
    {"EUC-KR", Kind::MultiByte, "windows-949"}, // the standard's EUC-KR is Windows' code page 949
    {"replacement", Kind::Replacement, nullptr},
    {"UTF-16BE", Kind::Utf16Be, nullptr},
    {"UTF-16LE", Kind::Utf16Le, nullptr},
    {"x-user-defined", Kind::XUserDefined, nullptr},
};

struct EncodingInfo
{
    std::string_view name; // as the Encoding standard writes it
    Kind kind = Kind::Unsupported;
    const char* qtName = nullptr; // for SingleByte and MultiByte
    std::string_view labels;      // the standard's labels, lower case, each followed by a space
};

// The standard's encodings with their labels, each with the decoder chosen for it. An
// encoding without a decoder entry stops the build.
inline constexpr auto kEncodings = [] {
    std::array<EncodingInfo, kEncodingLabels.size()> all{};
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Decoder* chosen = nullptr;
        for (const Decoder& decoder : kDecoders)
            if (decoder.name == kEncodingLabels[i].name)
                chosen = &decoder;
        if (!chosen)
            throw "an encoding without a decoder entry";
        all[i] = {kEncodingLabels[i].name, chosen->kind, chosen->qtName, kEncodingLabels[i].labels};
    }
    return all;
}();
static_assert(std::size(kDecoders) == kEncodings.size(), "a decoder entry names no encoding");

using EncodingId = std::size_t; // an index into kEncodings

constexpr EncodingId idOf(std::string_view name)
{
    for (EncodingId id = 0; id < kEncodings.size(); ++id)
        if (kEncodings[id].name == name)
            return id;
    throw "no such encoding"; // a compile-time error in the constants below
}

inline constexpr EncodingId kUtf8 = idOf("UTF-8");
inline constexpr EncodingId kWindows1252 = idOf("windows-1252");
inline constexpr EncodingId kUtf16Le = idOf("UTF-16LE");
inline constexpr EncodingId kUtf16Be = idOf("UTF-16BE");
inline constexpr EncodingId kXUserDefined = idOf("x-user-defined");

inline bool isAsciiWhitespace(char c)
{
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

inline char asciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c + 0x20) : c;
}

// The Encoding standard's "get an encoding".
std::optional<EncodingId> encodingForLabel(QByteArrayView label);

// ---- the HTML standard's prescan (EncodingPrescan.cpp) ----

// What the prescan found: an encoding, and the label that named it (for messages).
struct Declared
{
    EncodingId id;
    QByteArray label;
};

// Browsers (Chromium and Firefox alike) start no construct after the first 1024
// bytes, but read one that starts within them to its end, however long it is.
inline constexpr qsizetype kPrescanStarts = 1024;

// A UTF-16 XML declaration, a <meta>, or an XML declaration in ASCII. The whole page
// goes in: see kPrescanStarts.
std::optional<Declared> prescan(QByteArrayView b);

// ---- decoders (EncodingDecoders.cpp): each returns the text and the count of U+FFFD it put in ----

struct Decoded
{
    QString text;
    qsizetype replacements = 0;
    qsizetype badBytes = -1; // bytes that did not decode; -1 when the decoder cannot tell
};

inline constexpr char16_t kReplacement = 0xFFFD;

// The Encoding standard's UTF-8 decoder: each maximal invalid subsequence becomes one U+FFFD.
// With orNothing it gives up (nothing) at the first invalid byte instead.
std::optional<Decoded> decodeUtf8(QByteArrayView bytes, bool orNothing);

// The Encoding standard's shared UTF-16 decoder.
Decoded decodeUtf16(QByteArrayView bytes, bool littleEndian);

// The bytes decoded as the encoding, or nothing when this program has no decoder for it.
std::optional<Decoded> decodeAs(QByteArrayView bytes, EncodingId id);

// Whether decodeAs can decode the encoding.
bool canDecode(EncodingId id);

} // namespace fileio::detail
