// SPDX-License-Identifier: MIT
#pragma once

#include "protect/formats/PageFormat.h"

#include <QString>
#include <QStringList>

#include <memory>

// A protected page back to what its reader sees after the password, in either page format.
namespace protect {

struct DecryptedPage
{
    bool ok = false;
    QString text;   // when ok: the page the reader sees, to be written as UTF-8
    QString error;  // otherwise why not (a wrong password, a damaged page, not a page this program made)
    QByteArray key; // aes-gcm: the key the page's text was under, which the files sealed beside it share
};

class KekCache;

// Tries every password, as the page's reader would try the one typed. A page of the aes-gcm format comes
// back as the text it was made from: the notice banner this program put in is taken out again (a page made
// with --clean comes back cleaned). A page of the first format comes back as its reader shows it.
[[nodiscard]] DecryptedPage decrypt_page(const QString& page, const QStringList& passwords);
// The same with the passwords of keys, whose AES-GCM keys are derived once for every page of a salt.
[[nodiscard]] DecryptedPage decrypt_page(const QString& page, const KekCache& keys);

// The first format's page text back from the text its encoding script encrypted (the bytes one a
// character): the escaping undone as the page's unescape undoes it, and the character references
// encode_char_refs wrote turned back into their characters.
QString blowfish_page_text(const QByteArray& decrypted);

// The largest protected page --decrypt reads: a Blowfish page holds two hexadecimal digits for each
// character of its (escaped) text, so the largest page protected is some three times its source's limit.
inline constexpr qint64 kMaxDecryptPageBytes = qint64(1) << 30;

// The batch runner's step for --decrypt, in the place of a page format: a page in, its decrypted text out
// (as UTF-8 bytes), and no decoder file, with the page's permissions narrowed by the umask (read when it is
// made). Its runs set BatchRequest::decrypting. Its workers share the keys: pages that share a salt cost one
// derivation per password.
[[nodiscard]] std::shared_ptr<const PageFormat> make_decrypt_step(const QStringList& passwords);

// The keys of the aes-gcm pages a decrypt step has opened so far, each once: the files sealed beside them
// open under one of these. Empty for any other format.
QList<QByteArray> opened_page_keys(const PageFormat& step);

// The text aes_page_text was given, from the text it made: the notice banner taken out of a whole page (where
// aes_banner_position puts it) or from the front of a cleaned one. Text without the banner comes back as it
// is.
QString aes_text_without_banner(const QString& text);

// The process's umask, read without changing it.
unsigned current_umask();

} // namespace protect
