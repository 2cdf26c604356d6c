// SPDX-License-Identifier: MIT
#pragma once

#include "protect/PageAction.h"
#include "protect/PageStep.h"
#include "protect/PageTypes.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

// The batch runner: many pages, on several worker threads, each through the page step.
namespace protect {

// How the pages of a request relate: a path listed twice is done once (its later entries are the first
// entry's index in first); a file reached under several names (hard links, or a link and its target) is done
// at each name, one name after the other (after: the entry of the same file before it, or -1), so that the
// names never meet each other's lock. A link to a page is a page of its own, written at its own path, so the
// key resolves the folders of a path but not its last name.
struct PageRelations
{
    std::vector<qsizetype> first;
    std::vector<qsizetype> after;
};

PageRelations relate_pages(const QStringList& paths);

struct BatchRequest
{
    QStringList paths;
    QStringList out_paths;      // Mirror: where each page of paths goes
    QStringList relative_paths; // Mirror: each page's path below mirror_root
    QString mirror_root;        // Mirror: the folder no page may be written outside of
    SaveMode mode = SaveMode::Subfolder;
    // What the run does to each page (protect_action of the run's format, or an OpenAction), made once for
    // all its pages.
    std::shared_ptr<const PageAction> action;
    // Per page (none: all false): a page this program made is skipped instead of reported
    // as a failure, as for pages found by walking a folder, which holds them beside their sources.
    QList<bool> skip_protected;
    // Mirror: the pages reached through a link the user asked to follow (--copy-links); at any other
    // page found by walking, a link is refused.
    QSet<QString> followed;
    int jobs = 0; // worker threads; 0: one per core

    // Called on a worker as a page reaches each stage; tests change the disk under a running batch with it.
    using Stage = PageStage;
    std::function<void(const QString& path, Stage stage)> stageHook;
    StopCheck stop; // asked before each page
    // Mirror: the fingerprints listed at its top (StepRun::marks); null: none.
    const WrittenMarks* marks = nullptr;
    // relate_pages(paths), when the caller worked it out beforehand; null: worked out here.
    const PageRelations* related = nullptr;
};

struct BatchReport
{
    QList<BatchPage> pages;
    // New copies the run wrote (pages and decoder files beside them), left to the system to flush as
    // cp leaves them; fileio::flush_files puts them on disk. Pages written over their originals are
    // on disk already, each after its backup.
    QStringList new_copies;
    int failures() const; // not counting the pages a stop left undone
    int stopped() const;
    int skipped() const;
    int written() const;
    int unchanged() const; // of written(): left alone, their output already the same
};

// Protects and writes every page, on several worker threads; a failing page is reported and
// the others still done. pageDone is called on the calling thread, in the order of the
// request, as each page is finished. In Overwrite mode a page is only replaced after its
// backup is on disk, and a page that changed, is held by another run, is a link, or whose
// read, protection, backup or se.js failed is left as it was. Copies that replace no
// original are not flushed: the report lists them for a caller that wants them on disk.
BatchReport run_batch(const BatchRequest& request, const BusyHook& busy = {},
                      const std::function<void(const BatchPage&)>& pageDone = {});

} // namespace protect
