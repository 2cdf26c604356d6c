// SPDX-License-Identifier: MIT
#include "protect/SiteRun.h"

#include "cipher/Scripts.h"
#include "fileio/Encoding.h"
#include "fileio/Folder.h"
#include "fileio/HeldFile.h"
#include "fileio/Names.h"
#include "fileio/Paths.h"
#include "fileio/TextFile.h"
#include "protect/Decrypt.h"
#include "protect/PageLimit.h"
#include "protect/RunSummary.h"
#include "protect/ShareLinks.h"
#include "protect/SiteFiles.h"
#include "protect/formats/Formats.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace protect {

namespace {

// A site protected in a format that replaces links and removes scripts cannot be walked: said once per run.
QString siteFormatWarning(const RunRequest& request)
{
    if (!request.recursive && request.mode != SaveMode::Mirror)
        return {};
    const FormatInfo* info = find_format(request.format.name);
    if (!info || info->keepsPagesWhole)
        return {};
    return QStringLiteral("the %1 format replaces every link of a page and removes its scripts, so the "
                          "protected site cannot be walked from page to page; --format=aes-gcm keeps pages "
                          "whole")
        .arg(request.format.name);
}

// Where a run looks for the salt of pages already made: where it writes.
SaltPlaces saltPlaces(const RunRequest& request, const PageList& pages)
{
    SaltPlaces places;
    places.oneFile = request.toOutput;
    places.outputs = request.toOutput ? QStringList{request.output} : output_paths(pages, request.mode);
    // A page written over itself or to one named file looks at that page only.
    places.besides = !request.toOutput && request.mode != SaveMode::Overwrite;
    if (request.toOutput)
        places.place = request.output;
    else if (request.mode == SaveMode::Mirror)
        places.place = request.directory;
    if (request.mode == SaveMode::Subfolder)
        places.manyFolders = QStringLiteral("the SE folders");
    return places;
}

// A device or pipe (/dev/null, /dev/stdout) takes the page alone: no decoder file goes into /dev.
bool isDevice(const QString& path)
{
    const QFileInfo target(path);
    const QString folder = target.absolutePath() + u'/';
    return (target.exists() && !target.isFile() && !target.isDir()) ||
           folder.startsWith(QLatin1String("/dev/")) || folder.startsWith(QLatin1String("/proc/"));
}

} // namespace

SiteRun::SiteRun(RunRequest request, RunEvents events)
    : m_request(std::move(request)), m_events(std::move(events))
{}

SiteRun::~SiteRun() = default;

void SiteRun::error(const QString& text) const
{
    if (m_events.error)
        m_events.error(text);
}

void SiteRun::warning(const QString& text) const
{
    if (m_events.warning)
        m_events.warning(text);
}

RunReport SiteRun::ended(RunReport::End end, const QString& text)
{
    if (!text.isEmpty())
        error(text);
    RunReport report;
    report.end = end;
    report.failures = end == RunReport::End::Done ? 0 : 1;
    return report;
}

QString SiteRun::collect()
{
    if (m_request.toOutput)
        return {};
    if (m_request.asListed) {
        m_pages = {};
        m_pages.paths = m_request.inputs;
        return {};
    }
    m_pages =
        collect_pages({m_request.inputs, m_request.recursive, m_request.directory,
                       m_request.mode == SaveMode::Mirror && !m_request.pagesOnly, m_request.copyLinks});
    return m_pages.usageError;
}

RunReport SiteRun::run(const QStringList& passwords)
{
    // Nothing is written before the batch: the mirror is read meanwhile, on a core the key's derivation
    // leaves idle.
    if (!m_request.toOutput && m_request.mode == SaveMode::Mirror && !m_request.decrypt) {
        m_before = std::async(std::launch::async, [directory = m_request.directory, paths = m_pages.paths] {
            return MirrorBefore{folders_below(directory), read_written_marks(directory), relate_pages(paths)};
        });
    }
    RunReport prepared = prepare(passwords);
    if (prepared.end != RunReport::End::Done)
        return prepared;
    return m_request.toOutput ? runOne() : runBatch();
}

