// SPDX-License-Identifier: MIT
#pragma once

#include "protect/Batch.h"
#include "protect/MirrorCopy.h"
#include "protect/PageList.h"
#include "protect/RunRequest.h"
#include "protect/WrittenList.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

// A deployable copy's files besides its pages: copied, sealed or opened back, the service worker at its top,
// its links, the flush of what the run wrote and the list of written files.
namespace protect {

class OpenAction;

// What the work on a mirror's files needs of its run.
struct MirrorWork
{
    const RunRequest& request;
    const PageList& pages;
    const RunEvents& events;
    const PageFormat* format = nullptr;  // a protecting run's format
    const OpenAction* opening = nullptr; // a decrypting run's action
    QString workerWritten = {};          // the service worker, when this run wrote it

    // The run seals the mirror's other files (a format with a file key, a whole site).
    bool seals() const;
    // The decoder file the run's pages load; empty when none.
    QString decoderName() const;
};

// The service worker of a sealed mirror, at its top.
QString service_worker_name(); // "se-aes-worker.js"

// A site file that would take the place of the decoder file or the service worker this run writes, as the
// usage error; empty when none. One that already holds exactly the decoder (a site protected in place
// before) is part of the site as it is.
[[nodiscard]] QString decoder_name_taken(const MirrorWork& work);

// The other files of a mirror: copied, sealed or (decrypting) opened back; pages protected before are
// copied as they are. Each told as it is done.
[[nodiscard]] QList<CopiedFile> write_mirror_files(const MirrorWork& work, const BatchReport& report);

// The service worker at the mirror's top, unless it holds the same text already; the failure, naming it.
// written learns its path when this run wrote it.
[[nodiscard]] QString write_service_worker(const QString& root, QString* written);

// The links of the site that stay links (with pagesOnly, those to pages).
[[nodiscard]] QList<CopiedFile> place_mirror_links(const MirrorWork& work);

// The mirror's list of written files brought up to date, its stale files named (or removed).
[[nodiscard]] WrittenUpdate update_written_files(const MirrorWork& work, const BatchReport& report,
                                                 const QList<CopiedFile>& copies,
                                                 const QSet<QString>& foldersBefore);

// The new copies of pages, decoder files and mirrored files on disk; the failures, each naming its file.
[[nodiscard]] QStringList flush_run_files(const MirrorWork& work, const BatchReport& report,
                                          const QList<CopiedFile>& copies);

} // namespace protect
