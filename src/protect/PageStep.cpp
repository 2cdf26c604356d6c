// SPDX-License-Identifier: MIT
#include "protect/PageStep.h"

#include "fileio/AtomicWrite.h"
#include "fileio/Descriptor.h"
#include "fileio/Encoding.h"
#include "fileio/HeldFile.h"
#include "fileio/Names.h"
#include "fileio/Paths.h"
#include "fileio/TextFile.h"
#include "protect/DecoderCheck.h"
#include "protect/MirrorCopy.h"
#include "protect/PageLimit.h"
#include "protect/formats/Formats.h"

#include <QDir>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace protect {

namespace {

using fileio::shown;

// Why a path cannot take a backup copy, or empty text when it can: nothing is ever written
// through a link or into anything but a regular file there.
QString backupRefusal(const QString& backup)
{
    switch (fileio::path_kind(backup)) {
    case fileio::PathKind::Missing:
    case fileio::PathKind::File:
        return {};
    case fileio::PathKind::Link:
        return QStringLiteral("\"%1\" is a symbolic link").arg(shown(backup));
    case fileio::PathKind::Folder:
        return QStringLiteral("\"%1\" is a folder").arg(shown(backup));
    case fileio::PathKind::Other:
        return QStringLiteral("\"%1\" is not a regular file").arg(shown(backup));
    case fileio::PathKind::Unknown:
        break;
    }
    return QStringLiteral("\"%1\" cannot be examined").arg(shown(backup));
}

// se.js (or the format's own decoder file) in the folder of a page that refers to it; an existing one is
// kept. Returns the failure, if any; kept learns the path of one that was there.
QString writeDecoderBytesIn(const QString& folder, const QByteArray& bytes, const QString& decoder_file,
                            bool sync, QString* kept)
{
    fileio::ReplaceOptions options;
    options.keepExisting = true;
    options.sync = sync;
    const fileio::ReplaceResult written = fileio::replace_file(folder + decoder_file, bytes, options);
    if (written->kept && kept)
        *kept = folder + decoder_file;
    return written.ok() ? QString() : written.error();
}

QString writeDecoderIn(const QString& folder, const QString& decode_script, const QString& decoder_file,
                       bool sync, QString* kept)
{
    return writeDecoderBytesIn(folder, fileio::text_file_bytes(decode_script), decoder_file, sync, kept);
}

QString writeDecoder(const QString& outPath, const QString& decode_script, const QString& decoder_file,
                     bool sync, QString* kept)
{
    return writeDecoderIn(fileio::folder_of(outPath), decode_script, decoder_file, sync, kept);
}

// The bytes of a regular file at path (never read through a link) when it is at most limit bytes long;
// empty otherwise. What an earlier run wrote where a copy goes, to leave it alone when it is the same.
// look learns the file's look before it was read: a write since changes it.
QByteArray existingOutput(const QString& path, qint64 limit, std::optional<WrittenLook>* look)
{
    const fileio::Descriptor file(
        ::open(fileio::encode_name(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st
    {};
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > limit ||
        st.st_size == 0)
        return {};
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    if (fileio::read_up_to(file.get(), bytes.data(), bytes.size()) != bytes.size())
        return {};
    *look = fileio::file_stamp(st);
    return bytes;
}

// The relative way from a page at relative (below a mirror's top) to the top: "./" or "../" repeated.
QString wayToTop(const QString& relative)
{
    const qsizetype depth = relative.count(u'/');
    return depth == 0 ? QStringLiteral("./") : QStringLiteral("../").repeated(depth);
}

// Replaces a held original with its protected bytes: the decoder file first when the page needs it,
// then a backup of the bytes read, on disk, then the page, if it still holds those bytes. Nothing is
// written through a link. Returns the failure, naming the page, or empty text. keptDecoder, when
// given, learns the path of a decoder file that was kept.
QString replaceOriginal(const fileio::HeldFile& source, const QString& path, const QByteArray& bytes,
                        bool decode_inline, const QString& decode_script, const QString& decoder_file,
                        QString* keptDecoder)
{
    if (::faccessat(AT_FDCWD, fileio::encode_name(path).constData(), W_OK, AT_EACCESS) != 0)
        return QStringLiteral("\"%1\" is not writable; left unchanged").arg(shown(path));
    const QString backup = path + QStringLiteral(".bak");
    const QString refusal = backupRefusal(backup);
    if (!refusal.isEmpty())
        return QStringLiteral("No backup of \"%1\", page left unchanged: %2").arg(shown(path), refusal);

    if (!decode_inline) {
        const QString failed = writeDecoder(path, decode_script, decoder_file, true, keptDecoder);
        if (!failed.isEmpty())
            return QStringLiteral("\"%1\" left unchanged: %2").arg(shown(path), failed);
    }

    fileio::ReplaceOptions backupOptions;
    backupOptions.followLink = false;
    backupOptions.owner = fileio::backup_owner(source.owner());
    const fileio::ReplaceResult backedUp = fileio::replace_file(backup, source.bytes(), backupOptions);
    if (!backedUp.ok())
        return QStringLiteral("No backup of \"%1\", page left unchanged: %2")
            .arg(shown(path), backedUp.error());

    if (!source.unchanged())
        return QStringLiteral("\"%1\" changed while protecting; left unchanged").arg(shown(path));

    fileio::ReplaceOptions pageOptions;
    pageOptions.followLink = false;
    pageOptions.owner = source.owner();
    const fileio::ReplaceResult written = fileio::replace_file(path, bytes, pageOptions);
    return written.ok() ? QString() : written.error();
}

// The warning for a decoder file that was kept, when it cannot open the page; empty otherwise.
void warnAboutKeptDecoder(const QString& kept, const QString& decode_script, QStringList* warnings)
{
    if (kept.isEmpty() || !warnings)
        return;
    const QString unusable = kept_decoder_warning(kept, decode_script);
    if (!unusable.isEmpty())
        warnings->append(unusable);
}

} // namespace

QString write_protected_page(const QString& outPath, const QString& page, bool decode_inline,
                             const QString& decode_script, const QString& decoder_file, QStringList* warnings)
{
    return write_protected_page_bytes(outPath, fileio::text_file_bytes(page), decode_inline, decode_script,
                                      decoder_file, warnings);
}

QString write_protected_page_bytes(const QString& outPath, const QByteArray& bytes, bool decode_inline,
                                   const QString& decode_script, const QString& decoder_file,
                                   QStringList* warnings, const std::optional<fileio::FileOwner>& owner)
{
    // As write_text_file writes: -o may name a device such as /dev/null.
    fileio::ReplaceOptions pageOptions;
    pageOptions.allowDevice = true;
    pageOptions.owner = owner;
    const fileio::ReplaceResult written = fileio::replace_file(outPath, bytes, pageOptions);
    if (!written.ok())
        return written.error();
    if (decode_inline)
        return {};
    QString kept;
    const QString failure = writeDecoder(outPath, decode_script, decoder_file, true, &kept);
    warnAboutKeptDecoder(kept, decode_script, warnings);
    return failure;
}

QString write_protected_page(const QString& outPath, const QString& page, const PageFormat& format,
                             QStringList* warnings)
{
    return write_protected_page(outPath, page, format.options().decode_inline, format.decoder_script(),
                                format.decoder_file_name(), warnings);
}

QString save_over_source(const QString& path, const QString& readText, const QString& page,
                         const PageFormat& format, QStringList* warnings)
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
    QString kept;
    const QString decodeScript = format.decoder_script();
    const QString failure =
        replaceOriginal(source, path, fileio::text_file_bytes(page), format.options().decode_inline,
                        decodeScript, format.decoder_file_name(), &kept);
    warnAboutKeptDecoder(kept, decodeScript, warnings);
    return failure;
}

namespace {

class Step
{
public:
    Step(const StepRun& run, const StepPage& page) : m_run(run), m_in(page) { m_page.path = page.path; }

