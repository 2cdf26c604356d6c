// SPDX-License-Identifier: MIT
// The driver's text steps: character references, then escaping. Every code unit
// left is at most 255, none of the seven characters a script string cannot hold
// is left, and the page's unescape (reimplemented here as browsers define it)
// gives back exactly the text before escaping.

#include "FuzzCheck.h"
#include "protect/Driver.h"

namespace {

// encode_char_refs as its definition reads: a whole character above U+FFFF is one
// reference, any other code unit above 255 is a reference to its own value.
QString expectedReferences(const QString& text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text.at(i).unicode();
        if (unit <= 255) {
            out += QChar(unit);
            continue;
        }
        char32_t code = unit;
        if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            code = QChar::surrogateToUcs4(unit, text.at(++i).unicode());
        out += QStringLiteral("&#%1;").arg(quint32(code));
    }
    return out;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// JavaScript's unescape: "%uXXXX" and "%XX" become the code unit, anything else stays.
QString unescape(const QString& text)
{
    QString out;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (text.at(i) == u'%') {
            if (i + 5 < n && text.at(i + 1) == u'u') {
                int value = 0;
                bool ok = true;
                for (int k = 2; k <= 5 && ok; ++k) {
                    const int digit = hexValue(text.at(i + k));
                    ok = digit >= 0;
                    value = value * 16 + digit;
                }
                if (ok) {
                    out += QChar(char16_t(value));
                    i += 5;
                    continue;
                }
            }
            if (i + 2 < n) {
                const int high = hexValue(text.at(i + 1));
                const int low = hexValue(text.at(i + 2));
                if (high >= 0 && low >= 0) {
                    out += QChar(char16_t(high * 16 + low));
                    i += 2;
                    continue;
                }
            }
        }
        out += text.at(i);
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The first byte chooses how the rest becomes text: UTF-8, or raw UTF-16 code units.
    if (size == 0)
        return 0;
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const QString text =
        (data[0] & 1) ? unitsOf(rest, size - 1) : QString::fromUtf8(rest, qsizetype(size - 1));

    const QString referenced = protect::encode_char_refs(text);
    FUZZ_CHECK(referenced == expectedReferences(text));
    for (const QChar c : referenced)
        FUZZ_CHECK(c.unicode() <= 255);

    const QString plain = protect::banner_script() + referenced;
    const QString escaped = protect::escape_for_script(plain);
    for (const QChar c : escaped)
        FUZZ_CHECK(c.unicode() <= 255 && !QStringView(u"\r\n()'\"\\").contains(c));
    FUZZ_CHECK(unescape(escaped) == plain);
    return 0;
}
