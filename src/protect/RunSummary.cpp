// SPDX-License-Identifier: MIT
#include "protect/RunSummary.h"

#include "fileio/Names.h"

#include <algorithm>

namespace protect {

namespace {

QString pages(qsizetype count)
{
    // Exactly one takes the singular; zero and every other count take the plural, as in "0 pages".
    return count == 1 ? QStringLiteral("1 page") : QStringLiteral("%1 pages").arg(count);
}

QString files(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
}

// The phrase that closes the summary line, picked by the run's save mode.
QString where(const RunRequest& request)
{
    switch (request.mode) {
    case SaveMode::Subfolder:
        return QStringLiteral("written into the folder SE beside each page");
    case SaveMode::Overwrite:
        return QStringLiteral("written over the pages, each first copied to its .bak");
    case SaveMode::Mirror:
        return QStringLiteral("written into %1").arg(fileio::shown(request.directory));
    }
    // Reached only if mode holds none of the three named values.
    return {};
}

// A mirror's other files: how many were copied, sealed, left public or opened, links made, and how many of
// those were up to date already.
QString mirrorFiles(const RunRequest& request, const RunFigures& figures)
{
    const QList<CopiedFile>& copies = figures.copies;
    // Counts ok entries with the given unchanged flag; an entry with link text is a link, and
    // links count whatever their way, while other entries count only when their way matches.
    const auto count = [&](bool unchanged, bool link, FileWay way) {
        return std::count_if(copies.cbegin(), copies.cend(), [&](const CopiedFile& file) {
            return file.ok && file.unchanged == unchanged && file.link_text.isEmpty() != link &&
                   (link || file.way == way);
        });
    };
    const auto both = [&](FileWay way) { return count(false, false, way) + count(true, false, way); };
    // fresh and links are only what this run wrote; kept counts every ok entry found up to date,
    // links and sealed files included.
    const qsizetype fresh = count(false, false, FileWay::Copied);
    const qsizetype links = count(false, true, FileWay::Copied);
    const qsizetype kept = std::count_if(copies.cbegin(), copies.cend(),
                                         [](const CopiedFile& file) { return file.ok && file.unchanged; });
    QString copied;
    // Sealed and opened files count whether written now or found up to date: the count is the site's.
    if (figures.sealed) {
        // For example, 3 files sealed now, 2 found sealed already and 4 copied begin the text with
        // "5 files sealed, 4 files left public".
        copied = files(both(FileWay::Sealed)) + QStringLiteral(" sealed, ") + files(both(FileWay::Copied)) +
                 QStringLiteral(" left public");
    } else if (request.decrypt && both(FileWay::Opened) > 0) {
        copied = files(both(FileWay::Opened)) + QStringLiteral(" decrypted, ") + files(fresh) +
                 QStringLiteral(" copied");
    } else {
        copied = files(fresh) + QStringLiteral(" copied");
    }
    // The text ends in ", " because run_summary places it straight before the skipped count.
    return copied +
           (links == 1  ? QStringLiteral(", 1 link made")
            : links > 1 ? QStringLiteral(", %1 links made").arg(links)
                        : QString()) +
           (kept > 0 ? QStringLiteral(" (%1 already up to date)").arg(kept) : QString()) +
           QStringLiteral(", ");
}

QString listNote(const WrittenUpdate& listed)
{
    // Each part starts with "; " so that it can be appended after the main line; an update with
    // nothing stale or deleted adds nothing.
    QString note;
    if (!listed.stale.isEmpty())
        note += QStringLiteral("; %1 stale (--delete removes %2)")
                    .arg(files(listed.stale.size()),
                         listed.stale.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
    if (!listed.deleted.isEmpty())
        note += listed.deleted.size() == 1
                    ? QStringLiteral("; 1 stale file removed")
                    : QStringLiteral("; %1 stale files removed").arg(listed.deleted.size());
    return note;
}

} // namespace

QString run_summary(const RunRequest& request, const RunFigures& figures)
{
    // Pages-only mirrors and the other modes report no other files, so that part of the line stays
    // empty.
    const bool mirrorFilesToo = request.mode == SaveMode::Mirror && !request.pagesOnly;
    const QString copied = mirrorFilesToo ? mirrorFiles(request, figures) : QString();
    const bool sealedAny =
        figures.sealed &&
        std::any_of(figures.copies.cbegin(), figures.copies.cend(), [](const CopiedFile& file) {
            return file.ok && file.link_text.isEmpty() && file.way == FileWay::Sealed;
        });
    // Only pages count as skipped: what the walk passes over (SE folders, backups) is no page of the run.
    const BatchReport& report = figures.pages;
    const int unchanged = report.unchanged();
    // Stopped counts pages and mirror files alike.
    const int stopped =
        report.stopped() + int(std::count_if(figures.copies.cbegin(), figures.copies.cend(),
                                             [](const CopiedFile& file) { return file.stopped; }));
    // The first arg fills %1 to %3, and each later call fills the lowest marker left, so skipped
    // goes to %4, failures to %5, and the stop note and place to %6 and %7, e.g. "4 pages
    // protected (1 unchanged), 2 files copied, 0 skipped, 0 failed; written into …".
    return QStringLiteral("%1 %2, %3%4 skipped, %5 failed%6; %7")
               .arg(pages(report.written()),
                    (request.decrypt ? QStringLiteral("decrypted") : QStringLiteral("protected")) +
                        (unchanged > 0 ? QStringLiteral(" (%1 unchanged)").arg(unchanged) : QString()),
                    copied)
               .arg(report.skipped())
               .arg(figures.failures)
               .arg(stopped > 0 ? QStringLiteral(", %1 not done (stopped)").arg(stopped) : QString(),
                    where(request)) +
           (figures.saltNote.isEmpty() ? QString() : QStringLiteral("; ") + figures.saltNote) +
           listNote(figures.listed) +
           (sealedAny ? QStringLiteral("; the sealed files open only in pages served over https or from "
                                       "localhost, not from file://")
                      : QString());
}

} // namespace protect
