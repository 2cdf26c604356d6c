// SPDX-License-Identifier: MIT
#pragma once

#include "base/Result.h"
#include "protect/Spans.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace protect {

// Told true before the script host starts and false after it ends, also on failure.
using BusyHook = std::function<void(bool busy)>;

struct Encrypted
{
    QString ciphertext;  // uppercase hexadecimal; empty when the script gave no value
    SpansLeft spansLeft; // scripts or links the cleaning step had to leave in place
};

// The encrypted page, or why the template or the encoding script failed.
using EncryptResult = base::Result<Encrypted>;

QString encode_char_refs(const QString& text);
QString escape_for_script(const QString& text); // "%" first, then the seven characters
// escape_for_script(banner_script() + encode_char_refs(cleaned)), in one pass.
QString escaped_with_banner(const QString& cleaned);
// The same as Latin-1 bytes (every unit is at most 255 there), cut into pieces of pieceSize bytes (a
// multiple of 8; the last piece shorter) so that a large page never needs them all at once.
std::vector<QByteArray> escaped_with_banner_pieces(const QString& cleaned, qsizetype pieceSize);
// The size of the pieces a large page's text goes through the program's own encoding script in.
constexpr qsizetype kScriptPieceChars = qsizetype(1) << 18;
QString notice_banner();
QString banner_script();
// The body part of a template text: from the first "<body" at or after position 300
// (counted from 1) to the end, trimmed of spaces; empty when there is none.
QString template_body_of(const QString& templateText);
// The path strong_encrypt reads the template from when none is given.
QString default_template_path();

// The template's body part as one read found it, or why it could not be read.
struct PageTemplate
{
    QString body;
    QString error; // set when the file could not be read: every page protected with it fails so
};

// Reads the template page (templatePath empty: default_template_path()) and keeps its body part.
PageTemplate read_template(const QString& templatePath = {});

// strong_encrypt's work after the template: cleaning, references, banner, escaping, the encoding script.
[[nodiscard]] EncryptResult encrypt_page_text(QString page, const QString& password,
                                              const QString& enc_script, const BusyHook& busy = {});

// The same with the ciphertext appended to out (as UTF-8: one byte a digit) instead of given as text:
// a large page's ciphertext then exists once, in the bytes of its file. Nothing is appended on failure.
// roomAfter: the bytes the caller appends after the ciphertext, reserved with it.
[[nodiscard]] EncryptResult encrypt_page_into(QString page, const QString& password,
                                              const QString& enc_script, QByteArray& out,
                                              const BusyHook& busy = {}, qsizetype roomAfter = 0);

// Page text and password to ciphertext. template_body is written (the caller owns it).
// templatePath empty: default_template_path(). A page handed over with std::move is let
// go once it has been cleaned, which lowers the peak memory of a large page.
[[nodiscard]] EncryptResult strong_encrypt(QString page, const QString& password, const QString& enc_script,
                                           QString& template_body, const QString& templatePath = {},
                                           const BusyHook& busy = {});

} // namespace protect
