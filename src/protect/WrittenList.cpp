// SPDX-License-Identifier: MIT
#include "protect/WrittenList.h"

#include "cipher/AesGcm.h"
#include "fileio/AtomicWrite.h"
#include "fileio/Descriptor.h"
#include "fileio/Folder.h"
#include "fileio/Names.h"
#include "fileio/Temporary.h"

#include <QCryptographicHash>
#include <QDir>
#include <QHash>
#include <QMap>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace protect {

namespace {

using fileio::shown;

const char* const kHeader = "quillmoor-written 2";
// Lines without fingerprints: read, and written again as the above.
const char* const kFirstHeader = "quillmoor-written 1";
constexpr int kSaltBytes = 16;
// A list longer than this is no list of ours.
constexpr qint64 kMaxListBytes = qint64(1) << 30;

// What a file looked like when it was listed, or looks like now.
struct Look
{
    WrittenKind kind = WrittenKind::File;
    qint64 size = 0;
    qint64 seconds = 0;
    qint64 nanoseconds = 0;
    quint64 inode = 0;
    // Listed with a page's fingerprint only, which it vouches for; no part of same().
    qint64 changeSeconds = 0;
    qint64 changeNanoseconds = 0;

    // A folder is known by its inode alone: its time changes with what it holds.
    bool same(const Look& other) const
    {
        if ((kind == WrittenKind::Folder) != (other.kind == WrittenKind::Folder) || inode != other.inode)
            return false;
        return kind == WrittenKind::Folder ||
               (size == other.size && seconds == other.seconds && nanoseconds == other.nanoseconds &&
                (kind == WrittenKind::Link) == (other.kind == WrittenKind::Link));
    }
};

struct Entry
{
    QByteArray hash;
    Look look;
    QByteArray fingerprint; // pages only; empty when none is known
};

WrittenLook fileLook(const Look& look)
{
    return {look.size,  look.seconds,       look.nanoseconds,
            look.inode, look.changeSeconds, look.changeNanoseconds};
}

char kindLetter(WrittenKind kind)
{
    switch (kind) {
    case WrittenKind::Page:
        return 'p';
    case WrittenKind::File:
        return 'f';
    case WrittenKind::Link:
        return 'l';
    case WrittenKind::Folder:
        return 'd';
    }
    return 'f';
}

bool kindOf(const QByteArray& letter, WrittenKind* kind)
{
    static const QList<std::pair<QByteArray, WrittenKind>> kinds{{"p", WrittenKind::Page},
                                                                 {"f", WrittenKind::File},
                                                                 {"l", WrittenKind::Link},
                                                                 {"d", WrittenKind::Folder}};
    for (const auto& [name, value] : kinds) {
        if (letter == name) {
            *kind = value;
            return true;
        }
    }
    return false;
}

struct List
{
    bool there = false; // a list was read
    QByteArray bytes;   // as read
    QByteArray salt;
    QHash<QByteArray, Entry> entries;
    QString problem; // why a list there could not be read
};

qint64 number(const QByteArray& text, bool* ok)
{
    const qint64 value = text.toLongLong(ok);
    *ok = *ok && value >= 0;
    return value;
}

// "seconds.nanoseconds", as a page's status change time is listed.
bool changeTimeOf(const QByteArray& text, Look* look)
{
    const QList<QByteArray> parts = text.split('.');
    bool ok = parts.size() == 2;
    if (ok)
        look->changeSeconds = number(parts.at(0), &ok);
    if (ok)
        look->changeNanoseconds = number(parts.at(1), &ok);
    return ok;
}

// The fields of one line, split at single spaces, as views into the list's bytes.
qsizetype splitFields(QByteArrayView line, QByteArrayView* fields, qsizetype most)
{
    qsizetype count = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype space = line.indexOf(' ', from);
        if (count == most)
            return most + 1; // more than a line of ours holds
        fields[count++] = line.sliced(from, (space < 0 ? line.size() : space) - from);
        if (space < 0)
            return count;
        from = space + 1;
    }
}

QByteArray fromBase64View(QByteArrayView text)
{
    return QByteArray::fromBase64(QByteArray::fromRawData(text.data(), text.size()));
}

