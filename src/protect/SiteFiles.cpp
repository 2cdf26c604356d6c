// SPDX-License-Identifier: MIT
#include "protect/SiteFiles.h"

#include "cipher/Scripts.h"
#include "fileio/AtomicWrite.h"
#include "fileio/Descriptor.h"
#include "fileio/FlushFiles.h"
#include "fileio/Names.h"
#include "fileio/Paths.h"
#include "fileio/TextFile.h"
#include "protect/Decrypt.h"
#include "protect/formats/AesFormat.h"

#include <QDir>
#include <QHash>

#include <fcntl.h>
#include <unistd.h>

namespace protect {

namespace {

// The modern format's own files in a mirror: its decoder (beside pages or at the top) and the worker at the
// top. A decrypted mirror is the site as it was, without them.
bool isDecoderFile(const QString& pathBelowTop)
{
    // The decoder is matched by file name in any folder, since it can sit beside pages, but the
    // worker only at the exact top path with no folder before it.
    return fileio::file_name_of(pathBelowTop) == aes_decoder_file_name() ||
           pathBelowTop == service_worker_name();
}

// Whether a file holds exactly these bytes; reads no more than it takes to tell.
bool holdsExactly(const QString& path, const QByteArray& expected)
{
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO with no writer.
    const fileio::Descriptor file(
        ::open(fileio::native(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    // A file that cannot be opened, including a missing one, counts as not holding the bytes.
    if (file.get() < 0)
        return false;
    // One byte more than expected is asked for, so a longer file shows itself: with 10 expected
    // bytes, a file of 11 or more yields got == 11 and fails.
    QByteArray bytes(expected.size() + 1, Qt::Uninitialized);
    const qsizetype got = fileio::read_up_to(file.get(), bytes.data(), bytes.size());
    return got == expected.size() && bytes.left(got) == expected;
}

bool hasFiles(const MirrorWork& work)
{
    return work.pages.paths.size() + work.pages.files.size() > 0;
}

FileSealing fileSealing(const MirrorWork& work)
{
    FileSealing sealing;
    // A decrypting run takes precedence: it opens files with the keys that opened its pages and
    // the current umask; only failing that does a sealing run use the format's file key and the
    // public globs; otherwise the sealing is left at its defaults.
    if (work.opening) {
        sealing.mode = FileSealing::Mode::Open;
        sealing.keys = work.opening->opened_keys();
        sealing.umask = current_umask();
    } else if (work.seals()) {
        sealing.mode = FileSealing::Mode::Seal;
        sealing.key = work.format->file_key();
        sealing.publicFiles = PublicFiles(work.request.publicGlobs);
    }
    return sealing;
}

} // namespace

QString service_worker_name()
{
    return QStringLiteral("se-aes-worker.js");
}

bool MirrorWork::seals() const
{
    // A run writing to one file (-o), only pages, or in a format without a file key seals nothing.
    return request.mode == SaveMode::Mirror && !request.pagesOnly && !request.toOutput && format &&
           !format->file_key().isEmpty();
}

QString MirrorWork::decoderName() const
{
    return format && !format->options().decode_inline ? format->decoder_file_name() : QString();
}

QString decoder_name_taken(const MirrorWork& work)
{
    const RunRequest& request = work.request;
    const QString name = work.decoderName();
    // Only a mirror run with a decoder file of its own writes that file beside its pages; -o and
    // inline decoders have nothing to collide with.
    if (request.mode != SaveMode::Mirror || request.toOutput || name.isEmpty())
        return {};
    const QByteArray decoder = fileio::text_file_bytes(work.format->decoder_script());
    for (const QStringList* found : {&work.pages.files, &work.pages.links}) {
        for (const QString& path : *found) {
            // The check is by file name alone, because the decoder may be written into any folder
            // that holds a page.
            if (fileio::file_name_of(path) == name && !holdsExactly(path, decoder))
                return QStringLiteral(
                           "-d: %1 has the name of the decoder file %2 that this run writes beside "
                           "its pages in %3; rename it, or use --decoder=inline")
                    .arg(path, name, request.directory);
        }
    }
    if (!work.seals())
        return {};
    // The service worker serves the whole mirror from its top: a site file there under its name would
    // take its place.
    const QString worker = QDir::cleanPath(request.directory) + u'/' + service_worker_name();
    const PageList& pages = work.pages;
    // Both sides are cleaned, so "top/./x" matches "top/x"; the index i points back into files or
    // links, whichever list the out paths pair with, to name the site file at fault.
    for (const QStringList* found : {&pages.file_out_paths, &pages.link_out_paths}) {
        for (qsizetype i = 0; i < found->size(); ++i) {
            if (QDir::cleanPath(found->at(i)) == worker)
                return QStringLiteral("-d: %1 has the name of the service worker %2 that this run writes "
                                      "at the top of %3; rename it")
                    .arg(found == &pages.file_out_paths ? pages.files.at(i) : pages.links.at(i),
                         service_worker_name(), request.directory);
        }
    }
    return {};
}

QList<CopiedFile> write_mirror_files(const MirrorWork& work, const BatchReport& report)
{
    const PageList& pages = work.pages;
    QStringList sources;
    QStringList outPaths;
    QStringList relatives;
    for (qsizetype i = 0; i < pages.files.size(); ++i) {
        // A decrypted mirror leaves out the format's own files; value(i) yields an empty path when
        // the relative list is shorter, and empty matches neither name.
        if (work.opening && isDecoderFile(pages.file_relative_paths.value(i)))
            continue;
        sources << pages.files.at(i);
        outPaths << pages.file_out_paths.at(i);
        relatives << pages.file_relative_paths.value(i);
    }
    QStringList kept;
    QStringList keptOut;
    // Pages the batch skipped are copied as they are; both sizes bound i, so a short report cannot
    // index past the output list.
    for (qsizetype i = 0; i < report.pages.size() && i < pages.out_paths.size(); ++i) {
        if (report.pages.at(i).skipped) {
            kept << pages.paths.at(i);
            keptOut << pages.out_paths.at(i);
        }
    }
    if (work.events.filesStarted)
        work.events.filesStarted(sources.size() + kept.size());
    const auto fileDone = [&](const CopiedFile& file) {
        if (work.events.fileDone)
            work.events.fileDone(file);
    };
    const RunRequest& request = work.request;
    // A file named like the format's decoder is never replaced once there, with the decoder inline too.
    const QString decoder = work.format ? work.format->decoder_file_name() : QString();
    MirrorCopy copier(request.directory, decoder, request.jobs, pages.followed);
    copier.setSealing(fileSealing(work));
    copier.setStop(request.stop);
    // Skipped pages go through a second copier with no sealing set, so pages already protected are
    // not sealed a second time.
    QList<CopiedFile> copies = copier.run(sources, outPaths, fileDone, relatives);
    MirrorCopy plain(request.directory, decoder, request.jobs, pages.followed);
    plain.setStop(request.stop);
    copies += plain.run(kept, keptOut, fileDone);
    return copies;
}

QString write_service_worker(const QString& root, QString* written)
{
    const QString path = QDir::cleanPath(root) + u'/' + service_worker_name();
    const QByteArray bytes = fileio::text_file_bytes(cipher::aes_worker_script());
    // An identical worker is left alone and written stays untouched, so the caller neither lists
    // it as made nor flushes it.
    if (fileio::path_kind(path) == fileio::PathKind::File && holdsExactly(path, bytes))
        return {};
    fileio::ReplaceOptions options;
    options.followLink = false;
    // No sync here: the path is passed back through written and flushed with the run's other files
    // in flush_run_files.
    options.sync = false;
    const fileio::ReplaceResult replaced = fileio::replace_file(path, bytes, options);
    if (replaced.ok() && written)
        *written = path;
    return replaced.error();
}

QList<CopiedFile> place_mirror_links(const MirrorWork& work)
{
    const PageList& pages = work.pages;
    // This copier gets no followed pages and no sealing: links are placed as links from their
    // texts.
    const MirrorCopy linker(work.request.directory,
                            work.format ? work.format->decoder_file_name() : QString(), work.request.jobs);
    return linker.link(pages.links, pages.link_out_paths, pages.link_texts, [&](const CopiedFile& file) {
        if (work.events.fileDone)
            work.events.fileDone(file);
    });
}

WrittenUpdate update_written_files(const MirrorWork& work, const BatchReport& report,
                                   const QList<CopiedFile>& copies, const QSet<QString>& foldersBefore)
{
    const RunRequest& request = work.request;
    const PageList& pages = work.pages;
    const QString& root = request.directory;
    RunOutputs run;
    run.foldersBefore = foldersBefore;
    run.pagesOnly = request.pagesOnly;
    // A page's output is given and then made: its way below the top is worked out once.
    QHash<QString, QString> below;
    const auto give = [&](const QString& path) {
        auto known = below.constFind(path);
        if (known == below.cend())
            known = below.insert(path, path_below(root, path));
        if (!known->isEmpty())
            run.given.insert(*known);
        return *known;
    };
    const auto made = [&](const QString& path, WrittenKind kind) {
        const QString relative = give(path);
        if (!relative.isEmpty())
            run.made.append({relative, kind});
        return relative;
    };
    const QString decoder = work.decoderName();
    const bool atTop = work.format && work.format->decoder_at_top();
    // Every output is given even if its write fails, so a file the site still has is not taken for
    // stale; the decoder is given once per page folder, duplicates collapsing in the set.
    for (const QString& path : pages.out_paths) {
        give(path);
        if (!decoder.isEmpty() && !atTop)
            give(fileio::folder_of(path) + decoder);
    }
    if (!decoder.isEmpty() && atTop && !pages.out_paths.isEmpty())
        give(root + u'/' + decoder);
    // Same condition under which runBatch writes the worker, so a sealed mirror keeps it listed
    // even when this run found it unchanged.
    if (work.seals() && hasFiles(work))
        give(root + u'/' + service_worker_name());
    if (!work.workerWritten.isEmpty())
        made(work.workerWritten, WrittenKind::File);
    for (const QStringList* paths : {&pages.file_out_paths, &pages.link_out_paths})
        for (const QString& path : *paths)
            give(path);
    // Only pages written by this run count as made; failed and skipped pages stay merely given,
    // and a page's mark is kept under its path below the top.
    for (const BatchPage& page : report.pages) {
        if (!page.ok || page.skipped)
            continue;
        if (const QString relative = made(page.out_path, WrittenKind::Page); page.mark && !relative.isEmpty())
            run.marks.insert(relative, *page.mark);
    }
    for (const QString& path : report.new_copies)
        made(path, WrittenKind::File);
    // A copy with link text was placed as a link, so it is listed as one.
    for (const CopiedFile& file : copies)
        if (file.ok)
            made(file.out_path, file.link_text.isEmpty() ? WrittenKind::File : WrittenKind::Link);

    WrittenUpdate update = update_written_list(root, run, request.deleteStale, request.sync);
    const RunEvents& events = work.events;
    for (const QString& text : update.warnings)
        if (events.warning)
            events.warning(text);
    for (const QString& failure : update.failures)
        if (events.error)
            events.error(failure);
    for (const QString& path : update.stale)
        if (events.warning)
            events.warning(QStringLiteral("\"%1\" was written by an earlier run and the site no longer gives "
                                          "it (stale); --delete removes it")
                               .arg(fileio::shown(path)));
    for (const QString& path : update.deleted)
        if (events.removed)
            events.removed(path);
    return update;
}

QStringList flush_run_files(const MirrorWork& work, const BatchReport& report,
                            const QList<CopiedFile>& copies)
{
    // Links and copies left unchanged are not flushed; only the worker this run actually wrote is
    // added.
    QStringList files = report.new_copies;
    if (!work.workerWritten.isEmpty())
        files.append(work.workerWritten);
    for (const CopiedFile& file : copies)
        if (file.ok && !file.unchanged && file.link_text.isEmpty())
            files.append(file.out_path);
    return fileio::flush_files(files, work.request.jobs);
}

} // namespace protect
