// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringList>

namespace protect {

// Which files of a sealed mirror stay readable as they are (--public): a glob matches a file when it
// matches the file's path below its site's top, its bare name, or a folder the file lies in (so
// "assets/public" and "assets/public/*" both cover everything below assets/public). In a glob, '*' stands
// for any run of characters but '/', '**' for any run including '/', '?' for one character but '/', and
// "[abc]", "[a-z]", "[!abc]" for one of a set; a '[' without its ']' is itself. Letter case counts, as it
// does in the names of the files a server serves. A leading "/" or "./" anchors nothing more: paths are
// matched from the top.
class PublicFiles
{
public:
    explicit PublicFiles(const QStringList& globs = {});

    // Why a glob cannot be used, naming it; empty when every glob can.
    static QString check(const QStringList& globs);

    // pathBelowTop: '/' between its parts, no leading '/'.
    bool matches(const QString& pathBelowTop) const;

private:
    QStringList m_globs;
};

// True when one glob matches the whole of text (no folder or name rule: the glob against text alone).
bool glob_matches(QStringView glob, QStringView text);

} // namespace protect
