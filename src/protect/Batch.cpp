// SPDX-License-Identifier: MIT
#include "protect/Batch.h"

#include "cipher/ScriptHost.h"
#include "fileio/AtomicWrite.h"
#include "fileio/HeldFile.h"
#include "fileio/Names.h"
#include "fileio/Paths.h"
#include "fileio/Temporary.h"
#include "fileio/TextFile.h"
#include "protect/AesPage.h"
#include "protect/DecoderCheck.h"
#include "protect/PageBuilder.h"
#include "protect/PageStep.h"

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

ProtectResult protect_page(QString source, const QString& password, const PageOptions& options,
                           const QString& enc_script, QString& template_body, QString& decode_script,
                           const QString& templatePath, const BusyHook& busy)
{
    EncryptResult encrypted =
        strong_encrypt(std::move(source), password, enc_script, template_body, templatePath, busy);
    if (!encrypted.ok)
        return {false, {}, encrypted.error, {}};
    return {true,
            build_page(std::move(encrypted.ciphertext), options.use_js_prompt, options.decode_inline,
                       options.pass_once, template_body, decode_script),
            {},
            encrypted.spansLeft};
}

QString spans_left_warning(const QString& path, const SpansLeft& left)
{
    if (!left.scripts && !left.links)
        return {};
    const QString what = left.scripts && left.links ? QStringLiteral("its scripts and links were")
                         : left.scripts             ? QStringLiteral("its scripts were")
                                                    : QStringLiteral("its links were");
    return QStringLiteral(
               "\"%1\": %2 left in place (their tags do not pair up, or there are more than 32,767 of "
               "them)")
        .arg(QDir::toNativeSeparators(path), what);
}

QByteArray page_file_bytes(const ProtectResult& result)
{
    return result.bytes.isEmpty() ? fileio::text_file_bytes(result.page) : result.bytes;
}

QString write_protected_page(const QString& outPath, const QString& page, bool decode_inline,
                             const QString& decode_script, const QString& decoder_file, QStringList* warnings)
{
    return write_protected_page_bytes(outPath, fileio::text_file_bytes(page), decode_inline, decode_script,
                                      decoder_file, warnings);
}

QString write_protected_page_bytes(const QString& outPath, const QByteArray& bytes, bool decode_inline,
                                   const QString& decode_script, const QString& decoder_file,
                                   QStringList* warnings)
{
    // As write_text_file writes: -o may name a device such as /dev/null.
    fileio::ReplaceOptions pageOptions;
    pageOptions.allowDevice = true;
    const fileio::ReplaceResult written = fileio::replace_file(outPath, bytes, pageOptions);
    if (!written.ok)
        return written.error;
    if (decode_inline)
        return {};
    // An existing decoder file is never replaced: other pages of the folder may rely on it.
    fileio::ReplaceOptions options;
    options.keepExisting = true;
    const QString decoderPath = fileio::folder_of(outPath) + decoder_file;
    const fileio::ReplaceResult script =
        fileio::replace_file(decoderPath, fileio::text_file_bytes(decode_script), options);
    if (script.kept && warnings) {
        const QString unusable = kept_decoder_warning(decoderPath, decode_script);
        if (!unusable.isEmpty())
            warnings->append(unusable);
    }
    return script.ok ? QString() : script.error;
}

QString save_over_source(const QString& path, const QString& readText, const QString& page,
                         bool decode_inline, const QString& decode_script, QStringList* warnings)
{
    fileio::HeldFile source(path);
    if (source.open(true) != fileio::HeldFile::Status::Held)
        return source.error();
    const QString text = fileio::decode_text(source.bytes());
    if (is_protected_page(text))
        return QStringLiteral(
                   "\"%1\" is already a protected page; not replaced, so its backup keeps the original")
            .arg(QDir::toNativeSeparators(path));
    // The protected page holds the text that was read: over an edited page it would lose the edit.
    if (text != readText)
        return QStringLiteral("\"%1\" changed after it was read; nothing was replaced. Select it again and "
                              "encrypt it to protect its present text.")
            .arg(QDir::toNativeSeparators(path));
    QString keptDecoder;
    const QString failure = replace_original(source, path, fileio::text_file_bytes(page), decode_inline,
                                             decode_script, QStringLiteral("se.js"), &keptDecoder);
    if (!keptDecoder.isEmpty() && warnings) {
        const QString unusable = kept_decoder_warning(keptDecoder, decode_script);
        if (!unusable.isEmpty())
            warnings->append(unusable);
    }
    return failure;
}

