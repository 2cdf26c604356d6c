// SPDX-License-Identifier: MIT
#pragma once

#include "protect/formats/PageFormat.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

// The one list of page formats: a new format is added to it here, in Formats.cpp.
namespace protect {

struct MadeFormat
{
    std::shared_ptr<const PageFormat> format; // empty on failure
    QString error;
};

// What a format is called, which options it takes beyond a page's own, how it is made and how its pages
// are recognised.
struct FormatInfo
{
    QString name;
    bool takesPrompt = true;         // pages that ask with a prompt box (use_js_prompt)
    bool takesKdfIterations = false; // FormatChoice::kdf_iterations
    int defaultKdfIterations = 0;
    int minKdfIterations = 0;
    int maxKdfIterations = 0;
    // Links and scripts left as they are, so a protected site can be walked from page to page.
    bool keepsPagesWhole = false;
    MadeFormat (*make)(const FormatChoice& choice, const RunSettings& settings, PageTemplate templ) = nullptr;
    bool (*recognises)(const QString& text) = nullptr;
    // A page it recognises back to its reader's text (PageFormat::open, without a run's key).
    OpenedPage (*open)(const QString& text, const KekCache& passwords) = nullptr;
};

// Every format, the default first.
const QList<FormatInfo>& page_formats();
// The format of that name; none when there is no such format.
const FormatInfo* find_format(const QString& name);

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
