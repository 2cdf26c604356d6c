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

// strong_encrypt then build_page. A source handed over with std::move is let go early.
[[nodiscard]] ProtectResult protect_page(QString source, const QString& password, const PageOptions& options,
                                         const QString& enc_script, QString& template_body,
                                         QString& decode_script, const QString& templatePath = {},
                                         const BusyHook& busy = {});

// Writes a protected page and, when it refers to se.js, se.js beside it unless one is there.
[[nodiscard]] QString write_protected_page(const QString& outPath, const QString& page, bool decode_inline,
                                           const QString& decode_script);

// True for a page this program made (its head starts with the decoder and carries the ciphertext).
bool is_protected_page(const QString& text);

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
