// SPDX-License-Identifier: MIT
#include "fileio/Encoding.h"

#include "fileio/EncodingTables.h"

#include <optional>
#include <string>
#include <utility>

namespace fileio {

namespace detail {

// Turns a page's bytes into text by choosing its encoding in browser order: a byte-order mark,
// then a declaration found by prescan, then valid UTF-8, then windows-1252. decode_page sends
// every choice through one finish lambda that fills DecodedPage and words the problem, and warning
// later builds the message from encoding, source and problem. Labels are looked up in kEncodings,
// whose labels field holds labels separated by spaces. Names come from the same table by
// EncodingId.
std::optional<EncodingId> encodingForLabel(QByteArrayView label)
{
    // Trims ASCII whitespace from both ends, so " UTF8 " is looked up as "utf8".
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
    // The trailing space means a match must end where a table label ends, so "utf" does not match
    // inside "utf8 ".
    lowered += ' ';
    // Encodings are searched in table order, and the first one that holds the label wins.
    for (EncodingId id = 0; id < kEncodings.size(); ++id) {
        const std::string_view labels = kEncodings[id].labels;
        // The search resumes at at + 1, so a hit inside a longer label (such as "8859-1 " inside
        // "iso-8859-1 ") is passed over and later occurrences are still found.
        for (std::size_t at = labels.find(lowered); at != std::string_view::npos;
             at = labels.find(lowered, at + 1))
            if (at == 0 || labels[at - 1] == ' ')
                return id;
    }
    return std::nullopt;
}

} // namespace detail

using namespace detail;

namespace {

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
    // The replacement encoding decodes any non-empty bytes to a single U+FFFD, so the message
    // names that character instead of the encoding.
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
        // With no replacements, problem stays empty and warning() returns empty text.
        if (decoded.replacements == 0)
            return;
        // A counted badBytes gives a message in bytes, for example 1 gives "1 byte could not be
        // decoded and was replaced by U+FFFD". A negative badBytes falls back to counting the
        // U+FFFD characters instead.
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
        // decodeUtf8 with orNothing false never returns nothing, so the dereference holds.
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
            // This replaces any decode problem with the declared label, because the page decodes
            // to a single U+FFFD.
            if (kEncodings[declared->id].kind == Kind::Replacement && !bytes.isEmpty())
                page.problem =
                    QStringLiteral("it declares the encoding \"%1\", which browsers refuse to read")
                        .arg(QString::fromLatin1(declared->label));
            return page;
        }
        // An encoding that is declared but cannot be decoded falls through to detection, and it is
        // still reported.
        passedOver = name(declared->id);
    }

    // 3. UTF-8 when the bytes are valid UTF-8, else 4. windows-1252.
    if (std::optional<Decoded> utf8 = decodeUtf8(bytes, true))
        finish(kUtf8, EncodingSource::ValidUtf8, *std::move(utf8));
    else
        finish(kWindows1252, EncodingSource::Fallback, *decodeAs(bytes, kWindows1252));
    // This message takes the place of any decode problem from the fallback.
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
    // A linear search by name: a name that no encoding has gives false.
    for (EncodingId id = 0; id < kEncodings.size(); ++id) {
        if (name(id) == encoding)
            return canDecode(id);
    }
    return false;
}

} // namespace fileio
