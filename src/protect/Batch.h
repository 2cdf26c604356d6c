#pragma once

#include "protect/Driver.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace protect {

struct PageOptions
{
    bool use_js_prompt = true;
    bool decode_inline = false;
    bool pass_once = false;
};

enum class SaveMode { Subfolder, Overwrite };

// One protected page in memory.
struct ProtectResult
{
    bool ok = false;
    QString page;
    QString error;
};

// strong_encrypt then build_page.
[[nodiscard]] ProtectResult protect_page(const QString& source, const QString& password,
                                         const PageOptions& options, const QString& enc_script,
                                         QString& template_body, QString& decode_script,
                                         const QString& templatePath = {}, const BusyHook& busy = {});

// Writes a protected page and, when it refers to its decoder file (se.js unless told), the decoder file
// beside it unless one is there.
[[nodiscard]] QString write_protected_page(const QString& outPath, const QString& page, bool decode_inline,
                                           const QString& decode_script,
                                           const QString& decoder_file = QStringLiteral("se.js"));

// True for a page this program made, in either page format.
bool is_protected_page(const QString& text);

// A run's own way from page text to protected page (another page format); empty: protect_page.
struct PageProtector
{
    // May be called from several threads at once. template_body and decode_script as protect_page.
    std::function<ProtectResult(const QString& source, QString& template_body, QString& decode_script)>
        protect;
    QString decoder_file = QStringLiteral("se.js"); // written beside pages that load it, never replaced
};

// The page paths of a list text: lines split at lineBreak, those of 7 characters or fewer skipped.
QStringList batch_paths(const QString& listText, const QString& lineBreak);

struct BatchPage
{
    QString path;
    QString out_path;
    bool ok = false;
    QString error; // names the page and the reason
};

struct BatchRequest
{
    QStringList paths;
    QString password;
    PageOptions options;
    SaveMode mode = SaveMode::Subfolder;
    QString enc_script;
    QString templatePath; // empty: the default template
    PageProtector protector;
};

struct BatchReport
{
    QList<BatchPage> pages;
    int failures() const;
};

// Protects and writes every page; a failing page is reported and the others still done.
// In Overwrite mode a page whose backup, read or protection failed is left untouched.
// A listed page that does not exist is protected as empty text (with nothing to back up).
BatchReport run_batch(const BatchRequest& request, QString& template_body, QString& decode_script,
                      const BusyHook& busy = {}, const std::function<void(const BatchPage&)>& pageDone = {});

} // namespace protect
