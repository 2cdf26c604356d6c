// SPDX-License-Identifier: MIT
#include "fileio/Names.h"

#include <QDir>

#include <algorithm>
#include <cerrno>
#include <dirent.h>

namespace fileio {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool isEscape(char16_t c)
{
    return c >= 0xDC80 && c <= 0xDCFF;
}

// The length of the valid UTF-8 sequence at the start of bytes, or 0 if there is none there.
int validSequence(const unsigned char* at, qsizetype left, char32_t& code)
{
    const unsigned char lead = at[0];
    int length = 0;
    char32_t min = 0;
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    if (left < length)
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((at[i] & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (at[i] & 0x3F);
    }
    // Overlong forms, encoded surrogates and code points past U+10FFFF are not UTF-8.
    if (code < min || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
        return 0;
    return length;
}

// Characters a terminal acts on rather than shows (C0 and C1 controls, DEL) and those that reorder
// the text around them (bidirectional embeddings, overrides and isolates): a name holding them could
// move the cursor, change colours or forge whole lines of output.
bool isUnsafeToShow(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

QString escapedText(const QString& text, bool keepLineFeeds)
{
    QString escaped;
    escaped.reserve(text.size());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(text.at(i + 1).unicode())) {
            escaped.append(text.at(i));
            escaped.append(text.at(++i));
        } else if (isEscape(c)) {
            // A byte of a name that is not UTF-8.
            escaped.append(QStringLiteral("\\x") + QString::number(unsigned(c - kEscapeBase), 16).toUpper());
        } else if (!isUnsafeToShow(c) || (c == u'\n' && keepLineFeeds)) {
            escaped.append(text.at(i));
        } else if (c < 0x80) {
            // Bytes below 0x80 are always valid UTF-8, so this never reads as an odd byte of a name.
            escaped.append(QStringLiteral("\\x") +
                           QString::number(unsigned(c), 16).toUpper().rightJustified(2, u'0'));
        } else {
            escaped.append(QStringLiteral("\\u") +
                           QString::number(unsigned(c), 16).toUpper().rightJustified(4, u'0'));
        }
    }
    return escaped;
}

} // namespace

QString decode_name(const QByteArray& bytes)
{
    QString name;
    name.reserve(bytes.size());
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        char32_t code = 0;
        const int length = validSequence(at + i, size - i, code);
        if (length == 0) {
            name.append(QChar(char16_t(kEscapeBase + at[i])));
            ++i;
            continue;
        }
        if (code >= 0x10000) {
            name.append(QChar(QChar::highSurrogate(code)));
            name.append(QChar(QChar::lowSurrogate(code)));
        } else {
            name.append(QChar(char16_t(code)));
        }
        i += length;
    }
    return name;
}

QByteArray encode_name(const QString& name)
{
    QByteArray bytes;
    bytes.reserve(name.size());
    const qsizetype size = name.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = name.at(i).unicode();
        char32_t code = c;
        if (c < 0x80) {
            bytes.append(char(c));
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < size && QChar::isLowSurrogate(name.at(i + 1).unicode())) {
            code = QChar::surrogateToUcs4(c, name.at(i + 1).unicode());
            ++i;
        } else if (isEscape(c)) {
            bytes.append(char(c - kEscapeBase));
            continue;
        } else if (QChar::isSurrogate(c)) {
            code = 0xFFFD; // no name decodes to it; written as the replacement character
        }
        if (code < 0x800) {
            bytes.append(char(0xC0 | (code >> 6)));
        } else if (code < 0x10000) {
            bytes.append(char(0xE0 | (code >> 12)));
            bytes.append(char(0x80 | ((code >> 6) & 0x3F)));
        } else {
            bytes.append(char(0xF0 | (code >> 18)));
            bytes.append(char(0x80 | ((code >> 12) & 0x3F)));
            bytes.append(char(0x80 | ((code >> 6) & 0x3F)));
        }
        bytes.append(char(0x80 | (code & 0x3F)));
    }
    return bytes;
}

QString shown(const QString& path)
{
    return escapedText(QDir::toNativeSeparators(path), false);
}

QString shown_text(const QString& message)
{
    return escapedText(message, true);
}

} // namespace fileio
