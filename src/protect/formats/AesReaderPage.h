// SPDX-License-Identifier: MIT
#pragma once

#include "protect/formats/AesKeys.h"
#include "protect/formats/PageFormat.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The page a reader of the second format sees before the password: the form and its look, the reader's
// words, and the data block that carries the salt, the wrapped keys, the IV and the ciphertext as base64.
namespace protect {

QString aes_decoder_file_name(); // "se-aes.js"

inline constexpr int kAesMaxRememberDays = 3650;

// How long the reader's browser keeps the site's key, and whether opened pages can forget it.
struct AesKeeping
{
    int rememberDays = 0;    // 1..kAesMaxRememberDays: "remember" in the page's data; 0 leaves it out
    bool lockButton = false; // "lock": 1 in the page's data
};

// The page's file bytes (UTF-8 and the closing CR LF, as write_text_file writes a page) around one sealed
// text (ciphertext and tag), in one buffer of the exact size. The page calls aes_decoding_script's text.
// site, when not empty, is the relative way to the mirror's top (PagePlace::site): the page loads the
// decoder file from there and its data block says where the site's top is.
QByteArray build_aes_page_bytes(const AesRunKey& key, const QByteArray& iv, const QByteArray& sealed,
                                bool decode_inline, bool pass_once, const QString& template_body,
                                const ReaderTexts& texts = {}, const AesKeeping& keeping = {},
                                const QString& site = {});
// The same page as text, without the closing line break.
QString build_aes_page(const AesRunKey& key, const QByteArray& iv, const QByteArray& sealed,
                       bool decode_inline, bool pass_once, const QString& template_body,
                       const ReaderTexts& texts = {}, const AesKeeping& keeping = {});

// The IV in the data block of a page as build_aes_page_bytes writes it; empty when there is none.
QByteArray aes_page_iv(const QByteArray& page);
// The sealed text (sealedSize bytes) of page when page is byte for byte what build_aes_page_bytes writes
// with these arguments around it, base64 spelt as it spells it; nothing otherwise.
std::optional<QByteArray> aes_page_sealed(const QByteArray& page, qsizetype sealedSize, const AesRunKey& key,
                                          const QByteArray& iv, bool decode_inline, bool pass_once,
                                          const QString& template_body, const ReaderTexts& texts,
                                          const AesKeeping& keeping, const QString& site);

// True for a page of this format that this program made (either version).
bool is_aes_page(const QString& text);

} // namespace protect
