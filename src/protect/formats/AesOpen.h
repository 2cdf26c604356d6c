// SPDX-License-Identifier: MIT
#pragma once

#include "protect/formats/KekCache.h"
#include "protect/formats/PageFormat.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Opening a page of the AES-GCM format outside the browser, as its reader does: for --decrypt, and to find
// a salt a new run may reuse.
namespace protect {

enum class AesProblem {
    None,
    NotAesPage, // no data block of this format
    Wrong,      // no password given opens it
    Damaged,    // the data block cannot be read, or the text fails its tag
    Newer,      // a later version of the format
};

// What a page's data block says before any password, as far as it could be read.
struct AesPageInfo
{
    AesProblem problem = AesProblem::None; // None, NotAesPage, Damaged or Newer
    int version = 0;
    int iterations = 0;
    QByteArray salt;
};

struct AesOpened
{
    AesProblem problem = AesProblem::None;
    QString text;           // the page the reader sees after the password, when problem is None
    int passwordIndex = -1; // which of the passwords opened it
    QByteArray key;         // the key its text was encrypted under (version 2: the run's content key)
};

[[nodiscard]] AesPageInfo read_aes_page_info(const QString& page);
// Every password is tried, as the reader tries the one typed.
[[nodiscard]] AesOpened open_aes_page(const QString& page, const QStringList& passwords);
// The same with the passwords of keys, each derived once for all the pages that share its salt.
[[nodiscard]] AesOpened open_aes_page(const QString& page, const KekCache& keys);

// How many distinct salts a run tries before it draws a new one: each costs a derivation per password.
inline constexpr int kMaxSaltsTried = 3;

struct SaltSearch
{
    QByteArray salt;     // empty: none to reuse
    int tried = 0;       // distinct salts tried
    bool gaveUp = false; // pages with yet another salt were left untried
    // The content key and wrapped keys of the page the salt came from, when it has as many wrapped keys as
    // the run has passwords (make_aes_run_key keeps them only if exactly the run's passwords open them).
    QByteArray content = {};
    QList<QByteArray> wrapped = {};
};

// The salt of pages already made that a new run may reuse: among candidates (paths of pages that may
// exist), the newest first, the first page of this format made with these iterations that one of the
// passwords of keys opens. At most maxSalts distinct salts are tried, so pages a run cannot open (or pages
// planted where it writes) cost it little. Pages that cannot be read are passed over.
[[nodiscard]] SaltSearch find_reusable_aes_salt(const QStringList& candidates, const KekCache& keys,
                                                int iterations, int maxSalts = kMaxSaltsTried);
// The salt alone; empty when there is none.
[[nodiscard]] QByteArray reusable_aes_salt(const QStringList& candidates, const QStringList& passwords,
                                           int iterations);

// A page of this format back to the text it was made from, with its key; the notice banner this program put
// in taken out again (a page made with --clean comes back cleaned).
[[nodiscard]] OpenedPage open_aes_page_text(const QString& page, const KekCache& keys);

// The text aes_page_text was given, from the text it made: the notice banner taken out of a whole page (where
// aes_banner_position puts it) or from the front of a cleaned one. Text without the banner comes back as it
// is.
QString aes_text_without_banner(const QString& text);

// The words for a problem, as the reader's defaults say them.
QString aes_problem_text(AesProblem problem);

} // namespace protect
