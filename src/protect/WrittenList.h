// SPDX-License-Identifier: MIT
#pragma once

#include "fileio/AtomicWrite.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

// The list of what this program wrote in a mirror, kept at the mirror's top, so that a later run can tell
// its own files from the user's: the files an earlier run wrote that no longer come from the site (stale)
// are named, and removed when asked. The list is published with the mirror, so it holds no name: each path
// below the top only as SHA-256 under a random salt of the list, with what recognises the file as it was
// written (size, modification time and inode; a folder by its inode). A file replaced or touched since is
// no longer the program's and is never removed. A page's line also carries the format's keyed fingerprint of
// what it was made from, so that a re-run can leave it alone without opening it.
namespace protect {

enum class WrittenKind { Page, File, Link, Folder };

// What identifies a file as it was written: a later write, a replacement or a touch changes one of these.
using WrittenLook = fileio::FileStamp;

// A page's fingerprint (PageAction::fingerprint) with the look of the output file that holds exactly the
// page it gives: taken when the file was written, or when its bytes were compared.
struct PageMark
{
    QByteArray digest;
    WrittenLook look;
};

// The look of the regular file at path, never through a link; none for anything else.
std::optional<WrittenLook> written_look(const QString& path);

// What one run gives in a mirror, as paths below its top ('/' between parts).
struct RunOutputs
{
    // Everything the run's inputs give (written, left alone, or failed this time): never stale.
    QSet<QString> given;
    // What the run wrote or found already as it would write it: the list claims these.
    QList<std::pair<QString, WrittenKind>> made;
    // The folders there before the run: only folders made since are claimed.
    QSet<QString> foldersBefore;
    // Only pages were walked (--pages-only): files and links of earlier runs are not judged.
    bool pagesOnly = false;
    // The made pages' fingerprints, by path below the top: listed when the page still looks as marked.
    QHash<QString, PageMark> marks;
};

struct WrittenUpdate
{
    QStringList stale;    // full paths of files an earlier run wrote that the inputs no longer give
    QStringList deleted;  // with removeStale: those removed (not in stale)
    QStringList warnings; // each naming the file and the reason
    QStringList failures; // each naming the file and the system's reason
};

// The hidden name of the list at the mirror's top.
QString written_list_name(); // ".quillmoor.written"

// Every folder below the top (paths below it), links not followed.
QSet<QString> folders_below(const QString& root);

// Under a lock on the top folder, so that runs at once merge their lists: reads the list, walks the
// mirror, names the stale files (removing them and the then empty folders the program made, with
// removeStale), and writes the list again (atomically, never through a link; not at all when it would be
// the same).
// sync: the list is on disk before the call returns (--sync), else left to the system as the run's copies.
[[nodiscard]] WrittenUpdate update_written_list(const QString& root, const RunOutputs& run, bool removeStale,
                                                bool sync = false);

// The fingerprints a list at the top holds, read without its lock (it is only ever replaced whole). A list
// that is missing, damaged or of an earlier version holds none.
class WrittenMarks
{
public:
    // The mark of the page at relative (below the top), or null.
    const PageMark* find(const QString& relative) const;
    bool isEmpty() const { return m_marks.isEmpty(); }

private:
    friend WrittenMarks read_written_marks(const QString& root);
    QByteArray m_salt;
    QHash<QByteArray, PageMark> m_marks;
};

WrittenMarks read_written_marks(const QString& root);

// The path of a file below the top ("a/b.html"), or empty text when it does not lie below it.
QString path_below(const QString& root, const QString& path);

} // namespace protect