    StepResult run()
    {
        if (m_run.stop && m_run.stop()) {
            m_page.stopped = true;
            return {m_page, m_out};
        }
        // Every failure names its page, also when the reason is about its copy, backup or decoder file.
        const PageError failure = protectAndWrite();
        m_page.ok = !failure.failed();
        m_page.error = failure.text();
        return {m_page, m_out};
    }

private:
    bool overwrite() const { return m_run.mode == SaveMode::Overwrite; }
    const PageAction& action() const { return m_run.action; }
    // A mirror's pages may share one decoder file at its top.
    bool decoderAtTop() const
    {
        const std::optional<DecoderFile> decoder = action().decoder();
        return m_run.mode == SaveMode::Mirror && decoder && decoder->atTop;
    }
    void stage(PageStage stage) const
    {
        if (m_run.stageHook)
            m_run.stageHook(m_page.path, stage);
    }
    PageError about(const QString& reason) const { return PageError::about(m_page.path, reason); }
    PageError naming(const QString& reason) const { return PageError::naming(m_page.path, reason); }

    PageError protectAndWrite()
    {
        const QString& path = m_page.path;
        stage(PageStage::BeforeRead);
        if (const QString tooLarge = page_size_refusal(path, action().max_page_bytes()); !tooLarge.isEmpty())
            return naming(tooLarge);
        // Held until the page is written: no other run can work on it meanwhile.
        fileio::HeldFile source(path);
        if (source.open(overwrite() || m_in.refuse_link, overwrite()) != fileio::HeldFile::Status::Held)
            return naming(source.error());
        const QString outPath = overwrite() ? QString() : copyPath();
        PagePlace place;
        if (decoderAtTop())
            place.site = wayToTop(m_in.relative);
        const QByteArray fingerprint = m_run.marks && m_run.mode == SaveMode::Mirror
                                           ? action().fingerprint(source.bytes(), place, m_in.skip_protected)
                                           : QByteArray();
        if (leftAsListed(outPath, fingerprint)) {
            stage(PageStage::BeforeWrite);
            return writeCopy(outPath, {}, source.owner());
        }

        fileio::DecodedPage decoded = fileio::decode_page(source.bytes());
        const QString decodeWarning = decoded.warning(shown(path));
        QString text = std::move(decoded.text);

        if (m_in.skip_protected) {
            if (const QString why = action().passed_over(text); !why.isEmpty()) {
                m_page.skipped = true;
                m_page.note = QStringLiteral("\"%1\" %2").arg(shown(path), why);
                return {};
            }
        }
        if (overwrite()) {
            if (const QString refused = action().overwrite_refusal(path, text); !refused.isEmpty())
                return naming(refused);
        }

        // A page's output is a few times its source at most (UTF-8 of a single-byte encoding, base64 or hex
        // digits): a larger file there is not this page and is not read.
        std::optional<WrittenLook> existingLook;
        if (!outPath.isEmpty() && action().compares_output())
            place.existing =
                existingOutput(outPath, qint64(source.bytes().size()) * 8 + (qint64(1) << 20), &existingLook);
        const ProtectResult protectedPage = action().apply(std::move(text), place);
        if (!protectedPage.ok)
            return naming(QStringLiteral("Cannot %1 \"%2\": %3")
                              .arg(action().verb(), shown(path), protectedPage.error));
        // Written all the same; the reader would otherwise not know why some characters show as U+FFFD.
        if (!decodeWarning.isEmpty())
            m_page.warnings.append(decodeWarning);
        const QString spansLeft = spans_left_warning(path, protectedPage.spansLeft);
        if (!spansLeft.isEmpty())
            m_page.warnings.append(spansLeft);
        const QByteArray bytes = protectedPage.unchanged ? QByteArray() : page_file_bytes(protectedPage);
        m_page.unchanged = protectedPage.unchanged || (!place.existing.isEmpty() && bytes == place.existing);
        // A page with a warning is never left unopened: its warning is told on every run.
        if (!fingerprint.isEmpty() && m_page.warnings.isEmpty() && m_page.unchanged && existingLook)
            m_page.mark = PageMark{fingerprint, *existingLook};
        stage(PageStage::BeforeWrite);

        if (overwrite())
            return replace(source, bytes);
        const bool marked = !fingerprint.isEmpty() && m_page.warnings.isEmpty();
        return writeCopy(outPath, bytes, source.owner(), marked ? fingerprint : QByteArray());
    }

