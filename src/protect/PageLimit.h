// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QtGlobal>

namespace protect {

// The longest string Chromium's engine holds (2^29 - 24 characters; Firefox's holds 2^30 - 2): a page whose
// reader must hold a longer one never opens there. tests/browser checks the limits below against both
// browsers.
inline constexpr qint64 kLongestBrowserString = (qint64(1) << 29) - 24;
// The largest page file protected in the Blowfish format: 255 MiB. Its ciphertext, one string of the page, is
// two hexadecimal digits for each character of the page's escaped text, so a page of plain letters at the
// limit still opens in Chromium (a page whose escaping lengthens it may not; the encoding script's engine
// holds 2^30 characters); the pipeline's copies of such a page stay within a few GB.
inline constexpr qint64 kMaxPageBytes = qint64(255) << 20;
// The same for the AES-GCM format, which runs no script engine and needs under four bytes of memory per
// page byte: 320 MiB, so that the page's base64 text (four characters for three bytes of its UTF-8) stays
// within kLongestBrowserString and the page still opens there.
inline constexpr qint64 kMaxAesPageBytes = qint64(320) << 20;

// The longest string in force for a page's reader: kLongestBrowserString unless a test set a smaller one
// with set_longest_browser_string (0 restores it).
qint64 longest_browser_string();
void set_longest_browser_string(qint64 characters);

// The limit in force: formatLimit unless a test set a smaller one with set_page_size_limit (0 restores it).
qint64 page_size_limit(qint64 formatLimit = kMaxPageBytes);
void set_page_size_limit(qint64 bytes);

// Why the page file at path is refused before any work, naming it and its size; empty when it is within
// the limit or cannot be examined (reading it then says why).
QString page_size_refusal(const QString& path, qint64 formatLimit = kMaxPageBytes);
// The same for a page whose size is known.
QString page_size_refusal_for_size(const QString& path, qint64 size, qint64 formatLimit = kMaxPageBytes);

} // namespace protect
