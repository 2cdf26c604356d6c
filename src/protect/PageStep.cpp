// SPDX-License-Identifier: MIT
#include "protect/PageStep.h"

#include "fileio/AtomicWrite.h"
#include "fileio/Encoding.h"
#include "fileio/HeldFile.h"
#include "fileio/Names.h"
#include "fileio/Paths.h"
#include "fileio/TextFile.h"
#include "protect/MirrorCopy.h"

#include <fcntl.h>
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

// se.js (or the format's own decoder file) beside a page that refers to it; an existing one is kept.
// Returns the failure, if any; kept learns the path of one that was there.
QString writeDecoder(const QString& outPath, const QString& decode_script, const QString& decoder_file,
                     bool sync, QString* kept)
{
    fileio::ReplaceOptions options;
    options.keepExisting = true;
    options.sync = sync;
    const fileio::ReplaceResult written = fileio::replace_file(
        fileio::folder_of(outPath) + decoder_file, fileio::text_file_bytes(decode_script), options);
    if (written.kept && kept)
        *kept = fileio::folder_of(outPath) + decoder_file;
    return written.ok ? QString() : written.error;
}

} // namespace

QString replace_original(const fileio::HeldFile& source, const QString& path, const QByteArray& bytes,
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
    if (!backedUp.ok)
        return QStringLiteral("No backup of \"%1\", page left unchanged: %2")
            .arg(shown(path), backedUp.error);

    if (!source.unchanged())
        return QStringLiteral("\"%1\" changed while protecting; left unchanged").arg(shown(path));

    fileio::ReplaceOptions pageOptions;
    pageOptions.followLink = false;
    pageOptions.owner = source.owner();
    const fileio::ReplaceResult written = fileio::replace_file(path, bytes, pageOptions);
    return written.ok ? QString() : written.error;
}

namespace {

class Step
{
public:
    Step(const BatchRequest& request, qsizetype index, BatchPage& page, StepOutput& out)
        : m_request(request), m_index(index), m_page(page), m_out(out)
    {}

    void run()
    {
        QString failure = protectAndWrite();
        // Every failure names its page, also when the reason is about its copy, backup or se.js.
        if (!failure.isEmpty() && !failure.contains(shown(m_page.path)))
            failure = QStringLiteral("\"%1\": %2").arg(shown(m_page.path), failure);
        m_page.ok = failure.isEmpty();
        m_page.error = failure;
    }

private:
    bool overwrite() const { return m_request.mode == SaveMode::Overwrite; }
    void stage(BatchRequest::Stage stage) const
    {
        if (m_request.stageHook)
            m_request.stageHook(m_page.path, stage);
    }

    QString protectAndWrite()
    {
        const QString& path = m_page.path;
        stage(BatchRequest::Stage::BeforeRead);
        if (const QString tooLarge = page_size_refusal(path, m_request.protector.max_page_bytes);
            !tooLarge.isEmpty())
            return tooLarge;
        // Held until the page is written: no other run can work on it meanwhile.
        fileio::HeldFile source(path);
        if (source.open(overwrite()) != fileio::HeldFile::Status::Held)
            return source.error();
        fileio::DecodedPage decoded = fileio::decode_page(source.bytes());
        const QString decodeWarning = decoded.warning(shown(path));
        QString text = std::move(decoded.text);

        if (is_protected_page(text)) {
            if (m_request.skip_protected.value(m_index, false)) {
                m_page.skipped = true;
                m_page.note = QStringLiteral("\"%1\" is already a protected page").arg(shown(path));
                return {};
            }
            // Protecting it over itself would replace its backup, the only copy of the
            // original, with the protected page.
            if (overwrite())
                return QStringLiteral("\"%1\" is already a protected page; left unchanged so its backup "
                                      "keeps the original")
                    .arg(shown(path));
        }

        const ProtectResult protectedPage =
            m_request.protector.protect
                ? m_request.protector.protect(std::move(text), m_out.template_body, m_out.decode_script)
                : protect_page(std::move(text), m_request.password, m_request.options, m_request.enc_script,
                               m_out.template_body, m_out.decode_script, m_request.templatePath);
        if (!protectedPage.ok)
            return QStringLiteral("Cannot protect \"%1\": %2").arg(shown(path), protectedPage.error);
        // Written all the same; the reader would otherwise not know why some characters show as U+FFFD.
        if (!decodeWarning.isEmpty())
            m_page.warnings.append(decodeWarning);
        const QString spansLeft = spans_left_warning(path, protectedPage.spansLeft);
        if (!spansLeft.isEmpty())
            m_page.warnings.append(spansLeft);
        const QByteArray bytes = page_file_bytes(protectedPage);
        stage(BatchRequest::Stage::BeforeWrite);

        return overwrite() ? replaceOriginal(source, bytes) : writeCopy(bytes);
    }

    QString replaceOriginal(const fileio::HeldFile& source, const QByteArray& bytes)
    {
        m_page.out_path = m_page.path;
        return replace_original(source, m_page.path, bytes, m_request.options.decode_inline,
                                m_out.decode_script, m_request.protector.decoder_file, &m_out.keptDecoder);
    }

    // A new copy elsewhere: nothing to back up, and the disk flush waits for the batch's end.
    QString writeCopy(const QByteArray& bytes)
    {
        if (m_request.mode == SaveMode::Mirror) {
            m_page.out_path = m_request.out_paths.value(m_index);
            if (m_page.out_path.isEmpty())
                return QStringLiteral("\"%1\": no output path").arg(shown(m_page.path));
            const QString refused = prepare_mirror_folder(m_request.mirror_root, m_page.out_path);
            if (!refused.isEmpty())
                return refused;
        } else {
            const QString subfolder = fileio::folder_of(m_page.path) + QStringLiteral("SE");
            const fileio::WriteResult made = fileio::ensure_folder(subfolder);
            if (!made.ok)
                return made.error;
            m_page.out_path = subfolder + u'/' + fileio::file_name_of(m_page.path);
        }

        fileio::ReplaceOptions options;
        options.sync = false;
        options.followLink = m_request.mode != SaveMode::Mirror; // a link in the mirror may lead out of it
        const fileio::ReplaceResult written = fileio::replace_file(m_page.out_path, bytes, options);
        if (!written.ok)
            return written.error;
        m_out.unsyncedFolder = fileio::folder_of(m_page.out_path);
        if (!m_request.options.decode_inline)
            return writeDecoder(m_page.out_path, m_out.decode_script, m_request.protector.decoder_file, false,
                                &m_out.keptDecoder);
        return {};
    }

    const BatchRequest& m_request;
    qsizetype m_index;
    BatchPage& m_page;
    StepOutput& m_out;
};

} // namespace

void run_page_step(const BatchRequest& request, qsizetype index, BatchPage& page, StepOutput& out)
{
    Step(request, index, page, out).run();
}

} // namespace protect