qint64 numberView(QByteArrayView text, bool* ok)
{
    return number(QByteArray::fromRawData(text.data(), text.size()), ok);
}

List parseList(const QByteArray& bytes)
{
    List list;
    list.there = true;
    list.bytes = bytes;
    const auto damaged = [&list](qsizetype line) {
        list.problem = QStringLiteral("line %1 is not as this program writes it").arg(line + 1);
        list.entries.clear();
        list.salt.clear();
        return list;
    };
    // Lines as views: a list of a large site is read twice a run.
    const QByteArrayView all(bytes);
    QList<QByteArrayView> lines;
    lines.reserve(all.count('\n') + 1);
    for (qsizetype from = 0;;) {
        const qsizetype end = all.indexOf('\n', from);
        lines.append(all.sliced(from, (end < 0 ? all.size() : end) - from));
        if (end < 0)
            break;
        from = end + 1;
    }
    if (lines.size() < 3 || (lines.at(0) != kHeader && lines.at(0) != kFirstHeader) ||
        !lines.last().isEmpty())
        return damaged(0);
    const qsizetype fieldCount = lines.at(0) == kHeader ? 8 : 6;
    QByteArrayView saltLine[2];
    if (splitFields(lines.at(1), saltLine, 2) != 2 || saltLine[0] != "salt")
        return damaged(1);
    list.salt = fromBase64View(saltLine[1]);
    if (list.salt.size() != kSaltBytes)
        return damaged(1);
    list.entries.reserve(lines.size() - 3);
    QByteArrayView fields[8];
    for (qsizetype i = 2; i + 1 < lines.size(); ++i) {
        Entry entry;
        bool ok = splitFields(lines.at(i), fields, 8) == fieldCount &&
                  kindOf(fields[0].toByteArray(), &entry.look.kind);
        entry.hash = ok ? fromBase64View(fields[1]) : QByteArray();
        ok = ok && entry.hash.size() == 32;
        if (ok)
            entry.look.size = numberView(fields[2], &ok);
        if (ok)
            entry.look.seconds = numberView(fields[3], &ok);
        if (ok)
            entry.look.nanoseconds = numberView(fields[4], &ok);
        if (ok)
            entry.look.inode = quint64(numberView(fields[5], &ok));
        if (ok && fieldCount == 8 && fields[6] != "-") {
            entry.fingerprint = fromBase64View(fields[6]);
            ok = entry.fingerprint.size() == 32 && entry.look.kind == WrittenKind::Page &&
                 changeTimeOf(fields[7].toByteArray(), &entry.look);
        } else if (ok && fieldCount == 8) {
            ok = fields[7] == "-";
        }
        if (!ok)
            return damaged(i);
        list.entries.insert(entry.hash, entry);
    }
    return list;
}

