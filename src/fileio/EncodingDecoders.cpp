// SPDX-License-Identifier: MIT
// The decoders of the Encoding standard's encodings: UTF-8 and UTF-16 of our own,
// windows-1252 by our own table, the rest through Qt (ICU) with the corrections that
// make ICU agree with browsers.

#include "fileio/EncodingTables.h"

#include <QStringDecoder>

#include <array>
#include <mutex>
#include <string_view>
#include <utility>

namespace fileio::detail {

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
    const int oddByte = bytes.size() % 2 != 0 ? 1 : 0;
    if (lead || oddByte)
        bad((lead ? 2 : 0) + oddByte);
    text.truncate(o - begin);
    out.text = std::move(text);
    return out;
}

namespace {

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

} // namespace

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

bool canDecode(EncodingId id)
{
    const Kind kind = kEncodings[id].kind;
    if (kind == Kind::SingleByte)
        return singleByteTable(id).has_value();
    if (kind == Kind::MultiByte)
        return QStringDecoder(kEncodings[id].qtName).isValid();
    return kind != Kind::Unsupported && kind != Kind::XUserDefined;
}

} // namespace fileio::detail
