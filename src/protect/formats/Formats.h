// SPDX-License-Identifier: MIT
#pragma once

#include "base/Result.h"
#include "protect/formats/PageFormat.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// The one list of page formats: a new format is added to it here, in Formats.cpp.
namespace protect {

// The format made for a run, or why it could not be made.
using MadeFormat = base::Result<std::shared_ptr<const PageFormat>>;

// What a format is called and what sets it apart: the options it takes beyond a page's own, how many
// passwords, its decoder file, its page limit, how it is made and how its pages are recognised. Whatever
// names formats (the command line's checks and help, the shell completion, the manual) is made from this or
// checked against it.
struct FormatInfo
{
    QString name = {};
    QString summary = {};            // what --help says of it, one sentence
    bool takesPrompt = true;         // pages that ask with a prompt box (use_js_prompt)
    bool takesKdfIterations = false; // FormatChoice::kdf_iterations
    int defaultKdfIterations = 0;
    int minKdfIterations = 0;
    int maxKdfIterations = 0;
    // Links and scripts left as they are, so a protected site can be walked from page to page.
    bool keepsPagesWhole = false;
    // The command-line options (long names without dashes) that shape this format's pages and no other's:
    // refused with another format, and with --decrypt, which shapes no page.
    QStringList options = {};
    int maxPasswords = 1;     // every one of them opens every page of a run
    bool usesSalt = false;    // a run keeps the salt of pages of its output that its passwords open
    bool shareLinks = false;  // a link whose fragment opens a page without asking (share_fragment)
    QString decoderFile = {}; // the external decoder file's name
    // What the decoder defines (globals, element names) that the pages call: a kept decoder file that
    // lacks one of them cannot open the pages beside it.
    QStringList decoderNames = {};
    qint64 maxPageBytes = 0; // a larger page file is refused before any work
    MadeFormat (*make)(const FormatChoice& choice, const RunSettings& settings, PageTemplate templ) = nullptr;
    bool (*recognises)(const QString& text) = nullptr;
    // A page it recognises back to its reader's text (PageFormat::open, without a run's key).
    OpenedPage (*open)(const QString& text, const KekCache& passwords) = nullptr;
};

// Every format, the default first.
const QList<FormatInfo>& page_formats();
// The format of that name; none when there is no such format.
const FormatInfo* find_format(const QString& name);
// The formats that take the command-line option of that name (without dashes); none for an option every
// format takes.
QList<const FormatInfo*> formats_taking(const QString& option);
// The options of every format's own, each once, in the list's order.
QStringList format_options();

// The format a run chose, made for it. The template is read here, once: every page of the run sees the
// template as it was on disk at the run's start (a template that cannot be read fails each page with the
// reason, as a page of its own would). The AES-GCM key is derived here, once, too.
[[nodiscard]] MadeFormat make_format(const FormatChoice& choice, const RunSettings& settings);
// The same with the template the caller read for the run (read_template).
[[nodiscard]] MadeFormat make_format(const FormatChoice& choice, const RunSettings& settings,
                                     PageTemplate templ);

// True for a page this program made, in any page format, also after an editor or an upload added
// white space or a byte-order mark in front or changed the letter case of its tags.
bool is_protected_page(const QString& text);

} // namespace protect