QStringList batch_paths(const QString& listText, const QString& lineBreak)
{
    const QStringList lines =
        lineBreak.isEmpty() ? QStringList{listText} : listText.split(lineBreak, Qt::KeepEmptyParts);
    QStringList paths;
    for (const QString& line : lines) {
        if (line.size() > 7)
            paths.append(line);
    }
    return paths;
}

bool is_protected_page(const QString& text)
{
    if (is_aes_page(text))
        return true;
    // "<HTML><HEAD><script" as this program writes it, allowing white space (and a byte-order
    // mark) before and between the tags and any letter case.
    qsizetype at = 0;
    const auto skipSpace = [&] {
        while (at < text.size() && (text.at(at).isSpace() || text.at(at) == QChar(0xFEFF)))
            ++at;
    };
    for (const QLatin1String tag :
         {QLatin1String("<html>"), QLatin1String("<head>"), QLatin1String("<script")}) {
        skipSpace();
        if (QStringView(text).mid(at, tag.size()).compare(tag, Qt::CaseInsensitive) != 0)
            return false;
        at += tag.size();
    }
    return text.contains(QLatin1String("OO00O0O='"));
}

int BatchReport::failures() const
{
    return int(std::count_if(pages.cbegin(), pages.cend(), [](const BatchPage& page) { return !page.ok; }));
}

int BatchReport::skipped() const
{
    return int(
        std::count_if(pages.cbegin(), pages.cend(), [](const BatchPage& page) { return page.skipped; }));
}

int BatchReport::written() const
{
    return int(pages.size()) - failures() - skipped();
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

// Removes the temporary files interrupted runs left beside the pages and where this run writes;
// the first page of such a folder says so.
void removeLeftovers(const BatchRequest& request, const std::vector<qsizetype>& first, Results& results)
{
    QSet<QString> done;
    for (qsizetype i = 0; i < request.paths.size(); ++i) {
        if (first[size_t(i)] != i)
            continue;
        // The page's own folder too: an interrupted Backup & Overwrite run left its files there.
        for (const QString& folder : {fileio::folder_of(request.paths.at(i)), outputFolder(request, i)}) {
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

BatchReport run_batch(const BatchRequest& request, QString& template_body, QString& decode_script,
                      const BusyHook& busy, const std::function<void(const BatchPage&)>& pageDone)
{
    const qsizetype count = request.paths.size();
    if (busy)
        busy(true);
    Results results(count);
    const Entries entries = relateEntries(request.paths);
    const std::vector<qsizetype>& first = entries.first;
    removeLeftovers(request, first, results);

    std::atomic<qsizetype> next{0};
    const auto work = [&] {
        const cipher::ScriptHost::ThreadScope scope;
        for (qsizetype i = next++; i < count; i = next++) {
            BatchPage& page = results.page(i);
            page.path = request.paths.at(i);
            if (first[size_t(i)] == i) {
                const qsizetype before = entries.after[size_t(i)];
                if (before >= 0)
                    results.waitFor(before); // claimed earlier, so it is being done
                run_page_step(request, i, page, results.output(i));
                if (before >= 0 && request.mode == SaveMode::Overwrite && page.ok && !page.skipped &&
                    results.page(before).ok && !results.page(before).skipped)
                    page.warnings.append(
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
    QStringList unsynced;
    QSet<QString> checkedDecoders; // each kept decoder file is looked at once, its warning given once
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
            if (!out.decode_script.isEmpty()) {
                template_body = out.template_body;
                decode_script = out.decode_script;
            }
            if (!out.unsyncedFolder.isEmpty() && !unsynced.contains(out.unsyncedFolder))
                unsynced.append(out.unsyncedFolder);
            if (!out.keptDecoder.isEmpty() && !checkedDecoders.contains(out.keptDecoder)) {
                checkedDecoders.insert(out.keptDecoder);
                const QString unusable = kept_decoder_warning(out.keptDecoder, out.decode_script);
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
    // New copies replace no original, so one flush at the end is enough for them.
    fileio::sync_folders(unsynced);
    if (busy)
        busy(false);
    return report;
}

} // namespace protect
