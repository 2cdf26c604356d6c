// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

// A protected page back to what its reader sees after the password, in either page format.
namespace protect {

struct DecryptedPage
{
    bool ok = false;
    QString text;  // when ok: the page the reader sees, to be written as UTF-8
    QString error; // otherwise why not (a wrong password, a damaged page, not a page this program made)
};

// Tries every password, as the page's reader would try the one typed.
[[nodiscard]] DecryptedPage decrypt_page(const QString& page, const QStringList& passwords);

} // namespace protect
