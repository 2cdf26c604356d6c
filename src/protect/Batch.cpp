// SPDX-License-Identifier: MIT
#include "protect/Batch.h"

#include "cipher/ScriptHost.h"
#include "fileio/AtomicWrite.h"
#include "fileio/Names.h"
#include "fileio/Paths.h"
#include "fileio/Temporary.h"
#include "protect/DecoderCheck.h"

#include <QDir>
#include <QHash>
#include <QSet>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <thread>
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

// One result slot per page; workers fill them in any order, the caller reads them in order.
class Results
{
public:
    explicit Results(qsizetype count)
        : m_pages(size_t(count)), m_outputs(size_t(count)), m_done(size_t(count))
    {}

    BatchPage& page(qsizetype i) { return m_pages[size_t(i)]; }
    StepOutput& output(qsizetype i) { return m_outputs[size_t(i)]; }
    void set(qsizetype i, StepResult result)
    {
        BatchPage& page = m_pages[size_t(i)];
        // The runner's notes about leftovers, made before the step ran, stay in front.
        result.page.warnings = page.warnings + result.page.warnings;
        page = std::move(result.page);
        m_outputs[size_t(i)] = std::move(result.out);
    }

    void finish(qsizetype i)
    {
        {
            std::lock_guard lock(m_mutex);
            m_done[size_t(i)] = true;
        }
        m_changed.notify_all();
    }
    void waitFor(qsizetype i)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return bool(m_done[size_t(i)]); });
    }

private:
    std::vector<BatchPage> m_pages;
    std::vector<StepOutput> m_outputs;
    std::vector<char> m_done;
    std::mutex m_mutex;
    std::condition_variable m_changed;
};

int workerCount(const BatchRequest& request, qsizetype pages)
{
    const int wanted = request.jobs > 0 ? request.jobs : std::max(1, QThread::idealThreadCount());
    return int(std::clamp<qsizetype>(pages, 1, wanted));
}

// How the pages of a request relate: a path listed twice is done once (its later entries are
// the first entry's index in first); a file reached under several names (hard links, or a link
// and its target) is done at each name, one name after the other (after: the entry of the same
// file before it, or -1), so that the names never meet each other's lock. A link to a page is a
// page of its own, written at its own path, so the key resolves the folders of a path but not
// its last name.
struct Entries
{
    std::vector<qsizetype> first;
    std::vector<qsizetype> after;
};

Entries relateEntries(const QStringList& paths)
{
    Entries entries{std::vector<qsizetype>(size_t(paths.size())),
                    std::vector<qsizetype>(size_t(paths.size()), -1)};
    QHash<QString, qsizetype> seenPaths;
    QHash<QPair<quint64, quint64>, qsizetype> seenFiles;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        const QFileInfo info(paths.at(i));
        const QString folder = QFileInfo(info.absolutePath()).canonicalFilePath();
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
// folder says so.
void removeLeftovers(const BatchRequest& request, const std::vector<qsizetype>& first, Results& results)
{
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
                results.page(i).warnings.append(note);
        }
    }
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
    Results results(count);
    const Entries entries = relateEntries(request.paths);
    const std::vector<qsizetype>& first = entries.first;
    removeLeftovers(request, first, results);

    const StepRun run{*request.action, request.mode, request.mirror_root, request.stageHook, request.stop};
    std::atomic<qsizetype> next{0};
    const auto work = [&] {
        const cipher::ScriptHost::ThreadScope scope;
        for (qsizetype i = next++; i < count; i = next++) {
            results.page(i).path = request.paths.at(i);
            if (first[size_t(i)] == i) {
                const qsizetype before = entries.after[size_t(i)];
                if (before >= 0)
                    results.waitFor(before); // claimed earlier, so it is being done
                const bool walked = request.skip_protected.value(i, false);
                const bool refuseLink = request.mode == SaveMode::Mirror && walked &&
                                        !request.followed.contains(request.paths.at(i));
                results.set(i, run_page_step(run, {request.paths.at(i), request.out_paths.value(i),
                                                   request.relative_paths.value(i), walked, refuseLink}));
                const BatchPage& page = results.page(i);
                if (before >= 0 && request.mode == SaveMode::Overwrite && page.ok && !page.skipped &&
                    results.page(before).ok && !results.page(before).skipped)
                    results.page(i).warnings.append(
                        QStringLiteral("\"%1\" was the same file as \"%2\" (a hard link); each is now a "
                                       "protected page of its own, with its own backup")
                            .arg(fileio::shown(page.path), fileio::shown(request.paths.at(before))));
            }
            results.finish(i);
        }
    };
    std::vector<std::thread> workers;
    const int jobs = workerCount(request, count);
    for (int w = 0; w < jobs; ++w)
        workers.emplace_back(work);

    BatchReport report;
    QSet<QString> checkedDecoders; // each kept decoder file is looked at once, its warning given once
    const std::optional<DecoderFile> decoder = request.action->decoder();
    const QString decodeScript = decoder ? decoder->script : QString();
    for (qsizetype i = 0; i < count; ++i) {
        results.waitFor(i);
        BatchPage page = results.page(i);
        const qsizetype original = first[size_t(i)];
        if (original != i) {
            const BatchPage& done = results.page(original); // earlier, so already finished
            page = done;
            page.path = request.paths.at(i);
        } else {
            const StepOutput& out = results.output(i);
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
    for (std::thread& worker : workers)
        worker.join();
    if (busy)
        busy(false);
    return report;
}

} // namespace protect
