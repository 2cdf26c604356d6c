// SPDX-License-Identifier: MIT
#include "protect/Batch.h"

#include "base/Workers.h"
#include "cipher/ScriptHost.h"
#include "fileio/AtomicWrite.h"
#include "fileio/Names.h"
#include "fileio/Paths.h"
#include "fileio/Temporary.h"
#include "protect/DecoderCheck.h"

#include <QDir>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <sys/stat.h>
#include <vector>

namespace protect {

int BatchReport::failures() const
{
    return int(std::count_if(pages.cbegin(), pages.cend(),
                             [](const BatchPage& page) { return !page.ok && !page.stopped; }));
}

int BatchReport::stopped() const
{
    return int(
        std::count_if(pages.cbegin(), pages.cend(), [](const BatchPage& page) { return page.stopped; }));
}

int BatchReport::skipped() const
{
    return int(
        std::count_if(pages.cbegin(), pages.cend(), [](const BatchPage& page) { return page.skipped; }));
}

int BatchReport::unchanged() const
{
    return int(std::count_if(pages.cbegin(), pages.cend(), [](const BatchPage& page) {
        return page.ok && !page.skipped && page.unchanged;
    }));
}

int BatchReport::written() const
{
    return int(pages.size()) - failures() - skipped() - stopped();
}

namespace {

// What a worker hands back for one page.
struct PageDone
{
    BatchPage page;
    StepOutput out;
};

int workerCount(const BatchRequest& request, qsizetype pages)
{
    return base::worker_count(request.jobs, pages);
}

} // namespace

PageRelations relate_pages(const QStringList& paths)
{
    PageRelations entries{std::vector<qsizetype>(size_t(paths.size())),
                          std::vector<qsizetype>(size_t(paths.size()), -1)};
    QHash<QString, qsizetype> seenPaths;
    QHash<QPair<quint64, quint64>, qsizetype> seenFiles;
    // A site's pages share a few folders: each is resolved once.
    QHash<QString, QString> canonicalFolders;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QFileInfo info(paths.at(i));
        const QString absoluteFolder = info.absolutePath();
        auto resolved = canonicalFolders.constFind(absoluteFolder);
        if (resolved == canonicalFolders.cend())
            resolved = canonicalFolders.insert(absoluteFolder, QFileInfo(absoluteFolder).canonicalFilePath());
        const QString& folder = *resolved;
        const QString key =
            folder.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : folder + u'/' + info.fileName();
        entries.first[size_t(i)] = seenPaths.value(key, i);
        seenPaths.insert(key, entries.first[size_t(i)]);
        struct stat st
        {};
        if (entries.first[size_t(i)] != i || ::stat(fileio::encode_name(paths.at(i)).constData(), &st) != 0)
            continue;
        const QPair<quint64, quint64> file{quint64(st.st_dev), quint64(st.st_ino)};
        entries.after[size_t(i)] = seenFiles.value(file, -1);
        seenFiles.insert(file, i);
    }
    return entries;
}

namespace {

// The folder each page's output goes to, so that what an interrupted run left there can be
// removed before this run writes there.
QString outputFolder(const BatchRequest& request, qsizetype i)
{
    switch (request.mode) {
    case SaveMode::Overwrite:
        return fileio::folder_of(request.paths.at(i));
    case SaveMode::Subfolder:
        return fileio::folder_of(request.paths.at(i)) + QStringLiteral("SE");
    case SaveMode::Mirror:
        return fileio::folder_of(request.out_paths.value(i));
    }
    return {};
}

// The folders whose leftovers a run removes: where it writes, and beside the pages, where an
// interrupted Backup & Overwrite run left its files. A mirror never touches its sources.
QStringList sweptFolders(const BatchRequest& request, qsizetype i)
{
    if (request.mode == SaveMode::Mirror)
        return {outputFolder(request, i)};
    return {fileio::folder_of(request.paths.at(i)), outputFolder(request, i)};
}

// Removes the temporary files interrupted runs left in the folders above; the first page of such a
// folder says so (the notes, one list per page).
std::vector<QStringList> removeLeftovers(const BatchRequest& request, const std::vector<qsizetype>& first)
{
    std::vector<QStringList> notes(size_t(request.paths.size()));
    QSet<QString> done;
    for (qsizetype i = 0; i < request.paths.size(); ++i) {
        if (first[size_t(i)] != i)
            continue;
        for (const QString& folder : sweptFolders(request, i)) {
            if (done.contains(folder))
                continue;
            done.insert(folder);
            const QString note = fileio::leftovers_note(folder, fileio::remove_own_leftovers(folder));
            if (!note.isEmpty())
                notes[size_t(i)].append(note);
        }
    }
    return notes;
}

} // namespace

