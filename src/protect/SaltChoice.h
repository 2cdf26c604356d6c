// SPDX-License-Identifier: MIT
#pragma once

#include "protect/formats/KekCache.h"
#include "protect/formats/PageFormat.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// The salt policy of a run in a format with a salt: the salt of pages an earlier run left where this one
// writes, when a password of this run opens them with the same iterations, so readers who opened them with
// ask-once open the new pages without asking.
namespace protect {

struct SaltChoice
{
    enum class Way { NotUsed, Kept, New, NewAsked, NewNoneOpened, NewGaveUp } way = Way::NotUsed;
    QString place;          // where the pages whose salt was looked at are, as shown
    bool ofOneFile = false; // the salt of the one file written over (-o)
    int tried = 0;          // NewGaveUp: the salts tried
    QByteArray salt;        // Kept: the salt
    // Kept, and exactly this run's passwords open those pages: their content key and wrapped keys, so
    // unchanged pages stay as they are.
    QByteArray content;
    QList<QByteArray> wrapped;
    // The KEKs derived by the search, taken over by the format.
    std::shared_ptr<const KekCache> keks;

    // What the run did with the salt, for its last line; empty when the format has none.
    QString note() const;
    // The warning when the search gave up; empty otherwise.
    QString warning() const;
};

// Where the run writes: outputs are its pages' output paths; oneFile: -o's file; besides: also a bounded
// number of other pages in the folders it writes into (SE folders, a mirror), so a run that adds pages to a
// site keeps the site's salt. place names where the candidates are when they are not in one folder.
struct SaltPlaces
{
    QStringList outputs;
    bool oneFile = false;
    bool besides = false;
    QString place; // the output folder or file to name; empty: named from the candidates
    QString manyFolders = QStringLiteral("their folders");
};

[[nodiscard]] SaltChoice choose_salt(const FormatChoice& choice, const SaltPlaces& places,
                                     const QStringList& passwords);

} // namespace protect
