// SPDX-License-Identifier: MIT
#pragma once

#include "fileio/AtomicWrite.h"
#include "protect/formats/PageFormat.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// A protected page back to what its reader sees after the password, in either page format.
namespace protect {

struct DecryptedPage
{
    bool ok = false;
    QString text;  // when ok: the page the reader sees, to be written as UTF-8
    QString error; // otherwise why not (a wrong password, a damaged page, not a page this program made)
};

class KekCache;

// Tries every password, as the page's reader would try the one typed.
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
// (as UTF-8 bytes), and no decoder file. Its runs set BatchRequest::decrypting. Its workers share the
// keys: pages that share a salt cost one derivation per password.
[[nodiscard]] std::shared_ptr<const PageFormat> make_decrypt_step(const QStringList& passwords);

// The process's umask, read without changing it.
unsigned current_umask();
// The mode a page's decrypted text is written with, as a new copy of it: the protected page's permission
// bits narrowed by the umask, as cp narrows a copy's; never wider than the page, set-id bits never. Owner and
// group stay those the file is made with.
fileio::FileOwner plain_text_owner(unsigned pageMode);
// The same for the page at that path; none when it cannot be examined.
std::optional<fileio::FileOwner> plain_text_owner_of(const QString& pagePath);

} // namespace protect
