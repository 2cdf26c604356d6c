// SPDX-License-Identifier: MIT
#include "cli/ProtectCommand.h"

#include "cipher/Scripts.h"
#include "cli/DecryptCommand.h"
#include "cli/PasswordInput.h"
#include "cli/Progress.h"
#include "cli/ShareLinks.h"
#include "cli/Terminal.h"
#include "fileio/AtomicWrite.h"
#include "fileio/Descriptor.h"
#include "fileio/FlushFiles.h"
#include "fileio/Folder.h"
#include "fileio/Names.h"
#include "fileio/Paths.h"
#include "fileio/TextFile.h"
#include "protect/Decrypt.h"
#include "protect/MirrorCopy.h"
#include "protect/PageLimit.h"
#include "protect/PageList.h"
#include "protect/PageStep.h"
#include "protect/PasswordRules.h"
#include "protect/Site.h"
#include "protect/WrittenList.h"
#include "protect/formats/AesFormat.h"
#include "protect/formats/AesOpen.h"
#include "protect/formats/Formats.h"
#include "protect/formats/KekCache.h"

#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QTextStream>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace cli {

namespace {

// A message box's text with the line breaks of a terminal.
QString terminalText(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QString pages(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 page") : QStringLiteral("%1 pages").arg(count);
}

QString files(qsizetype count)
{
    return count == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(count);
}

// The service worker of a sealed mirror, at its top.
const QString& workerFileName()
{
    static const QString name = QStringLiteral("se-aes-worker.js");
    return name;
}

// The modern format's own files in a mirror: its decoder (beside pages or at the top) and the worker at the
// top. A decrypted mirror is the site as it was, without them.
bool isDecoderFile(const QString& pathBelowTop)
{
    return fileio::file_name_of(pathBelowTop) == protect::aes_decoder_file_name() ||
           pathBelowTop == workerFileName();
}

// Whether a file holds exactly these bytes; reads no more than it takes to tell.
bool holdsExactly(const QString& path, const QByteArray& expected)
{
    const fileio::Descriptor file(
        ::open(fileio::native(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.get() < 0)
        return false;
    QByteArray bytes(expected.size() + 1, Qt::Uninitialized);
    const qsizetype got = fileio::read_up_to(file.get(), bytes.data(), bytes.size());
    return got == expected.size() && bytes.left(got) == expected;
}

// A site protected in a format that replaces links and removes scripts cannot be walked: said once per run.
QString siteFormatWarning(const Request& request)
{
    if (!request.recursive && request.mode != protect::SaveMode::Mirror)
        return {};
    const protect::FormatInfo* info = protect::find_format(request.format.name);
    if (!info || info->keepsPagesWhole)
        return {};
    return QStringLiteral("the %1 format replaces every link of a page and removes its scripts, so the "
                          "protected site cannot be walked from page to page; --format=aes-gcm keeps pages "
                          "whole")
        .arg(request.format.name);
}

} // namespace

ProtectCommand::ProtectCommand(const Streams& streams)
    : m_streams(streams), m_out(std::make_unique<QTextStream>(streams.out)),
      m_err(std::make_unique<QTextStream>(streams.err))
{}

ProtectCommand::~ProtectCommand() = default;

QString ProtectCommand::programName()
{
    return QStringLiteral("quillmoor-cli");
}

int ProtectCommand::execute(const QStringList& arguments)
{
    const ParsedArguments parsed = parse_arguments(arguments);
    switch (parsed.kind) {
    case ParsedArguments::Help:
        *m_out << parsed.text;
        m_out->flush();
        return Success;
    case ParsedArguments::Version:
        *m_out << programName() << ' ' << protect::core_version() << '\n';
        m_out->flush();
        return Success;
    case ParsedArguments::UsageError:
        return usageError(parsed.text);
    case ParsedArguments::Run:
        break;
    }
    const Request& request = parsed.request;

    // The pages are found before the password is asked for: a usage error then costs no typing.
    protect::PageList pages;
    if (!request.toOutput) {
        pages = protect::collect_pages({request.inputs, request.recursive, request.directory,
                                        request.mode == protect::SaveMode::Mirror && !request.pagesOnly,
                                        request.copyLinks});
        if (!pages.usageError.isEmpty())
            return usageError(pages.usageError);
    }

    if (request.decrypt)
        return DecryptCommand(*this).run(request, pages);

    const std::optional<QStringList> passwords = readPasswords(request);
    if (!passwords || !checkPasswords(request, *passwords))
        return UsageError;
    protect::RunSettings settings;
    settings.password = passwords->constFirst();
    settings.passwords = *passwords;
    settings.options = request.options;
    settings.enc_script = cipher::encoding_script();
    settings.templatePath = request.templatePath;
    if (is_aes_format(request.format.name)) {
        const QStringList outputs =
            request.toOutput ? QStringList{request.output} : protect::output_paths(pages, request.mode);
        m_keks = std::make_shared<const protect::KekCache>(*passwords);
        settings.salt = chooseSalt(request, outputs);
        settings.content = m_reuseContent;
        settings.wrapped = m_reuseWrapped;
        settings.keks = m_keks;
    }
    const protect::MadeFormat made = protect::make_format(request.format, settings);
    if (!made.format) {
        error(made.error);
        return SomeFailed;
    }
    m_format = made.format;
    if (const QString taken = decoderNameTaken(request, pages); !taken.isEmpty())
        return usageError(taken);
    for (const QString& password : *passwords) {
        if (const QString said = m_format->password_warning(password); !said.isEmpty())
            warning(said);
    }
    if (!request.shareUrl.isEmpty()) {
        if (const QString said = share_base_warning(request.shareUrl); !said.isEmpty())
            warning(said);
    }
    if (const QString said = siteFormatWarning(request); !said.isEmpty())
        warning(said);

    return request.toOutput ? protectToOutput(request) : protectBatch(request, pages);
}

std::optional<QStringList> ProtectCommand::readPasswords(const Request& request)
{
    if (request.passwords.isEmpty()) {
        const std::optional<QString> typed = readTerminalPassword();
        return typed ? std::optional<QStringList>(QStringList{*typed}) : std::nullopt;
    }
    QStringList passwords;
    for (const PasswordSource& source : request.passwords) {
        const std::optional<QString> password = readPassword(source);
        if (!password)
            return std::nullopt;
        passwords << *password;
    }
    return passwords;
}

std::optional<QString> ProtectCommand::readPassword(const PasswordSource& source)
{
    // Pipes count too: --password-file=<(pass show site) hands the secret over without a file.
    const PasswordInput read = source.kind == PasswordSource::File
                                   ? read_password_file(source.name, m_streams.passwordWait)
                                   : read_password_env(source.name);
    if (!read.password)
        error(read.error);
    return read.password;
}

std::optional<QString> ProtectCommand::readTerminalPassword()
{
    if (m_streams.inIsTerminal) {
        // Echo goes off before the prompt shows, so nothing typed after the prompt is echoed.
        const EchoOff echoOff;
        *m_err << "Password: ";
        m_err->flush();
        const std::optional<QString> password = readLine();
        *m_err << '\n';
        m_err->flush();
        return password;
    }
    return readLine();
}

// Each password by the rules, as a single one is; the same password twice is a slip (one file named under
// two spellings, two variables holding one value) that would only look like two ways in.
bool ProtectCommand::checkPasswords(const Request& request, const QStringList& passwords)
{
    const bool several = passwords.size() > 1;
    const auto which = [&](qsizetype i) {
        return QStringLiteral("password %1 (%2)").arg(i + 1).arg(request.passwords.at(i).shown());
    };
    for (qsizetype i = 0; i < passwords.size(); ++i) {
        const QString& password = passwords.at(i);
        const QString untypable = protect::untypable_password_reason(password);
        const protect::PasswordVerdict verdict = protect::check_password(password);
        const QString refused = !untypable.isEmpty()  ? untypable
                                : !verdict.accepted() ? terminalText(verdict.message)
                                                      : QString();
        if (!refused.isEmpty()) {
            error(several ? which(i) + QStringLiteral(": ") + refused : refused);
            return false;
        }
        const qsizetype first = passwords.indexOf(password);
        if (first < i) {
            usageError(QStringLiteral("%1 and %2 are the same password; give each password once")
                           .arg(which(first), which(i)));
            return false;
        }
    }
    return true;
}

// The salt of pages an earlier run left where this one writes, when a password of this run opens them
// with the same iterations: readers who opened them with ask-once then open the new pages without asking.
QByteArray ProtectCommand::chooseSalt(const Request& request, const QStringList& outputs)
{
    if (request.format.newSalt) {
        m_salt = Salt::NewAsked;
        return {};
    }
    // Besides the pages this run writes over, a bounded number of others in the folders it writes into
    // (SE folders, a mirror): a run that adds pages to a site keeps the site's salt too. A page written
    // over itself or to one named file looks at that page only.
    const bool besides = !request.toOutput && request.mode != protect::SaveMode::Overwrite;
    const QStringList candidates = protect::pages_where_written(outputs, besides ? 64 : 0);
    QStringList folders;
    for (const QString& path : candidates) {
        const QString folder = fileio::folder_of(path);
        if (!folders.contains(folder))
            folders << folder;
    }
    if (candidates.isEmpty()) {
        m_salt = Salt::New;
        return {};
    }
    m_saltOfOneFile = request.toOutput;
    if (request.toOutput)
        m_saltPlace = fileio::shown(request.output);
    else if (request.mode == protect::SaveMode::Mirror)
        m_saltPlace = fileio::shown(request.directory);
    else if (folders.size() == 1)
        m_saltPlace = fileio::shown(QDir::cleanPath(folders.constFirst()));
    else
        m_saltPlace = request.mode == protect::SaveMode::Subfolder ? QStringLiteral("the SE folders")
                                                                   : QStringLiteral("their folders");
    const protect::SaltSearch search =
        protect::find_reusable_aes_salt(candidates, *m_keks, request.format.kdf_iterations);
    if (search.gaveUp) {
        m_salt = Salt::NewGaveUp;
        warning(
            QStringLiteral("no password of this run opens the pages of the %1 newest salts already in %2; "
                           "the others are not tried (each costs a key derivation per password): a new "
                           "salt is drawn, and readers who opened those pages with ask-once are asked "
                           "again")
                .arg(search.tried)
                .arg(m_saltPlace));
        return {};
    }
    if (search.salt.isEmpty()) {
        m_salt = Salt::NewNoneOpened;
        return {};
    }
    m_salt = Salt::Kept;
    // The content key too, when exactly this run's passwords open those pages: unchanged pages then stay.
    m_reuseContent = search.content;
    m_reuseWrapped = search.wrapped;
    return search.salt;
}

// What the run did with the salt, for its last line; empty for a format without one.
QString ProtectCommand::saltNote() const
{
    switch (m_salt) {
    case Salt::NotUsed:
        return {};
    case Salt::Kept:
        if (m_saltOfOneFile)
            return QStringLiteral("reused the salt of the page already at %1: readers who opened it with "
                                  "ask-once are not asked again")
                .arg(m_saltPlace);
        return QStringLiteral("reused the salt of the pages already in %1: readers who opened them with "
                              "ask-once are not asked again")
            .arg(m_saltPlace);
    case Salt::New:
        return QStringLiteral("a new salt");
    case Salt::NewAsked:
        return QStringLiteral("a new salt (--new-salt): remembered keys and share links of earlier pages do "
                              "not open these");
    case Salt::NewNoneOpened:
        return QStringLiteral("a new salt: no page already there was made with these iterations and a "
                              "password of this run");
    case Salt::NewGaveUp:
        return QStringLiteral("a new salt: no password of this run opens the pages of the %1 newest salts "
                              "already there")
            .arg(protect::kMaxSaltsTried);
    }
    return {};
}

// One line per page written: the page's address below the base, and its key after '#'.
void ProtectCommand::printShareLink(const Request& request, const QString& relative)
{
    if (request.shareUrl.isEmpty())
        return;
    *m_out << share_link(request.shareUrl, relative, m_format->share_fragment()) << '\n';
    m_out->flush();
}

std::optional<QString> ProtectCommand::readLine()
{
    if (!m_streams.in) {
        return QString();
    }
    // Bounded like a password file: standard input from /dev/zero must not fill the memory.
    const QByteArray line = m_streams.in->readLine(kMaxPasswordBytes + 2);
    if (line.size() > kMaxPasswordBytes) {
        error(QStringLiteral("standard input: no line end within its first %1 bytes, too many for a password")
                  .arg(kMaxPasswordBytes));
        return std::nullopt;
    }
    return first_password_line(line);
}

int ProtectCommand::protectToOutput(const Request& request)
{
    const QString& path = request.inputs.constFirst();
    if (fileio::reached_kind(path) == fileio::PathKind::Missing) {
        error(QStringLiteral("%1: no such file").arg(path));
        return SomeFailed;
    }
    if (!protect::is_page_name(fileio::file_name_of(path))) {
        error(QStringLiteral("%1: not a page (only .htm and .html files are protected); left untouched")
                  .arg(path));
        return SomeFailed;
    }
    if (const QString tooLarge = protect::page_size_refusal(path, m_format->max_page_bytes());
        !tooLarge.isEmpty()) {
        error(tooLarge);
        return SomeFailed;
    }
    fileio::ReadResult source = fileio::read_text_file(path);
    if (!source.ok()) {
        error(source.error());
        return SomeFailed;
    }
    if (!source->warning.isEmpty())
        error(QStringLiteral("warning: ") + source->warning);

    const protect::ProtectResult protectedPage = m_format->protect(std::move(source->text));
    if (!protectedPage.ok) {
        error(QStringLiteral("%1: %2").arg(path, protectedPage.error));
        return SomeFailed;
    }
    if (const QString left = protect::spans_left_warning(path, protectedPage.spansLeft); !left.isEmpty())
        warning(left);

    if (request.output == QLatin1String("-")) {
        // The same bytes a written page file holds.
        const QByteArray bytes = protect::page_file_bytes(protectedPage);
        bool written = m_streams.out->write(bytes) == bytes.size();
        if (auto* file = qobject_cast<QFileDevice*>(m_streams.out)) {
            written = file->flush() && written;
        }
        if (!written) {
            error(QStringLiteral("cannot write to standard output: %1").arg(m_streams.out->errorString()));
            return SomeFailed;
        }
        return Success;
    }
    // A device or pipe (/dev/null, /dev/stdout) takes the page alone: no se.js goes into /dev.
    const QFileInfo target(request.output);
    const QString folder = target.absolutePath() + u'/';
    const bool device = (target.exists() && !target.isFile() && !target.isDir()) ||
                        folder.startsWith(QLatin1String("/dev/")) ||
                        folder.startsWith(QLatin1String("/proc/"));
    QStringList warnings;
    // Decrypted text is as private as the page it came from.
    const std::optional<fileio::FileOwner> owner = protect::written_owner(*m_format, path);
    const QString failure = protect::write_protected_page_bytes(
        request.output, protect::page_file_bytes(protectedPage), m_format->options().decode_inline || device,
        m_format->decoder_script(), m_format->decoder_file_name(), &warnings, owner);
    for (const QString& text : warnings)
        warning(text);
    if (!failure.isEmpty()) {
        error(failure);
        return SomeFailed;
    }
    if (!request.quiet) {
        const QString note = saltNote();
        *m_out << fileio::shown(path) << " -> " << fileio::shown(request.output)
               << (note.isEmpty() ? QString() : QStringLiteral("; ") + note) << '\n';
        m_out->flush();
    }
    printShareLink(request, fileio::file_name_of(request.output));
    return Success;
}

// -d with the decoder in a file: a file of the site with its name would be published in place of the
// decoder, or kept and leave the pages beside it unopenable. One that already holds exactly the decoder
// this run writes (a site protected in place before) is part of the site as it is.
QString ProtectCommand::decoderNameTaken(const Request& request, const protect::PageList& pages) const
{
    const QString name = m_format->decoder_file_name();
    if (request.mode != protect::SaveMode::Mirror || request.toOutput || name.isEmpty() ||
        m_format->options().decode_inline)
        return {};
    const QByteArray decoder = fileio::text_file_bytes(m_format->decoder_script());
    for (const QStringList* found : {&pages.files, &pages.links}) {
        for (const QString& path : *found) {
            if (fileio::file_name_of(path) == name && !holdsExactly(path, decoder))
                return QStringLiteral(
                           "-d: %1 has the name of the decoder file %2 that this run writes beside "
                           "its pages in %3; rename it, or use --decoder=inline")
                    .arg(path, name, request.directory);
        }
    }
    if (!seals(request))
        return {};
    // The service worker serves the whole mirror from its top: a site file there under its name would
    // take its place.
    const QString worker = QDir::cleanPath(request.directory) + u'/' + workerFileName();
    for (const QStringList* found : {&pages.file_out_paths, &pages.link_out_paths}) {
        for (qsizetype i = 0; i < found->size(); ++i) {
            if (QDir::cleanPath(found->at(i)) == worker)
                return QStringLiteral("-d: %1 has the name of the service worker %2 that this run writes "
                                      "at the top of %3; rename it")
                    .arg(found == &pages.file_out_paths ? pages.files.at(i) : pages.links.at(i),
                         workerFileName(), request.directory);
        }
    }
    return {};
}

// With the aes-gcm format, a deployable copy seals every file of the site besides its pages.
bool ProtectCommand::seals(const Request& request) const
{
    return request.mode == protect::SaveMode::Mirror && !request.pagesOnly && !request.toOutput &&
           !request.decrypt && dynamic_cast<const protect::AesFormat*>(m_format.get()) != nullptr;
}

protect::FileSealing ProtectCommand::fileSealing(const Request& request) const
{
    protect::FileSealing sealing;
    if (request.decrypt) {
        sealing.mode = protect::FileSealing::Mode::Open;
        sealing.keys = protect::opened_page_keys(*m_format);
        sealing.umask = protect::current_umask();
    } else if (seals(request)) {
        sealing.mode = protect::FileSealing::Mode::Seal;
        sealing.key = dynamic_cast<const protect::AesFormat&>(*m_format).key().content;
        sealing.publicFiles = protect::PublicFiles(request.publicGlobs);
    }
    return sealing;
}

// The other files of a mirror: copied, sealed or (--decrypt) opened back; pages protected before are copied
// as they are.
QList<protect::CopiedFile> ProtectCommand::writeFiles(const Request& request, const protect::PageList& pages,
                                                      const protect::BatchReport& report)
{
    QStringList sources;
    QStringList outPaths;
    QStringList relatives;
    for (qsizetype i = 0; i < pages.files.size(); ++i) {
        if (request.decrypt && isDecoderFile(pages.file_relative_paths.value(i)))
            continue;
        sources << pages.files.at(i);
        outPaths << pages.file_out_paths.at(i);
        relatives << pages.file_relative_paths.value(i);
    }
    QStringList kept;
    QStringList keptOut;
    for (qsizetype i = 0; i < report.pages.size() && i < pages.out_paths.size(); ++i) {
        if (report.pages.at(i).skipped) {
            kept << pages.paths.at(i);
            keptOut << pages.out_paths.at(i);
        }
    }
    Progress copying(*m_err, sources.size() + kept.size(), m_streams.errIsTerminal && !request.quiet,
                     QStringLiteral("files"));
    const auto fileDone = [&](const protect::CopiedFile& file) {
        if (!file.ok) {
            copying.clear();
            error(file.error);
        } else if (request.verbose && !file.unchanged) {
            if (m_streams.outIsTerminal)
                copying.clear();
            const char* way = file.way == protect::FileWay::Sealed   ? " (sealed)\n"
                              : file.way == protect::FileWay::Opened ? " (decrypted)\n"
                                                                     : " (copied)\n";
            *m_out << fileio::shown(file.path) << " -> " << fileio::shown(file.out_path) << way;
            m_out->flush();
        }
        copying.pageDone();
    };
    protect::MirrorCopy copier(request.directory, m_format->decoder_file_name(), request.jobs,
                               pages.followed);
    copier.setSealing(fileSealing(request));
    QList<protect::CopiedFile> copies = copier.run(sources, outPaths, fileDone, relatives);
    const protect::MirrorCopy plain(request.directory, m_format->decoder_file_name(), request.jobs,
                                    pages.followed);
    copies += plain.run(kept, keptOut, fileDone);
    return copies;
}

// The service worker at the mirror's top, unless it holds the same text already; the failure, naming it.
QString ProtectCommand::writeWorker(const Request& request)
{
    const QString path = QDir::cleanPath(request.directory) + u'/' + workerFileName();
    const QByteArray bytes = fileio::text_file_bytes(cipher::aes_worker_script());
    if (fileio::path_kind(path) == fileio::PathKind::File && holdsExactly(path, bytes))
        return {};
    fileio::ReplaceOptions options;
    options.followLink = false;
    options.sync = false;
    const fileio::ReplaceResult written = fileio::replace_file(path, bytes, options);
    if (written.ok())
        m_workerWritten = path;
    return written.error();
}

int ProtectCommand::protectBatch(const Request& request, const protect::PageList& pages)
{
    for (const QString& missing : pages.missing) {
        // A mistyped name must not quietly become a protected empty page.
        error(missing);
    }
    for (const QString& failed : pages.failed)
        error(failed);
    for (const QString& left : pages.warnings)
        warning(left);
    if (request.verbose) {
        for (const QString& skipped : pages.skipped)
            *m_out << fileio::shown(skipped) << ", skipped\n";
        m_out->flush();
    }
    const bool mirror = request.mode == protect::SaveMode::Mirror;
    if (mirror && (pages.paths.size() + pages.files.size()) > 0) {
        // Made once here, so a folder that cannot be made is one failure with its reason.
        const base::Status mirrorFolder = fileio::make_folders(request.directory);
        if (!mirrorFolder.ok()) {
            error(mirrorFolder.error());
            error(summary(request, {}, {}, int(pages.missing.size() + pages.failed.size()) + 1));
            return SomeFailed;
        }
    }
    // The folders there before the run: the list claims only those the run makes.
    const bool keepsList = mirror && !request.decrypt;
    const QSet<QString> foldersBefore =
        keepsList ? protect::folders_below(request.directory) : QSet<QString>();

    protect::BatchRequest batch;
    batch.paths = pages.paths;
    batch.out_paths = pages.out_paths;
    batch.relative_paths = pages.relative_paths;
    batch.mirror_root = request.directory;
    batch.skip_protected = pages.found;
    batch.followed = pages.followed;
    batch.mode = request.mode;
    batch.jobs = request.jobs;
    batch.format = m_format;
    batch.decrypting = request.decrypt;

    // Per page, where its share link goes on from the base.
    QHash<QString, QString> linkPaths;
    if (!request.shareUrl.isEmpty()) {
        const QStringList relative = protect::output_relative_paths(pages, request.mode);
        for (qsizetype i = 0; i < pages.paths.size(); ++i)
            linkPaths.insert(pages.paths.at(i), relative.value(i));
    }

    Progress progress(*m_err, batch.paths.size(), m_streams.errIsTerminal && !request.quiet);
    protect::BatchReport report = protect::run_batch(batch, {}, [&](const protect::BatchPage& page) {
        // The progress line shares the terminal with what is said about the page.
        if (!page.ok || !page.warnings.isEmpty() || (request.verbose && m_streams.outIsTerminal))
            progress.clear();
        if (!page.ok) {
            error(page.error); // names its page, also when the reason is about another path
        } else if (request.verbose) {
            if (page.skipped)
                *m_out << fileio::shown(page.note) << ", skipped\n";
            else
                *m_out << fileio::shown(page.path) << " -> " << fileio::shown(page.out_path)
                       << (page.unchanged ? " (unchanged)\n" : "\n");
            m_out->flush();
        }
        for (const QString& text : page.warnings)
            warning(text);
        if (page.ok && !page.skipped && !request.shareUrl.isEmpty()) {
            if (m_streams.outIsTerminal)
                progress.clear();
            printShareLink(request, linkPaths.value(page.path));
        }
        progress.pageDone();
    });
    progress.clear();

    QList<protect::CopiedFile> copies;
    if (mirror && !request.pagesOnly)
        copies = writeFiles(request, pages, report);
    QStringList workerFailures;
    if (seals(request) && pages.paths.size() + pages.files.size() > 0) {
        if (const QString failed = writeWorker(request); !failed.isEmpty()) {
            error(failed);
            workerFailures << failed;
        }
    }
    if (mirror) {
        // The links of the site that stay links; with --pages-only, those to pages.
        const protect::MirrorCopy linker(request.directory, m_format->decoder_file_name(), request.jobs);
        copies += linker.link(pages.links, pages.link_out_paths, pages.link_texts,
                              [&](const protect::CopiedFile& file) {
                                  if (!file.ok) {
                                      error(file.error);
                                  } else if (request.verbose && !file.unchanged) {
                                      *m_out << file.path << " -> " << file.out_path << " (a link to "
                                             << file.link_text << ")\n";
                                      m_out->flush();
                                  }
                              });
    }

    const QStringList unflushed = request.sync ? flushWritten(request, report, copies) : QStringList();
    for (const QString& failure : unflushed)
        error(failure);
    protect::WrittenUpdate listed;
    if (keepsList)
        listed = updateList(request, pages, report, copies, foldersBefore);
    const int failures = int(pages.missing.size() + pages.failed.size()) + report.failures() +
                         int(std::count_if(copies.cbegin(), copies.cend(),
                                           [](const protect::CopiedFile& file) { return !file.ok; })) +
                         int(unflushed.size()) + int(workerFailures.size()) + int(listed.failures.size());
    QString listNote;
    if (!listed.stale.isEmpty())
        listNote += QStringLiteral("; %1 stale (--delete removes %2)")
                        .arg(listed.stale.size() == 1 ? QStringLiteral("1 file")
                                                      : QStringLiteral("%1 files").arg(listed.stale.size()),
                             listed.stale.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
    if (!listed.deleted.isEmpty())
        listNote += listed.deleted.size() == 1
                        ? QStringLiteral("; 1 stale file removed")
                        : QStringLiteral("; %1 stale files removed").arg(listed.deleted.size());
    const QString line = summary(request, report, copies, failures, listNote);
    if (failures > 0) {
        error(line);
        return SomeFailed;
    }
    if (!request.quiet) {
        *m_out << line << '\n';
        m_out->flush();
    }
    return Success;
}

// A mirror's list of written files brought up to date, its stale files named (or removed with --delete).
protect::WrittenUpdate ProtectCommand::updateList(const Request& request, const protect::PageList& pages,
                                                  const protect::BatchReport& report,
                                                  const QList<protect::CopiedFile>& copies,
                                                  const QSet<QString>& foldersBefore)
{
    const QString& root = request.directory;
    protect::RunOutputs run;
    run.foldersBefore = foldersBefore;
    run.pagesOnly = request.pagesOnly;
    const auto give = [&](const QString& path) {
        const QString relative = protect::path_below(root, path);
        if (!relative.isEmpty())
            run.given.insert(relative);
        return relative;
    };
    const auto made = [&](const QString& path, protect::WrittenKind kind) {
        const QString relative = give(path);
        if (!relative.isEmpty())
            run.made.append({relative, kind});
    };
    const bool decoderFile = !m_format->options().decode_inline;
    for (const QString& path : pages.out_paths) {
        give(path);
        if (decoderFile && !m_format->decoder_at_top())
            give(fileio::folder_of(path) + m_format->decoder_file_name());
    }
    if (decoderFile && m_format->decoder_at_top() && !pages.out_paths.isEmpty())
        give(root + u'/' + m_format->decoder_file_name());
    if (seals(request) && pages.paths.size() + pages.files.size() > 0)
        give(root + u'/' + workerFileName());
    if (!m_workerWritten.isEmpty())
        made(m_workerWritten, protect::WrittenKind::File);
    for (const QStringList* paths : {&pages.file_out_paths, &pages.link_out_paths})
        for (const QString& path : *paths)
            give(path);
    for (const protect::BatchPage& page : report.pages)
        if (page.ok && !page.skipped)
            made(page.out_path, protect::WrittenKind::Page);
    for (const QString& path : report.new_copies)
        made(path, protect::WrittenKind::File);
    for (const protect::CopiedFile& file : copies)
        if (file.ok)
            made(file.out_path,
                 file.link_text.isEmpty() ? protect::WrittenKind::File : protect::WrittenKind::Link);

    protect::WrittenUpdate update =
        protect::update_written_list(root, run, request.deleteStale, request.sync);
    for (const QString& text : update.warnings)
        warning(text);
    for (const QString& failure : update.failures)
        error(failure);
    for (const QString& path : update.stale)
        warning(
            QStringLiteral("\"%1\" was written by an earlier run and the site no longer gives it (stale); "
                           "--delete removes it")
                .arg(fileio::shown(path)));
    if (request.verbose) {
        for (const QString& path : update.deleted)
            *m_out << fileio::shown(path) << " removed (stale)\n";
        m_out->flush();
    }
    return update;
}

// --sync: the new copies of pages, decoder files and mirrored files on disk; the failures, each naming
// its file.
QStringList ProtectCommand::flushWritten(const Request& request, const protect::BatchReport& report,
                                         const QList<protect::CopiedFile>& copies) const
{
    QStringList files = report.new_copies;
    if (!m_workerWritten.isEmpty())
        files.append(m_workerWritten);
    for (const protect::CopiedFile& file : copies)
        if (file.ok && !file.unchanged && file.link_text.isEmpty())
            files.append(file.out_path);
    return fileio::flush_files(files, request.jobs);
}

// One line for the whole run: what was done, and where it went.
QString ProtectCommand::summary(const Request& request, const protect::BatchReport& report,
                                const QList<protect::CopiedFile>& copies, int failures,
                                const QString& listNote) const
{
    QString where;
    switch (request.mode) {
    case protect::SaveMode::Subfolder:
        where = QStringLiteral("written into the folder SE beside each page");
        break;
    case protect::SaveMode::Overwrite:
        where = QStringLiteral("written over the pages, each first copied to its .bak");
        break;
    case protect::SaveMode::Mirror:
        where = QStringLiteral("written into %1").arg(fileio::shown(request.directory));
        break;
    }
    QString copied;
    bool sealed = false;
    if (request.mode == protect::SaveMode::Mirror && !request.pagesOnly) {
        const auto count = [&](bool unchanged, bool link, protect::FileWay way) {
            return std::count_if(copies.cbegin(), copies.cend(), [&](const protect::CopiedFile& file) {
                return file.ok && file.unchanged == unchanged && file.link_text.isEmpty() != link &&
                       (link || file.way == way);
            });
        };
        const auto both = [&](protect::FileWay way) {
            return count(false, false, way) + count(true, false, way);
        };
        const qsizetype fresh = count(false, false, protect::FileWay::Copied);
        const qsizetype links = count(false, true, protect::FileWay::Copied);
        const qsizetype kept =
            std::count_if(copies.cbegin(), copies.cend(),
                          [](const protect::CopiedFile& file) { return file.ok && file.unchanged; });
        // Sealed and opened files count whether written now or found up to date: the count is the site's.
        if (seals(request)) {
            sealed = both(protect::FileWay::Sealed) > 0;
            copied = files(both(protect::FileWay::Sealed)) + QStringLiteral(" sealed, ") +
                     files(both(protect::FileWay::Copied)) + QStringLiteral(" left public");
        } else if (request.decrypt && both(protect::FileWay::Opened) > 0) {
            copied = files(both(protect::FileWay::Opened)) + QStringLiteral(" decrypted, ") + files(fresh) +
                     QStringLiteral(" copied");
        } else {
            copied = files(fresh) + QStringLiteral(" copied");
        }
        copied += (links == 1  ? QStringLiteral(", 1 link made")
                   : links > 1 ? QStringLiteral(", %1 links made").arg(links)
                               : QString()) +
                  (kept > 0 ? QStringLiteral(" (%1 already up to date)").arg(kept) : QString()) +
                  QStringLiteral(", ");
    }
    // Only pages count as skipped: what the walk passes over (SE folders, backups) is no page of the run.
    const QString note = saltNote();
    const int unchanged = report.unchanged();
    return QStringLiteral("%1 %2, %3%4 skipped, %5 failed; %6")
               .arg(pages(report.written()),
                    (request.decrypt ? QStringLiteral("decrypted") : QStringLiteral("protected")) +
                        (unchanged > 0 ? QStringLiteral(" (%1 unchanged)").arg(unchanged) : QString()),
                    copied)
               .arg(report.skipped())
               .arg(failures)
               .arg(where) +
           (note.isEmpty() ? QString() : QStringLiteral("; ") + note) + listNote +
           (sealed ? QStringLiteral("; the sealed files open only in pages served over https or from "
                                    "localhost, not from file://")
                   : QString());
}

int ProtectCommand::usageError(const QString& message)
{
    error(message);
    *m_err << QStringLiteral("Try '%1 --help' for more information.\n").arg(programName());
    m_err->flush();
    return UsageError;
}

void ProtectCommand::error(const QString& message)
{
    *m_err << programName() << ": " << fileio::shown_text(message) << '\n';
    m_err->flush();
}

void ProtectCommand::warning(const QString& message)
{
    *m_err << programName() << ": warning: " << fileio::shown_text(message) << '\n';
    m_err->flush();
}

} // namespace cli