// The run's action: an opener for every format, or the chosen format made once, with the salt of pages
// already where the run writes.
RunReport SiteRun::prepare(const QStringList& passwords)
{
    if (m_request.decrypt) {
        // No rule of a new password applies: the page was made with whatever its maker's rules took.
        if (std::all_of(passwords.cbegin(), passwords.cend(), [](const QString& p) { return p.isEmpty(); }))
            return ended(RunReport::End::UsageError,
                         QStringLiteral("no password given: an empty password opens no page"));
        m_opening = std::make_shared<OpenAction>(passwords);
        m_action = m_opening;
        return {};
    }
    RunSettings settings;
    settings.password = passwords.value(0);
    settings.passwords = passwords;
    settings.options = m_request.options;
    settings.enc_script = cipher::encoding_script();
    settings.templatePath = m_request.templatePath;
    const FormatInfo* info = find_format(m_request.format.name);
    if (info && info->usesSalt) {
        m_salt = choose_salt(m_request.format, saltPlaces(m_request, m_pages), passwords);
        if (const QString said = m_salt.warning(); !said.isEmpty())
            warning(said);
        settings.salt = m_salt.salt;
        settings.content = m_salt.content;
        settings.wrapped = m_salt.wrapped;
        settings.keks = m_salt.keks;
    }
    const MadeFormat made = make_format(m_request.format, settings);
    if (!made)
        return ended(RunReport::End::Failed, made.error());
    m_format = *made;
    m_action = protect_action(m_format);
    if (const QString taken = decoder_name_taken({m_request, m_pages, m_events, m_format.get()});
        !taken.isEmpty())
        return ended(RunReport::End::UsageError, taken);
    for (const QString& password : passwords) {
        if (const QString said = m_format->password_warning(password); !said.isEmpty())
            warning(said);
    }
    if (!m_request.shareUrl.isEmpty()) {
        if (const QString said = share_base_warning(m_request.shareUrl); !said.isEmpty())
            warning(said);
    }
    if (const QString said = siteFormatWarning(m_request); !said.isEmpty())
        warning(said);
    return {};
}

QString SiteRun::shareLink(const QString& relative) const
{
    if (m_request.shareUrl.isEmpty() || !m_format)
        return {};
    return share_link(m_request.shareUrl, relative, m_format->share_fragment());
}

// -o: one page into the named file (or, for "-", into the report for the caller's stream).
RunReport SiteRun::runOne()
{
    const QString& path = m_request.inputs.constFirst();
    if (fileio::reached_kind(path) == fileio::PathKind::Missing)
        return ended(RunReport::End::Failed, QStringLiteral("%1: no such file").arg(path));
    if (!is_page_name(fileio::file_name_of(path)))
        return ended(
            RunReport::End::Failed,
            QStringLiteral("%1: not a page (only .htm and .html files are protected); left untouched")
                .arg(path));
    if (const QString tooLarge = page_size_refusal(path, m_action->max_page_bytes()); !tooLarge.isEmpty())
        return ended(RunReport::End::Failed, tooLarge);
    // Held while it is read: no other run can be writing it meanwhile. Its bytes go once decoded, so a
    // large page is not held as bytes beside its text and its protected copy.
    fileio::DecodedPage decoded;
    unsigned sourceMode = 0;
    {
        fileio::HeldFile source(path);
        if (source.open(false, false) != fileio::HeldFile::Status::Held)
            return ended(RunReport::End::Failed, source.error());
        decoded = fileio::decode_page(source.bytes());
        sourceMode = source.owner().mode;
    }
    if (const QString said = decoded.warning(fileio::shown(path)); !said.isEmpty())
        error(QStringLiteral("warning: ") + said);

    const ProtectResult made = m_action->apply(std::move(decoded.text), {});
    if (!made.ok)
        return ended(RunReport::End::Failed, QStringLiteral("%1: %2").arg(path, made.error));
    if (const QString left = spans_left_warning(path, made.spansLeft); !left.isEmpty())
        warning(left);

    RunReport report;
    BatchPage page;
    page.path = path;
    page.out_path = m_request.output;
    page.ok = true;
    if (m_request.output == QLatin1String("-")) {
        // The same bytes a written page file holds.
        report.pageBytes = page_file_bytes(made);
    } else {
        QStringList warnings;
        const std::optional<DecoderFile> decoder = m_action->decoder();
        const bool alone = !decoder || isDevice(m_request.output);
        // Decrypted text is as private as the page it came from.
        const QString failure = write_protected_page_bytes(
            m_request.output, page_file_bytes(made), alone, decoder ? decoder->script : QString(),
            decoder ? decoder->name : QString(), &warnings, written_owner(*m_action, sourceMode));
        for (const QString& text : warnings)
            warning(text);
        if (!failure.isEmpty())
            return ended(RunReport::End::Failed, failure);
    }
    report.pages.pages.append(page);
    if (m_request.output == QLatin1String("-"))
        return report;
    report.summary = fileio::shown(path) + QStringLiteral(" -> ") + fileio::shown(m_request.output);
    if (const QString note = m_salt.note(); !note.isEmpty())
        report.summary += QStringLiteral("; ") + note;
    report.shareLink = shareLink(fileio::file_name_of(m_request.output));
    return report;
}