void appendNumber(QByteArray& out, qint64 value)
{
    char digits[24];
    char* at = digits + sizeof digits;
    quint64 rest = quint64(value);
    do {
        *--at = char('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    out.append(at, digits + sizeof digits - at);
}

QByteArray listBytes(const QByteArray& salt, QList<Entry> entries)
{
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
    QByteArray bytes = QByteArray(kHeader) + "\nsalt " + salt.toBase64() + '\n';
    // One buffer for the whole list: a large site's list is made at the end of every run.
    bytes.reserve(bytes.size() + entries.size() * 180);
    for (const Entry& entry : entries) {
        bytes.append(kindLetter(entry.look.kind)).append(' ').append(entry.hash.toBase64()).append(' ');
        for (const qint64 value : {entry.look.size, entry.look.seconds, entry.look.nanoseconds}) {
            appendNumber(bytes, value);
            bytes.append(' ');
        }
        appendNumber(bytes, qint64(entry.look.inode));
        if (entry.fingerprint.isEmpty()) {
            bytes.append(" - -\n");
            continue;
        }
        bytes.append(' ').append(entry.fingerprint.toBase64()).append(' ');
        appendNumber(bytes, entry.look.changeSeconds);
        bytes.append('.');
        appendNumber(bytes, entry.look.changeNanoseconds);
        bytes.append('\n');
    }
    return bytes;
}

QString joined(const QString& folder, const QString& name)
{
    return folder.isEmpty() ? name : folder + u'/' + name;
}

QString inRoot(const QString& root, const QString& relative)
{
    return root.endsWith(u'/') ? root + relative : root + u'/' + relative;
}

List readList(const QString& path)
{
    const fileio::Descriptor file(
        ::open(fileio::native(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (file.get() < 0) {
        List none;
        if (errno != ENOENT)
            none.problem = QString::fromLocal8Bit(std::strerror(errno));
        none.there = errno != ENOENT;
        return none;
    }
    struct stat st
    {};
    if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxListBytes) {
        List none;
        none.there = true;
        none.problem = QStringLiteral("not a regular file of a sensible size");
        return none;
    }
    QByteArray bytes(qsizetype(st.st_size), Qt::Uninitialized);
    // A list that cannot be read is taken as damaged: a fresh one replaces it.
    bytes.truncate(std::max<qsizetype>(fileio::read_up_to(file.get(), bytes.data(), bytes.size()), 0));
    return parseList(bytes);
}

bool lookAt(int folder, const QByteArray& name, Look* look)
{
    struct stat st
    {};
    if (::fstatat(folder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    look->kind = S_ISDIR(st.st_mode)   ? WrittenKind::Folder
                 : S_ISLNK(st.st_mode) ? WrittenKind::Link
                                       : WrittenKind::File;
    look->size = qint64(st.st_size);
    look->seconds = qint64(st.st_mtim.tv_sec);
    look->nanoseconds = qint64(st.st_mtim.tv_nsec);
    look->inode = quint64(st.st_ino);
    look->changeSeconds = qint64(st.st_ctim.tv_sec);
    look->changeNanoseconds = qint64(st.st_ctim.tv_nsec);
    return S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode) || S_ISREG(st.st_mode);
}

// Every file, link and folder below the top, links not followed; the list itself and temporary files of
// live or interrupted runs left out.
void walk(const QString& root, const QString& relative, QMap<QString, Look>& found)
{
    const QString folder = relative.isEmpty() ? root : inRoot(root, relative);
    // The top may be a link the user named; below it nothing is followed.
    const fileio::Descriptor fd(
        ::open(fileio::native(folder).constData(),
               O_RDONLY | O_DIRECTORY | O_CLOEXEC | (relative.isEmpty() ? 0 : O_NOFOLLOW)));
    if (fd.get() < 0)
        return;
    const fileio::FolderListing listing = fileio::list_folder(folder);
    for (const fileio::FolderEntry& entry : listing.value()) {
        if ((relative.isEmpty() && entry.name == written_list_name()) || fileio::is_own_temporary(entry.name))
            continue;
        Look look;
        const QString path = joined(relative, entry.name);
        if (!lookAt(fd.get(), fileio::encode_name(entry.name), &look))
            continue;
        found.insert(path, look);
        if (look.kind == WrittenKind::Folder)
            walk(root, path, found);
    }
}

// The folder a path below the top lies in, opened part by part without following a link, so nothing is
// removed through a link put in place of a folder; -1 when that cannot be.
fileio::Descriptor openFolderOf(int top, const QString& relative)
{
    fileio::Descriptor at(::fcntl(top, F_DUPFD_CLOEXEC, 0));
    const QStringList parts = relative.split(u'/');
    for (qsizetype i = 0; i + 1 < parts.size() && at.get() >= 0; ++i)
        at = fileio::Descriptor(::openat(at.get(), fileio::encode_name(parts.at(i)).constData(),
                                         O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
    return at;
}

// Removes a file (or an empty folder) below the top when it still looks as it did; the failure, or
// empty text. gone says whether it is gone.
QString removeIfSame(int top, const QString& root, const QString& relative, const Look& look, bool* gone)
{
    *gone = false;
    const QString shownPath = shown(inRoot(root, relative));
    const fileio::Descriptor folder = openFolderOf(top, relative);
    if (folder.get() < 0)
        return QStringLiteral("Cannot remove \"%1\": %2")
            .arg(shownPath, QString::fromLocal8Bit(std::strerror(errno)));
    const QByteArray name = fileio::encode_name(relative.section(u'/', -1));
    Look now;
    if (!lookAt(folder.get(), name, &now) || !now.same(look))
        return {}; // changed since: no longer the program's
    const bool isFolder = look.kind == WrittenKind::Folder;
    if (::unlinkat(folder.get(), name.constData(), isFolder ? AT_REMOVEDIR : 0) == 0) {
        *gone = true;
        return {};
    }
    if (isFolder && (errno == ENOTEMPTY || errno == EEXIST))
        return {}; // something else is in it: kept
    return QStringLiteral("Cannot remove \"%1\": %2")
        .arg(shownPath, QString::fromLocal8Bit(std::strerror(errno)));
}

// Holds an exclusive lock on the top folder while the list is read, merged and written.
class TopLock
{
public:
    explicit TopLock(const QString& root)
        : m_fd(::open(fileio::native(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))
    {
        if (m_fd.get() < 0) {
            m_error = QString::fromLocal8Bit(std::strerror(errno));
            return;
        }
        while (::flock(m_fd.get(), LOCK_EX) != 0) {
            if (errno != EINTR) {
                m_error = QString::fromLocal8Bit(std::strerror(errno));
                return;
            }
        }
    }
    int fd() const { return m_fd.get(); }
    const QString& error() const { return m_error; }

private:
    fileio::Descriptor m_fd;
    QString m_error;
};

bool below(const QString& folder, const QString& path)
{
    return path.startsWith(folder) && path.size() > folder.size() && path.at(folder.size()) == u'/';
}

} // namespace

QString written_list_name()
{
    return QStringLiteral(".quillmoor.written");
}

QString path_below(const QString& root, const QString& path)
{
    const QString top = QDir::cleanPath(root);
    const QString prefix = top.endsWith(u'/') ? top : top + u'/';
    const QString clean = QDir::cleanPath(path);
    return clean.startsWith(prefix) && clean.size() > prefix.size() ? clean.mid(prefix.size()) : QString();
}

std::optional<WrittenLook> written_look(const QString& path)
{
    struct stat st
    {};
    if (::lstat(fileio::encode_name(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return fileio::file_stamp(st);
}

const PageMark* WrittenMarks::find(const QString& relative) const
{
    if (m_marks.isEmpty())
        return nullptr;
    const auto found = m_marks.constFind(
        QCryptographicHash::hash(m_salt + fileio::encode_name(relative), QCryptographicHash::Sha256));
    return found == m_marks.cend() ? nullptr : &*found;
}

WrittenMarks read_written_marks(const QString& root)
{
    WrittenMarks marks;
    const List list = readList(inRoot(root, written_list_name()));
    marks.m_salt = list.salt;
    for (const Entry& entry : list.entries)
        if (!entry.fingerprint.isEmpty())
            marks.m_marks.insert(entry.hash, PageMark{entry.fingerprint, fileLook(entry.look)});
    return marks;
}

QSet<QString> folders_below(const QString& root)
{
    QMap<QString, Look> found;
    walk(root, {}, found);
    QSet<QString> folders;
    for (auto it = found.cbegin(); it != found.cend(); ++it)
        if (it->kind == WrittenKind::Folder)
            folders.insert(it.key());
    return folders;
}

WrittenUpdate update_written_list(const QString& root, const RunOutputs& run, bool removeStale, bool sync)
{
    WrittenUpdate update;
    const QString listPath = inRoot(root, written_list_name());
    // A run that had nothing to write made no folder: nothing to list.
    if (run.made.isEmpty() && fileio::reached_kind(root) == fileio::PathKind::Missing)
        return update;
    const TopLock lock(root);
    if (!lock.error().isEmpty()) {
        update.failures << QStringLiteral("Cannot lock %1 to update its list of written files: %2")
                               .arg(shown(root), lock.error());
        return update;
    }
    List list = readList(listPath);
    if (!list.problem.isEmpty())
        update.warnings << QStringLiteral("\"%1\" cannot be read (%2): files written by earlier runs are not "
                                          "told apart this time, and a new list is written")
                               .arg(shown(listPath), list.problem);
    if (list.salt.isEmpty()) {
        const cipher::BytesResult salt = cipher::random_bytes(kSaltBytes);
        if (!salt.ok()) {
            update.failures << QStringLiteral("Cannot write \"%1\": %2").arg(shown(listPath), salt.error());
            return update;
        }
        list.salt = salt.value();
    }
    const auto hashOf = [&list](const QString& relative) {
        return QCryptographicHash::hash(list.salt + fileio::encode_name(relative),
                                        QCryptographicHash::Sha256);
    };

    QMap<QString, Look> found;
    walk(root, {}, found);

    QList<Entry> next;
    QSet<QString> claimed;
    QSet<QString> ourFolders;
    for (const auto& [relative, kind] : run.made) {
        const auto there = found.constFind(relative);
        if (there == found.cend() || claimed.contains(relative) || there->kind == WrittenKind::Folder)
            continue;
        claimed.insert(relative);
        Look look = *there;
        if (look.kind != WrittenKind::Link)
            look.kind = kind == WrittenKind::Page ? WrittenKind::Page : WrittenKind::File;
        // A fingerprint belongs to the file it was taken with: one replaced since (by the user, or by
        // another run at once) is listed without.
        QByteArray fingerprint;
        if (const auto mark = run.marks.constFind(relative);
            look.kind == WrittenKind::Page && mark != run.marks.cend() && mark->look == fileLook(look))
            fingerprint = mark->digest;
        next << Entry{hashOf(relative), look, fingerprint};
        // The folders above it that were not there before the run are the program's too.
        for (QString folder = relative.section(u'/', 0, -2); !folder.isEmpty();
             folder = folder.section(u'/', 0, -2)) {
            if (!run.foldersBefore.contains(folder) && found.value(folder).kind == WrittenKind::Folder)
                ourFolders.insert(folder);
            if (!folder.contains(u'/'))
                break;
        }
    }

    // What earlier runs listed and is still as they wrote it.
    QList<std::pair<QString, Look>> stale;
    for (auto it = found.cbegin(); it != found.cend(); ++it) {
        if (claimed.contains(it.key()))
            continue;
        const auto listed = list.entries.constFind(hashOf(it.key()));
        if (listed == list.entries.cend() || !listed->look.same(*it))
            continue;
        if (listed->look.kind == WrittenKind::Folder) {
            ourFolders.insert(it.key());
            continue;
        }
        next << *listed;
        if (!run.given.contains(it.key()) && !(run.pagesOnly && listed->look.kind != WrittenKind::Page))
            stale.append({it.key(), listed->look});
    }

    for (const auto& [relative, look] : stale) {
        if (!removeStale) {
            update.stale << inRoot(root, relative);
            continue;
        }
        bool gone = false;
        const QString failed = removeIfSame(lock.fd(), root, relative, look, &gone);
        if (!failed.isEmpty())
            update.failures << failed;
        if (!gone)
            continue;
        update.deleted << inRoot(root, relative);
        const QByteArray hash = hashOf(relative);
        next.erase(std::remove_if(next.begin(), next.end(), [&](const Entry& e) { return e.hash == hash; }),
                   next.end());
    }

    // The program's folders: listed, and with --delete removed once empty, unless the inputs still give
    // something below them (the deepest first, so a folder emptied by its subfolder's removal goes too).
    QStringList folders(ourFolders.cbegin(), ourFolders.cend());
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return a.count(u'/') > b.count(u'/'); });
    for (const QString& folder : folders) {
        const Look look = found.value(folder);
        const bool needed = std::any_of(run.given.cbegin(), run.given.cend(),
                                        [&](const QString& path) { return below(folder, path); });
        if (removeStale && !needed) {
            bool gone = false;
            const QString failed = removeIfSame(lock.fd(), root, folder, look, &gone);
            if (!failed.isEmpty())
                update.failures << failed;
            if (gone)
                continue;
        }
        next << Entry{hashOf(folder), look, {}};
    }

    if (next.isEmpty() && !list.there)
        return update;
    const QByteArray bytes = listBytes(list.salt, next);
    if (list.there && bytes == list.bytes)
        return update; // the same list: left alone, time and all
    fileio::ReplaceOptions options;
    options.followLink = false;
    options.sync = sync;
    const fileio::ReplaceResult written = fileio::replace_file(listPath, bytes, options);
    if (!written.ok())
        update.failures << written.error();
    return update;
}

} // namespace protect