    // Whether the list at the mirror's top says the output is exactly the page this source gives: the
    // same fingerprint, and a file that still looks as it did when it was written or compared.
    bool leftAsListed(const QString& outPath, const QByteArray& fingerprint)
    {
        if (fingerprint.isEmpty() || outPath.isEmpty())
            return false;
        const PageMark* listed = m_run.marks->find(path_below(m_run.mirror_root, outPath));
        if (!listed || listed->digest != fingerprint || written_look(outPath) != listed->look)
            return false;
        m_page.unchanged = true;
        m_page.mark = *listed;
        m_unopened = true;
        return true;
    }

    // Where a copy of the page goes: its out path in a mirror, else the folder SE beside it.
    QString copyPath() const
    {
        if (m_run.mode == SaveMode::Mirror)
            return m_in.out_path;
        return fileio::folder_of(m_page.path) + QStringLiteral("SE/") + fileio::file_name_of(m_page.path);
    }

    PageError replace(const fileio::HeldFile& source, const QByteArray& bytes)
    {
        m_page.out_path = m_page.path;
        // Its failures name the page, or are about the page itself (written at its own path).
        const std::optional<DecoderFile> decoder = action().decoder();
        return naming(replaceOriginal(source, m_page.path, bytes, !decoder,
                                      decoder ? decoder->script : QString(),
                                      decoder ? decoder->name : QString(), &m_out.keptDecoder));
    }

