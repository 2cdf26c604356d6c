#include "protect/Batch.h"

#include "fileio/Paths.h"
#include "fileio/TextFile.h"
#include "protect/AesPage.h"
#include "protect/PageBuilder.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace protect {

ProtectResult protect_page(const QString& source, const QString& password, const PageOptions& options,
                           const QString& enc_script, QString& template_body, QString& decode_script,
                           const QString& templatePath, const BusyHook& busy)
{
    const EncryptResult encrypted =
        strong_encrypt(source, password, enc_script, template_body, templatePath, busy);
    if (!encrypted.ok)
        return {false, {}, encrypted.error};
    return {true,
            build_page(encrypted.ciphertext, options.use_js_prompt, options.decode_inline, options.pass_once,
                       template_body, decode_script),
            {}};
}

QString write_protected_page(const QString& outPath, const QString& page, bool decode_inline,
                             const QString& decode_script, const QString& decoder_file)
{
    const fileio::WriteResult written = fileio::write_text_file(outPath, page);
    if (!written.ok)
        return written.error;
    if (decode_inline)
        return {};
    // An existing decoder file is never replaced: other pages of the folder may rely on it.
    const QString script = fileio::folder_of(outPath) + decoder_file;
    if (QFileInfo(script).isFile())
        return {};
    const fileio::WriteResult scriptWritten = fileio::write_text_file(script, decode_script);
    return scriptWritten.ok ? QString() : scriptWritten.error;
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
    return (text.startsWith(QLatin1String("<HTML><HEAD><script")) &&
            text.contains(QLatin1String("OO00O0O='"))) ||
           is_aes_page(text);
}

int BatchReport::failures() const
{
    return int(std::count_if(pages.cbegin(), pages.cend(), [](const BatchPage& page) { return !page.ok; }));
}

namespace {

// One page of a batch; returns the reason it failed, or empty text.
QString runPage(const BatchRequest& request, BatchPage& page, QString& template_body, QString& decode_script,
                const BusyHook& busy)
{
    const QString& path = page.path;
    const fileio::ReadResult read = fileio::read_text_file(path);
    if (!read.ok)
        return read.error;
    // Protecting a protected page over itself would replace its backup, the only copy
    // of the original, with the protected page.
    if (request.mode == SaveMode::Overwrite && is_protected_page(read.text))
        return QStringLiteral(
                   "\"%1\" is already a protected page; left unchanged so its backup keeps the original")
            .arg(QDir::toNativeSeparators(path));

    const ProtectResult protectedPage =
        request.protector.protect
            ? request.protector.protect(read.text, template_body, decode_script)
            : protect_page(read.text, request.password, request.options, request.enc_script, template_body,
                           decode_script, request.templatePath, busy);
    if (!protectedPage.ok)
        return QStringLiteral("Cannot protect \"%1\": %2")
            .arg(QDir::toNativeSeparators(path), protectedPage.error);

    const QString in_folder = fileio::folder_of(path);
    const QString in_file_name = fileio::file_name_of(path);
    if (request.mode == SaveMode::Overwrite) {
        // The page is replaced only once its backup is safe. A listed page that does
        // not exist has nothing to back up.
        if (QFileInfo::exists(path)) {
            const fileio::WriteResult backup = fileio::copy_file(path, path + QStringLiteral(".bak"));
            if (!backup.ok)
                return QStringLiteral("No backup of \"%1\", page left unchanged: %2")
                    .arg(QDir::toNativeSeparators(path), backup.error);
        }
        page.out_path = path;
    } else {
        const QString subfolder = in_folder + QStringLiteral("SE");
        const fileio::WriteResult made = fileio::ensure_folder(subfolder);
        if (!made.ok)
            return made.error;
        page.out_path = subfolder + u'/' + in_file_name;
    }
    return write_protected_page(page.out_path, protectedPage.page, request.options.decode_inline,
                                decode_script, request.protector.decoder_file);
}

} // namespace

BatchReport run_batch(const BatchRequest& request, QString& template_body, QString& decode_script,
                      const BusyHook& busy, const std::function<void(const BatchPage&)>& pageDone)
{
    BatchReport report;
    for (const QString& path : request.paths) {
        BatchPage page;
        page.path = path;
        page.error = runPage(request, page, template_body, decode_script, busy);
        page.ok = page.error.isEmpty();
        if (pageDone)
            pageDone(page);
        report.pages.append(page);
    }
    return report;
}

} // namespace protect
