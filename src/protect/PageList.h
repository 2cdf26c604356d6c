#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace protect {

struct PageInputs
{
    QStringList inputs;     // pages and folders as the user named them
    bool recursive = false; // folders may be walked
    QString mirrorRoot;     // not empty: each page's output path under this folder is worked out
};

// The pages of a batch, found from what the user named.
struct PageList
{
    QStringList paths;
    QStringList out_paths; // with a mirror root: where each page goes
    QList<bool> found;     // per page: found by walking a folder rather than named
    QStringList skipped;   // what walking passed over, each naming the path and the reason
    QStringList missing;   // named inputs that do not exist, each naming the path
    QString usageError;    // the inputs cannot make a batch at all; nothing may be written
};

// A named page is taken whatever its name; a named folder needs recursive, and then gives
// every .htm and .html page below it, in name order. Walking passes over folders named SE
// (this program's output), the mirror root, .bak files and links to folders (so no link can
// lead the walk in a circle or out of the site). A page named twice is taken once. With a
// mirror root, two pages that would go to one output, or an output over a source page, make
// a usage error.
PageList collect_pages(const PageInputs& inputs);

} // namespace protect