RunReport SiteRun::runBatch()
{
    const RunRequest& request = m_request;
    const PageList& pages = m_pages;
    for (const QString& missing : pages.missing)
        error(missing); // a mistyped name must not quietly become a protected empty page
    for (const QString& failed : pages.failed)
        error(failed);
    for (const QString& left : pages.warnings)
        warning(left);
    if (m_events.passedOver)
        for (const QString& skipped : pages.skipped)
            m_events.passedOver(skipped);

    RunReport report;
    const int listFailures = int(pages.missing.size() + pages.failed.size());
    const bool mirror = request.mode == SaveMode::Mirror;
    const bool anything = pages.paths.size() + pages.files.size() > 0;
    if (mirror && anything) {
        // Made once here, so a folder that cannot be made is one failure with its reason.
        if (const base::Status made = fileio::make_folders(request.directory); !made.ok()) {
            error(made.error());
            report.end = RunReport::End::Failed;
            report.failures = listFailures + 1;
            report.summary =
                run_summary(request, {report.pages, report.copies, report.listed, report.failures});
            return report;
        }
    }
    // The folders there before the run: the list claims only those the run makes.
    const bool keepsList = mirror && !request.decrypt;
    MirrorBefore before = keepsList && m_before.valid() ? m_before.get() : MirrorBefore{};

    BatchRequest batch;
    batch.paths = pages.paths;
    batch.out_paths = pages.out_paths;
    batch.relative_paths = pages.relative_paths;
    batch.mirror_root = request.directory;
    batch.skip_protected = pages.found;
    batch.followed = pages.followed;
    batch.mode = request.mode;
    batch.jobs = request.jobs;
    batch.action = m_action;
    batch.stageHook = request.stageHook;
    batch.stop = request.stop;
    // What an earlier run listed: its unchanged pages are left alone without being opened.
    if (keepsList) {
        batch.marks = &before.marks;
        if (before.related.first.size() == size_t(batch.paths.size()))
            batch.related = &before.related;
    }

    // Per page, where its share link goes on from the base.
    QHash<QString, QString> linkPaths;
    if (!request.shareUrl.isEmpty()) {
        const QStringList relative = output_relative_paths(pages, request.mode);
        for (qsizetype i = 0; i < pages.paths.size(); ++i)
            linkPaths.insert(pages.paths.at(i), relative.value(i));
    }
    if (m_events.pagesStarted)
        m_events.pagesStarted(batch.paths.size());
    report.pages = run_batch(batch, {}, [&](const BatchPage& page) {
        if (m_events.pageDone)
            m_events.pageDone(page,
                              page.ok && !page.skipped ? shareLink(linkPaths.value(page.path)) : QString());
    });

    MirrorWork work{request, pages, m_events, m_format.get(), m_opening.get()};
    if (mirror && !request.pagesOnly)
        report.copies = write_mirror_files(work, report.pages);
    int otherFailures = 0;
    if (work.seals() && anything) {
        if (const QString failed = write_service_worker(request.directory, &m_workerWritten);
            !failed.isEmpty()) {
            error(failed);
            ++otherFailures;
        }
    }
    work.workerWritten = m_workerWritten;
    if (mirror)
        report.copies += place_mirror_links(work);

    const QStringList unflushed =
        request.sync ? flush_run_files(work, report.pages, report.copies) : QStringList();
    for (const QString& failure : unflushed)
        error(failure);
    if (keepsList)
        report.listed = update_written_files(work, report.pages, report.copies, before.folders);
    const auto failedCopy = [](const CopiedFile& file) { return !file.ok && !file.stopped; };
    report.failures = listFailures + report.pages.failures() +
                      int(std::count_if(report.copies.cbegin(), report.copies.cend(), failedCopy)) +
                      int(unflushed.size()) + otherFailures + int(report.listed.failures.size());
    const bool stopped =
        report.pages.stopped() > 0 || std::any_of(report.copies.cbegin(), report.copies.cend(),
                                                  [](const CopiedFile& file) { return file.stopped; });
    report.end = report.failures > 0 ? RunReport::End::Failed
                 : stopped           ? RunReport::End::Stopped
                                     : RunReport::End::Done;
    report.summary = run_summary(
        request, {report.pages, report.copies, report.listed, report.failures, work.seals(), m_salt.note()});
    return report;
}

} // namespace protect