BatchReport run_batch(const BatchRequest& request, const BusyHook& busy,
                      const std::function<void(const BatchPage&)>& pageDone)
{
    const qsizetype count = request.paths.size();
    if (!request.action) {
        // A caller's fault, not the pages': said for each page rather than risked.
        BatchReport report;
        for (const QString& path : request.paths) {
            BatchPage page;
            page.path = path;
            page.error = PageError::about(path, QStringLiteral("no page format was chosen")).text();
            if (pageDone)
                pageDone(page);
            report.pages.append(page);
        }
        return report;
    }
    if (busy)
        busy(true);
    const PageRelations entries = request.related ? *request.related : relate_pages(request.paths);
    const std::vector<qsizetype>& first = entries.first;
    const std::vector<QStringList> notes = removeLeftovers(request, first);

    // The top the run writes below, resolved once as it begins.
    const QString rootCanonical = request.mode == SaveMode::Mirror && !request.mirror_root.isEmpty()
                                      ? QFileInfo(request.mirror_root).canonicalFilePath()
                                      : QString();
    LeftAloneChecks leftAlone;
    const StepRun run{*request.action, request.mode,  request.mirror_root, request.stageHook,
                      request.stop,    request.marks, rootCanonical,       &leftAlone};
    BatchReport report;
    base::InOrder<PageDone, cipher::ScriptHost::ThreadScope> pages(count);
    pages.start(workerCount(request, count), [&](qsizetype i) {
        PageDone done;
        done.page.path = request.paths.at(i);
        if (first[size_t(i)] != i)
            return done;
        const qsizetype before = entries.after[size_t(i)];
        if (before >= 0)
            pages.wait(before); // taken earlier, so it is being done
        const bool walked = request.skip_protected.value(i, false);
        const bool refuseLink =
            request.mode == SaveMode::Mirror && walked && !request.followed.contains(request.paths.at(i));
        StepResult result = run_page_step(run, {request.paths.at(i), request.out_paths.value(i),
                                                request.relative_paths.value(i), walked, refuseLink});
        // The runner's notes about leftovers, made before the step ran, stay in front.
        result.page.warnings = notes[size_t(i)] + result.page.warnings;
        done.page = std::move(result.page);
        done.out = std::move(result.out);
        const BatchPage& page = done.page;
        if (before >= 0 && request.mode == SaveMode::Overwrite && page.ok && !page.skipped &&
            pages.wait(before).page.ok && !pages.wait(before).page.skipped)
            done.page.warnings.append(
                QStringLiteral("\"%1\" was the same file as \"%2\" (a hard link); each is now a "
                               "protected page of its own, with its own backup")
                    .arg(fileio::shown(page.path), fileio::shown(request.paths.at(before))));
        return done;
    });

    QSet<QString> checkedDecoders; // each kept decoder file is looked at once, its warning given once
    const std::optional<DecoderFile> decoder = request.action->decoder();
    const QString decodeScript = decoder ? decoder->script : QString();
    for (qsizetype i = 0; i < count; ++i) {
        const PageDone& done = pages.wait(i);
        BatchPage page = done.page;
        const qsizetype original = first[size_t(i)];
        if (original != i) {
            page = pages.wait(original).page; // earlier, so already finished
            page.path = request.paths.at(i);
        } else {
            const StepOutput& out = done.out;
            report.new_copies += out.written;
            if (!out.keptDecoder.isEmpty() && !checkedDecoders.contains(out.keptDecoder)) {
                checkedDecoders.insert(out.keptDecoder);
                const QString unusable = kept_decoder_warning(out.keptDecoder, decodeScript);
                if (!unusable.isEmpty())
                    page.warnings.append(unusable);
            }
        }
        if (pageDone)
            pageDone(page);
        report.pages.append(page);
    }
    pages.finish();
    if (busy)
        busy(false);
    return report;
}

} // namespace protect