    // A new copy elsewhere: nothing to back up, and the disk flush waits for the batch's end. The format
    // may narrow its mode (decrypted text is as private as its page).
    // fingerprint: the page's, to be listed with the file written.
    PageError writeCopy(const QString& outPath, const QByteArray& bytes, const fileio::FileOwner& sourceOwner,
                        const QByteArray& fingerprint = {})
    {
        m_page.out_path = outPath;
        if (m_run.mode == SaveMode::Mirror) {
            if (m_page.out_path.isEmpty())
                return naming(QStringLiteral("\"%1\": no output path").arg(shown(m_page.path)));
            // A page left alone unopened writes nothing there: a folder another page of the run found inside
            // the mirror is not looked at again.
            const QString outFolder = fileio::folder_of(m_page.out_path);
            if (!(m_unopened && m_run.leftAlone && m_run.leftAlone->folderSeen(outFolder))) {
                const QString refused =
                    prepare_mirror_folder(m_run.mirror_root, m_page.out_path, m_run.mirror_root_canonical);
                if (!refused.isEmpty())
                    return about(refused);
                if (m_run.leftAlone)
                    m_run.leftAlone->sawFolder(outFolder);
            }
        } else {
            const fileio::WriteResult made =
                fileio::ensure_folder(fileio::folder_of(m_page.path) + QStringLiteral("SE"));
            if (!made.ok())
                return about(made.error());
        }

        if (!m_page.unchanged) {
            fileio::ReplaceOptions options;
            options.sync = false;
            options.followLink = m_run.mode != SaveMode::Mirror; // a link in the mirror may lead out of it
            options.owner = written_owner(action(), sourceOwner.mode);
            const fileio::ReplaceResult written = fileio::replace_file(m_page.out_path, bytes, options);
            if (!written.ok())
                return about(written.error());
            m_out.written.append(m_page.out_path);
            if (!fingerprint.isEmpty() && written->stamp)
                m_page.mark = PageMark{fingerprint, *written->stamp};
        }
        const std::optional<DecoderFile> decoder = action().decoder();
        if (!decoder)
            return {};
        if (m_unopened && decoderAtTop() && m_run.leftAlone && m_run.leftAlone->decoderSeen())
            return {};
        const QString folder = !decoderAtTop()                    ? fileio::folder_of(outPath)
                               : m_run.mirror_root.endsWith(u'/') ? m_run.mirror_root
                                                                  : m_run.mirror_root + u'/';
        // The bytes are the action's, made once: every page of a run looks for the same file.
        const QString failed =
            decoder->bytes.isEmpty()
                ? writeDecoderIn(folder, decoder->script, decoder->name, false, &m_out.keptDecoder)
                : writeDecoderBytesIn(folder, decoder->bytes, decoder->name, false, &m_out.keptDecoder);
        if (failed.isEmpty() && m_out.keptDecoder.isEmpty())
            m_out.written.append(folder + decoder->name);
        if (failed.isEmpty() && decoderAtTop() && m_run.leftAlone)
            m_run.leftAlone->sawDecoder();
        return about(failed);
    }

    const StepRun& m_run;
    const StepPage& m_in;
    BatchPage m_page;
    StepOutput m_out;
    bool m_unopened = false; // left alone as the list vouches, without being opened
};

} // namespace

std::optional<fileio::FileOwner> written_owner(const PageAction& action, unsigned sourceMode)
{
    const std::optional<unsigned> mode = action.written_mode(sourceMode);
    if (!mode)
        return std::nullopt;
    // -1 for owner and group: the file keeps those it is made with.
    return fileio::FileOwner{*mode, unsigned(-1), unsigned(-1)};
}

std::optional<fileio::FileOwner> written_owner(const PageAction& action, const QString& sourcePath)
{
    struct stat st
    {};
    // A source that can no longer be examined: as private as a file can be.
    const unsigned mode =
        ::stat(fileio::encode_name(sourcePath).constData(), &st) == 0 ? unsigned(st.st_mode) : 0600U;
    return written_owner(action, mode);
}

bool LeftAloneChecks::folderSeen(const QString& folder) const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_folders.contains(folder);
}

void LeftAloneChecks::sawFolder(const QString& folder)
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_folders.insert(folder);
}

StepResult run_page_step(const StepRun& run, const StepPage& page)
{
    return Step(run, page).run();
}

} // namespace protect
