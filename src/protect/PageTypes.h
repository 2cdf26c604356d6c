// SPDX-License-Identifier: MIT
#pragma once

#include "protect/Spans.h"

#include <QByteArray>
#include <QString>

#include <functional>

// The words every room of protect/ shares: what a page is protected with, what comes back, where it goes.
namespace protect {

struct PageOptions
{
    bool use_js_prompt = true;
    bool decode_inline = false;
    bool pass_once = false;
};

// Asked before each page or file a run starts: true once the run is to stop (the window's Cancel). What was
// started is finished whole; what was not is left as it was.
using StopCheck = std::function<bool()>;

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
    // The output already there is exactly this page (PagePlace::existing): nothing to write, bytes empty.
    bool unchanged = false;
};

// The bytes a protected page's file holds: its own bytes, or its text as write_text_file writes it.
QByteArray page_file_bytes(const ProtectResult& result);
// The protected page as text: its text, or its bytes read back without the CR LF its file ends in.
QString page_text(const ProtectResult& result);

// What a page's reader should know when its scripts or links stayed, naming the page; empty when none did.
QString spans_left_warning(const QString& path, const SpansLeft& left);

// Why one page failed. Every text shown names the page: a reason that names it already is shown as it
// is, any other after the page's name.
struct PageError
{
    QString path;
    QString reason;
    bool reasonNamesPage = false;

    // A reason about something else (a copy, a folder, a decoder file) or about nothing in particular.
    static PageError about(const QString& path, const QString& reason) { return {path, reason, false}; }
    // A reason that already names the page, such as "Cannot read "<page>": ...".
    static PageError naming(const QString& path, const QString& reason) { return {path, reason, true}; }

    bool failed() const { return !reason.isEmpty(); }
    // The text the window and the command line show.
    QString text() const;
};

} // namespace protect
