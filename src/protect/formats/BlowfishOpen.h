// SPDX-License-Identifier: MIT
#pragma once

#include "protect/formats/PageFormat.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

// Opening a page of the first format outside the browser, as its decoder does: the banner's blocks tell the
// password, then the whole text is decrypted and its escaping undone.
namespace protect {

// Every password is tried, as the reader tries the one typed.
[[nodiscard]] OpenedPage open_blowfish_page(const QString& page, const QStringList& passwords);

// The page text back from the text its encoding script encrypted (the bytes one a character): the escaping
// undone as the page's unescape undoes it, and the character references encode_char_refs wrote turned back
// into their characters.
QString blowfish_page_text(const QByteArray& decrypted);

} // namespace protect
