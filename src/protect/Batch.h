// SPDX-License-Identifier: MIT
#pragma once

#include "protect/Driver.h"
#include "protect/PageLimit.h"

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

// Subfolder: into "SE" beside each page. Overwrite: over the page, after a ".bak" copy of
// the bytes read. Mirror: to the out path the caller gives for each page.
enum class SaveMode { Subfolder, Overwrite, Mirror };

// One protected page in memory.
struct ProtectResult
{
    bool ok = false;
    QString page;
    QString error;
    SpansLeft spansLeft; // scripts or links the cleaning step had to leave in place
    // A format that builds the file's bytes itself leaves them here, and page empty: a large page then
    // never exists as text next to its bytes.
    QByteArray bytes = {};
};

// The bytes a protected page's file holds: its own bytes, or its text as write_text_file writes it.
QByteArray page_file_bytes(const ProtectResult& result);

// What a page's reader should know when its scripts or links stayed, naming the page; empty when none did.
QString spans_left_warning(const QString& path, const SpansLeft& left);

// strong_encrypt then build_page. A source handed over with std::move is let go early.
[[nodiscard]] ProtectResult protect_page(QString source, const QString& password, const PageOptions& options,
                                         const QString& enc_script, QString& template_body,
                                         QString& decode_script, const QString& templatePath = {},
                                         const BusyHook& busy = {});

// Writes a protected page and, when it refers to its decoder file (se.js unless told), the decoder file
// beside it unless one is there; warnings, when given, learns when the one there cannot open the page.
[[nodiscard]] QString write_protected_page(const QString& outPath, const QString& page, bool decode_inline,
                                           const QString& decode_script,
                                           const QString& decoder_file = QStringLiteral("se.js"),
                                           QStringList* warnings = nullptr);
// The same for a page's file bytes (page_file_bytes).
[[nodiscard]] QString write_protected_page_bytes(const QString& outPath, const QByteArray& bytes,
                                                 bool decode_inline, const QString& decode_script,
                                                 const QString& decoder_file = QStringLiteral("se.js"),
                                                 QStringList* warnings = nullptr);

// Saves a protected page over its own source, as Backup & Overwrite does: the source is locked
// against other runs and must be an ordinary file, not a link, and not itself a protected page
// (whose backup would then lose the original); its bytes go to the .bak first. A source whose text
// is no longer readText, the text the page was made from, is left alone. Returns the failure,
// naming the page, or empty text; warnings as write_protected_page's.
[[nodiscard]] QString save_over_source(const QString& path, const QString& readText, const QString& page,
                                       bool decode_inline, const QString& decode_script,
                                       QStringList* warnings = nullptr);

// True for a page this program made, in either page format, also after an editor or an upload added
// white space or a byte-order mark in front or changed the letter case of its tags.
bool is_protected_page(const QString& text);

// A run's own way from page text to protected page (another page format); empty: protect_page.
struct PageProtector
{
    // May be called from several threads at once. template_body and decode_script as protect_page. A
    // source handed over with std::move is let go early.
    std::function<ProtectResult(QString source, QString& template_body, QString& decode_script)> protect;
    QString decoder_file = QStringLiteral("se.js"); // written beside pages that load it, never replaced
    qint64 max_page_bytes = kMaxPageBytes;          // a larger page file is refused before any work
};

// The page paths of a list text: lines split at lineBreak, those of 7 characters or fewer skipped.
QStringList batch_paths(const QString& listText, const QString& lineBreak);

struct BatchPage
{
    QString path;
    QString out_path;
    bool ok = false;
    bool skipped = false; // ok, but nothing written: note says why
    QString error;        // names the page and the reason
    QString note;
    QStringList warnings; // written, but not quite as asked: each names the page
};

struct BatchRequest
{
    QStringList paths;
    QStringList out_paths; // Mirror: where each page of paths goes
    QString mirror_root;   // Mirror: the folder no page may be written outside of
    QString password;
    PageOptions options;
    SaveMode mode = SaveMode::Subfolder;
    QString enc_script;
    QString templatePath; // empty: the default template
    PageProtector protector;
    // Per page (none: all false): a page this program made is skipped instead of reported
    // as a failure, as for pages found by walking a folder, which holds them beside their sources.
    QList<bool> skip_protected;
    int jobs = 0; // worker threads; 0: one per core

    // Called on a worker as a page reaches each stage; tests change the disk under a running batch with it.
    enum class Stage { BeforeRead, BeforeWrite };
    std::function<void(const QString& path, Stage stage)> stageHook;
};

struct BatchReport
{
    QList<BatchPage> pages;
    int failures() const;
    int skipped() const;
    int written() const;
};

// Protects and writes every page, on several worker threads; a failing page is reported and
// the others still done. pageDone is called on the calling thread, in the order of the
// request, as each page is finished. In Overwrite mode a page is only replaced after its
// backup is on disk, and a page that changed, is held by another run, is a link, or whose
// read, protection, backup or se.js failed is left as it was. Copies that replace no
// original are flushed to disk once, at the end.
BatchReport run_batch(const BatchRequest& request, QString& template_body, QString& decode_script,
                      const BusyHook& busy = {}, const std::function<void(const BatchPage&)>& pageDone = {});

} // namespace protect
