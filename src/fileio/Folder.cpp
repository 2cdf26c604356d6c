// SPDX-License-Identifier: MIT
#include "fileio/Folder.h"

#include "fileio/Descriptor.h"
#include "fileio/Names.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileio {

namespace {

// Devices, sockets and pipes are Other; callers pass only modes with links already followed.
FolderEntry::Kind kindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return FolderEntry::Kind::File;
    if (S_ISDIR(mode))
        return FolderEntry::Kind::Folder;
    return FolderEntry::Kind::Other;
}

// Names are bytes; this is the one place a listed name becomes text.
QString decodedName(const char* name)
{
    return decode_name(QByteArray(name));
}

} // namespace

FolderListing list_folder(const QString& folder)
{
    QList<FolderEntry> entries;
    // An empty folder means the current one, though messages still show the name as given.
    const QString at = folder.isEmpty() ? QStringLiteral(".") : folder;
    const int fd = ::open(native(at).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // fdopendir takes over fd on success, so closedir later closes it; on failure fd is still open
    // and is closed below.
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        // errno is saved first because close may change it.
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        return base::failure(
            QStringLiteral("Cannot list the folder \"%1\": %2").arg(shown(folder), qt_error_string(error)));
    }
    for (;;) {
        // readdir returns null both at the end and on error; only a cleared errno tells them
        // apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (!entry) {
            if (errno != 0) {
                // Built before closedir, which may overwrite errno.
                const QString message = QStringLiteral("Cannot list the folder \"%1\": %2")
                                            .arg(shown(folder), qt_error_string(errno));
                ::closedir(dir);
                return base::failure(message);
            }
            break;
        }
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0)
            continue;
        FolderEntry item;
        item.name = decodedName(entry->d_name);
        // The listing's own type where the file system gives it (one call less per name);
        // otherwise looked up relative to the open folder, so no path grows past what the system can open.
        if (entry->d_type == DT_REG || entry->d_type == DT_DIR) {
            item.kind = entry->d_type == DT_REG ? FolderEntry::Kind::File : FolderEntry::Kind::Folder;
            entries.append(item);
            continue;
        }
        struct stat st
        {};
        // The name itself is examined first, so a link is recognized rather than silently
        // followed.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            item.kind = FolderEntry::Kind::Missing; // gone since the listing
        } else if (S_ISLNK(st.st_mode)) {
            item.link = true;
            struct stat reached
            {};
            // Followed for the kind; a link to nothing stays marked as a link with kind Missing.
            item.kind = ::fstatat(::dirfd(dir), entry->d_name, &reached, 0) == 0 ? kindOf(reached.st_mode)
                                                                                 : FolderEntry::Kind::Missing;
        } else {
            item.kind = kindOf(st.st_mode);
        }
        entries.append(item);
    }
    ::closedir(dir);
    // QString comparison orders by UTF-16 code units, not by the user's locale.
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.name < b.name; });
    return entries;
}

base::Status make_folders(const QString& folder)
{
    if (folder.isEmpty())
        return {};
    struct stat st
    {};
    // stat follows links, so a link to a folder counts as present.
    if (::stat(native(folder).constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return {};
        return base::failure(
            QStringLiteral("Cannot create the folder \"%1\": a file of that name exists").arg(shown(folder)));
    }
    // cleanPath drops a trailing slash, so 'a/b/' yields parent 'a'; slash 0 (a name under the
    // root) or no slash ends the recursion.
    const QString cleaned = QDir::cleanPath(folder);
    const qsizetype slash = cleaned.lastIndexOf(u'/');
    if (slash > 0) {
        base::Status above = make_folders(cleaned.left(slash));
        if (!above.ok())
            return above;
    }
    // EEXIST is tolerated, so a folder made between the stat and mkdir is no failure; the mode is
    // reduced by the umask.
    if (::mkdir(native(cleaned).constData(), 0777) != 0 && errno != EEXIST)
        return base::failure(
            QStringLiteral("Cannot create the folder \"%1\": %2").arg(shown(folder), qt_error_string(errno)));
    return {};
}

QString real_path(const QString& path)
{
    char resolved[PATH_MAX];
    if (!::realpath(native(path).constData(), resolved))
        return {};
    return decode_name(QByteArray(resolved));
}

QString link_text(const QString& path)
{
    // readlink writes no terminating zero, so the array is cut to the n bytes it returned.
    QByteArray text(PATH_MAX, Qt::Uninitialized);
    const ssize_t n = ::readlink(native(path).constData(), text.data(), size_t(text.size()));
    if (n <= 0)
        return {};
    text.truncate(n);
    return decode_name(text);
}

} // namespace fileio
