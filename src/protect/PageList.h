// SPDX-License-Identifier: MIT
#pragma once

#include "protect/PageTypes.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace protect {

struct PageInputs
{
    QStringList inputs;       // pages and folders as the user named them
    bool recursive = false;   // folders may be walked
    QString mirrorRoot;       // not empty: each page's output path under this folder is worked out
    bool mirrorFiles = false; // with a mirror root: the other files of walked folders are listed to copy
    bool copyLinks = false;   // with a mirror root: links that lead out of their site are copied as files
};

// The pages of a batch, found from what the user named.
struct PageList
{
    QStringList paths;
    QStringList out_paths; // with a mirror root: where each page goes
    // Per page: its path below the folder named that led to it ("docs/a.htm"); a page named by itself
    // counts from its own folder ("a.htm"). With a mirror root, out_paths are these below the root.
    QStringList relative_paths;
    QList<bool> found; // per page: found by walking a folder rather than named
    QStringList files; // with mirrorFiles: the other files of the walked folders, to be copied
    QStringList file_out_paths;
    QStringList file_relative_paths; // per file: its path below the folder named that led to it
    // With a mirror root: links of the walked folders kept as links, each at its out path holding the
    // relative way to its target's place in the output.
    QStringList links;
    QStringList link_out_paths;
    QStringList link_texts;
    // Pages and files reached through a link out of the site that --copy-links asked to follow; any
    // other link found standing at a path of the list is refused when it is read.
    QSet<QString> followed;
    QStringList skipped;  // what walking passed over, each naming the path and the reason
    QStringList warnings; // what walking left out that the user must hear of: links out of the site
    QStringList missing;  // named inputs that do not exist, each naming the path
    QStringList failed;   // folders that could not be listed and named files that are not pages
    QString usageError;   // the inputs cannot make a batch at all; nothing may be written
};

// Only .htm and .html files (any letter case) are pages.
bool is_page_name(const QString& name);

// A named page must be called .htm or .html; a named folder needs recursive, and then gives
// every .htm and .html page below it, in name order. Walking passes over folders named SE
// (this program's output), the mirror root, .bak files, this program's temporary files and
// links to folders (so no link can lead the walk in a circle or out of the site); a link to
// a page is a page at its own path. A folder that cannot be listed is a failure. A page
// named twice is taken once.
//
// With a mirror root, every folder named is a root: what lies below it goes to the same
// path below the mirror root, whatever the folder's spelling, and a page named by itself
// goes to the top. Two sources for one output, one source for two outputs (a folder named
// inside another named one), or an output over a source make a usage error naming both.
// A link to a file found by walking stays a link there when what it leads to lies in its root
// and goes into the output too (a link to a page leads to the page's protected copy); a link that
// leads out of its root, or to nothing, is left out with a warning naming it and its target, unless
// copyLinks copies what it leads to.
PageList collect_pages(const PageInputs& inputs);

// Where each page of the list is written in that mode: its out_path (Mirror), the folder SE beside it
// (Subfolder) or the page itself (Overwrite). What an earlier run left there may still be in place.
QStringList output_paths(const PageList& pages, SaveMode mode);

// The pages an earlier run may have left where this one writes: those of outputs that are files, then
// at most limit other pages (.htm, .html files) lying in the folders the outputs go into. A run that
// only adds pages to a site still finds the site's earlier pages there.
QStringList pages_where_written(const QStringList& outputs, qsizetype limit);

// Each page's path below the top of the run's output, as a reader's address goes on from a site's base:
// its relative path (Mirror, Overwrite), with SE before the file name (Subfolder).
QStringList output_relative_paths(const PageList& pages, SaveMode mode);

// The page paths of the window's list text: lines split at lineBreak, those of 7 characters or fewer
// skipped.
QStringList batch_paths(const QString& listText, const QString& lineBreak);

} // namespace protect
