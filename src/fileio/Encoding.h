// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>
#include <QString>

namespace fileio {

// How the encoding of a page was decided, in the order browsers decide it.
enum class EncodingSource {
    ByteOrderMark, // a UTF-8, UTF-16LE or UTF-16BE byte-order mark
    Declared,      // a <meta> (or an XML declaration) in the first 1024 bytes
    ValidUtf8,     // nothing declared, and the bytes are valid UTF-8
    Fallback,      // nothing declared, and the bytes are not UTF-8: windows-1252
};

struct DecodedPage
{
    QString text;
    QString
        encoding; // the encoding's name as the WHATWG Encoding standard writes it ("UTF-8", "windows-1252")
    EncodingSource source = EncodingSource::ValidUtf8;
    qsizetype replacements = 0; // U+FFFD put in where bytes did not decode
    QString problem;            // what went wrong, for the warning; empty when nothing did

    // "Read "<page>" as ...: <problem>", or empty text when there was no problem.
    QString warning(const QString& pageName) const;
};

// Decides the encoding of a page's bytes the way browsers do (the HTML standard's
// sniffing without a network): a byte-order mark; else a charset declared in a
// <meta> that starts within the first 1024 bytes; else UTF-8 when the bytes are
// valid UTF-8; else windows-1252. Bytes that do not decode become U+FFFD. The
// byte-order mark is not part of the text.
DecodedPage decode_page(QByteArrayView bytes);

// The WHATWG Encoding standard's "get an encoding": the name of the encoding a
// label names ("latin1" -> "windows-1252", " UTF8 " -> "UTF-8"), or empty text.
QString encoding_for_label(QByteArrayView label);

// The HTML standard's prescan of a page's bytes: the name of the encoding a <meta>
// or an XML declaration gives, or empty text. Like Chromium and Firefox it starts
// nothing after the first 1024 bytes but reads a tag that starts within them to
// its end. Labels it does not know are passed over, as browsers pass over them.
QString prescan_encoding(QByteArrayView bytes);

// Whether this program can decode an encoding (by its WHATWG name).
bool can_decode(const QString& encoding);

} // namespace fileio
