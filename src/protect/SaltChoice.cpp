// SPDX-License-Identifier: MIT
#include "protect/SaltChoice.h"

#include "fileio/Names.h"
#include "fileio/Paths.h"
#include "protect/PageList.h"
#include "protect/formats/AesOpen.h"

#include <QDir>

namespace protect {

// Every way out carries the key cache built from the run's passwords; a requested new salt returns
// before any page on disk is looked at.
SaltChoice choose_salt(const FormatChoice& choice, const SaltPlaces& places, const QStringList& passwords)
{
    SaltChoice chosen;
    chosen.keks = std::make_shared<const KekCache>(passwords);
    if (choice.newSalt) {
        chosen.way = SaltChoice::Way::NewAsked;
        return chosen;
    }
    // The second argument depends only on places.besides; with no page found where this run
    // writes, there is nothing to reuse.
    const QStringList candidates = pages_where_written(places.outputs, places.besides ? 64 : 0);
    if (candidates.isEmpty()) {
        chosen.way = SaltChoice::Way::New;
        return chosen;
    }
    QStringList folders;
    // Distinct folders, kept in the order first met, decide the place the note names.
    for (const QString& path : candidates) {
        const QString folder = fileio::folder_of(path);
        if (!folders.contains(folder))
            folders << folder;
    }
    chosen.ofOneFile = places.oneFile;
    // An explicit place wins; otherwise a single folder is shown cleaned, and several folders fall
    // back to the caller's manyFolders text.
    if (!places.place.isEmpty())
        chosen.place = fileio::shown(places.place);
    else if (folders.size() == 1)
        chosen.place = fileio::shown(QDir::cleanPath(folders.constFirst()));
    else
        chosen.place = places.manyFolders;
    // tried is kept even when the search gives up, since the give-up warning reports it.
    const SaltSearch search = find_reusable_aes_salt(candidates, *chosen.keks, choice.kdf_iterations);
    chosen.tried = search.tried;
    if (search.gaveUp) {
        chosen.way = SaltChoice::Way::NewGaveUp;
        return chosen;
    }
    // An empty salt without giving up becomes NewNoneOpened, whose note says no page there was
    // made with these iterations and a password of this run.
    if (search.salt.isEmpty()) {
        chosen.way = SaltChoice::Way::NewNoneOpened;
        return chosen;
    }
    chosen.way = SaltChoice::Way::Kept;
    chosen.salt = search.salt;
    // The content key too, when exactly this run's passwords open those pages: unchanged pages then stay.
    chosen.content = search.content;
    chosen.wrapped = search.wrapped;
    return chosen;
}

QString SaltChoice::warning() const
{
    // Only the give-up case warns; every other way has its text in note() alone.
    if (way != Way::NewGaveUp)
        return {};
    return QStringLiteral("no password of this run opens the pages of the %1 newest salts already in %2; the "
                          "others are not tried (each costs a key derivation per password): a new salt is "
                          "drawn, and readers who opened those pages with ask-once are asked again")
        .arg(tried)
        .arg(place);
}

QString SaltChoice::note() const
{
    switch (way) {
    case Way::NotUsed:
        return {};
    case Way::Kept:
        // ofOneFile only switches the wording between one page and many; place fills %1 either
        // way.
        if (ofOneFile)
            return QStringLiteral("reused the salt of the page already at %1: readers who opened it with "
                                  "ask-once are not asked again")
                .arg(place);
        return QStringLiteral("reused the salt of the pages already in %1: readers who opened them with "
                              "ask-once are not asked again")
            .arg(place);
    case Way::New:
        return QStringLiteral("a new salt");
    case Way::NewAsked:
        return QStringLiteral("a new salt (--new-salt): remembered keys and share links of earlier pages do "
                              "not open these");
    case Way::NewNoneOpened:
        return QStringLiteral("a new salt: no page already there was made with these iterations and a "
                              "password of this run");
    case Way::NewGaveUp:
        // This note names kMaxSaltsTried, while warning() names the count actually tried.
        return QStringLiteral("a new salt: no password of this run opens the pages of the %1 newest salts "
                              "already there")
            .arg(kMaxSaltsTried);
    }
    // Reached only if way holds none of the listed values.
    return {};
}

} // namespace protect
