// SPDX-License-Identifier: MIT
#include "fileio/Temporary.h"

#include "fileio/Descriptor.h"
#include "fileio/Names.h"
#include "fileio/Paths.h"

#include <QRandomGenerator>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileio {

namespace {

const QLatin1String kMark(".quillmoor-");
const QLatin1String kEnd(".tmp");
constexpr int kRandomLength = 12;
// A name may take at most 255 bytes: the target's name is cut short in a long temporary name.
constexpr qsizetype kNameBytes = 200;

bool isLowerAlnum(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z');
}

bool allLowerAlnum(QStringView text)
{
    for (const QChar c : text) {
        if (!isLowerAlnum(c))
            return false;
    }
    return !text.isEmpty();
}

// Slots of live temporary paths that a signal handler reads without a lock or an allocation.
enum SlotState : int { Free = 0, Writing = 1, Live = 2 };
constexpr int kSlots = 256;
std::array<std::atomic<int>, kSlots> g_state{};
char g_paths[kSlots][PATH_MAX];
std::atomic<bool> g_removed{false};
std::atomic<bool> g_unnamed{true};

extern "C" void endOnSignal(int signal)
{
    remove_live_temporaries();
    // A handler has no one to report a failure to.
    (void)::signal(signal, SIG_DFL);
    (void)::raise(signal);
}

[[noreturn]] void waitForEnd()
{
    for (;;)
        ::pause();
}

} // namespace

QString temporary_name(const QString& target)
{
    QByteArray name = encode_name(file_name_of(target));
    if (name.size() > kNameBytes)
        name.truncate(kNameBytes);
    QString random = QString::number(QRandomGenerator::global()->generate64(), 36);
    random = random.rightJustified(kRandomLength, u'0').right(kRandomLength);
    return folder_of(target) + u'.' + decode_name(name) + kMark + random + kEnd;
}

bool is_own_temporary(const QString& name)
{
    if (!name.startsWith(u'.'))
        return false;
    const qsizetype tail = kMark.size() + kRandomLength + kEnd.size();
    if (name.size() > tail + 1 && name.endsWith(kEnd) &&
        QStringView(name).mid(name.size() - tail, kMark.size()) == kMark &&
        allLowerAlnum(QStringView(name).mid(name.size() - kRandomLength - kEnd.size(), kRandomLength)))
        return true;

    // Earlier versions: "." + the target's name + ".qm" + a random 64-bit number in base 36.
    const qsizetype mark = name.lastIndexOf(QLatin1String(".qm"));
    if (mark <= 1)
        return false;
    const QStringView random = QStringView(name).mid(mark + 3);
    if (random.size() < 10 || random.size() > 13 || !allLowerAlnum(random))
        return false;
    const QStringView target = QStringView(name).mid(1, mark - 1);
    for (const QLatin1String end :
         {QLatin1String(".htm"), QLatin1String(".html"), QLatin1String(".bak"), QLatin1String(".js")}) {
        if (target.endsWith(end, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

LeftoverResult remove_own_leftovers(const QString& folder)
{
    LeftoverResult result;
    const QString at = folder.isEmpty() ? QStringLiteral(".") : folder;
    Descriptor dirFd(::open(native(at).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.get() < 0)
        return result; // a folder not made yet holds nothing
    DIR* dir = ::fdopendir(::dup(dirFd.get()));
    if (!dir)
        return result;
    QStringList names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = decode_name(QByteArray(entry->d_name));
        if (is_own_temporary(name))
            names << name;
    }
    ::closedir(dir);

    for (const QString& name : names) {
        const QByteArray bytes = encode_name(name);
        Descriptor fd(
            ::openat(dirFd.get(), bytes.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat st
        {};
        if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        // A run writing it now holds a lock on it.
        struct flock lock
        {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (::fcntl(fd.get(), F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK)
            continue;
        if (::unlinkat(dirFd.get(), bytes.constData(), 0) == 0) {
            ++result.removed;
        } else if (errno != ENOENT && result.error.isEmpty()) {
            result.error =
                QStringLiteral("Cannot remove \"%1\": %2")
                    .arg(shown(at.endsWith(u'/') ? at + name : at + u'/' + name), qt_error_string(errno));
        }
    }
    return result;
}

QString leftovers_note(const QString& folder, const LeftoverResult& result)
{
    const QString where = shown(folder.isEmpty() ? QStringLiteral(".") : folder);
    QString note;
    if (result.removed == 1)
        note = QStringLiteral("removed a temporary file that an interrupted run left in \"%1\"").arg(where);
    else if (result.removed > 1)
        note = QStringLiteral("removed %1 temporary files that an interrupted run left in \"%2\"")
                   .arg(QString::number(result.removed), where);
    if (!result.error.isEmpty())
        note = note.isEmpty() ? result.error : note + QStringLiteral("; ") + result.error;
    return note;
}

int register_temporary(const QByteArray& nativePath)
{
    if (nativePath.size() >= PATH_MAX)
        return -1;
    for (int i = 0; i < kSlots; ++i) {
        int expected = Free;
        if (g_state[size_t(i)].compare_exchange_strong(expected, Writing)) {
            std::memcpy(g_paths[i], nativePath.constData(), size_t(nativePath.size()) + 1);
            g_state[size_t(i)].store(Live);
            return i;
        }
    }
    return -1;
}

void forget_temporary(int slot)
{
    if (slot >= 0 && slot < kSlots)
        g_state[size_t(slot)].store(Free);
}

void remove_live_temporaries()
{
    g_removed.store(true);
    for (int i = 0; i < kSlots; ++i) {
        if (g_state[size_t(i)].load() == Live)
            ::unlink(g_paths[i]);
    }
}

bool temporaries_removed()
{
    return g_removed.load();
}

void end_if_removed(const QByteArray& nativePath)
{
    if (!g_removed.load())
        return;
    ::unlink(nativePath.constData());
    waitForEnd();
}

void remove_temporaries_on_signals()
{
    struct sigaction action
    {};
    action.sa_handler = endOnSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction before
        {};
        if (::sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        ::sigaction(signal, &action, nullptr);
    }
}

void set_unnamed_temporaries(bool allowed)
{
    g_unnamed.store(allowed);
}

bool unnamed_temporaries()
{
    return g_unnamed.load();
}

} // namespace fileio
