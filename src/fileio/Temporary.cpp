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
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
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
// Writing: the path is being copied in (not yet made). Creating: the name is being made by a
// thread that holds the handled signals back; a handler waits for it. Live: the name exists.
// Removing: a handler took it over; the slot stays so until the process ends.
enum SlotState : int { Free = 0, Writing, Creating, Live, Removing };
constexpr int kSlots = 256;
std::array<std::atomic<int>, kSlots> g_state{};
char g_paths[kSlots][PATH_MAX];
std::atomic<bool> g_removed{false};
// The handler's pass: 0 not begun, 1 running, 2 done. Only the first handler makes it.
std::atomic<int> g_pass{0};
std::atomic<bool> g_unnamed{true};

constexpr std::array<int, 3> kHandled = {SIGINT, SIGTERM, SIGHUP};

// The name this thread is making, and the signal mask to restore once it is made (or not).
struct Making
{
    int slot = -1;
    sigset_t saved{};
};
thread_local Making t_making;

sigset_t handledSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : kHandled)
        sigaddset(&set, signal);
    return set;
}

// Async-signal-safe short sleep.
void napMillisecond()
{
    timespec nap{0, 1000L * 1000};
    (void)::nanosleep(&nap, nullptr); // an interrupted nap only ends early
}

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

// Ends this thread's making of a name: the slot becomes state, the signals held back are let through.
void settleMaking(int state)
{
    if (t_making.slot < 0)
        return;
    g_state[size_t(t_making.slot)].store(state);
    t_making.slot = -1;
    (void)::pthread_sigmask(SIG_SETMASK, &t_making.saved, nullptr); // cannot fail with a valid set
}

} // namespace

TemporaryLock lock_temporary(int fd)
{
    TemporaryLock lock;
    // Its own descriptor: the lock lasts until the last descriptor of this open file is closed.
    Descriptor own(::fcntl(fd, F_DUPFD_CLOEXEC, 0));
    if (own.get() < 0)
        return lock;
    const int access = ::fcntl(own.get(), F_GETFL) & O_ACCMODE;
    struct flock request
    {};
    request.l_type = access == O_RDONLY ? F_RDLCK : F_WRLCK;
    request.l_whence = SEEK_SET;
    if (::fcntl(own.get(), F_OFD_SETLK, &request) == 0)
        lock.m_fd = std::move(own);
    else
        lock.m_busy = errno == EAGAIN || errno == EACCES;
    return lock;
}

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
    const qsizetype tail = kMark.size() + kRandomLength + kEnd.size();
    return name.startsWith(u'.') && name.size() > tail + 1 && name.endsWith(kEnd) &&
           QStringView(name).mid(name.size() - tail, kMark.size()) == kMark &&
           allLowerAlnum(QStringView(name).mid(name.size() - kRandomLength - kEnd.size(), kRandomLength));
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
        // A run writing it now holds its lock. Held until the name is gone, so that a writer that
        // made the name just now and locks it after this sees that it lost it.
        const TemporaryLock lock = lock_temporary(fd.get());
        struct stat named
        {};
        if (!lock.held() || ::fstatat(dirFd.get(), bytes.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
            named.st_dev != st.st_dev || named.st_ino != st.st_ino)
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
    sigset_t saved;
    const sigset_t handled = handledSet();
    (void)::pthread_sigmask(SIG_BLOCK, &handled, &saved); // cannot fail with a valid set
    for (int i = 0; i < kSlots; ++i) {
        int expected = Free;
        if (g_state[size_t(i)].compare_exchange_strong(expected, Writing)) {
            std::memcpy(g_paths[i], nativePath.constData(), size_t(nativePath.size()) + 1);
            t_making = {i, saved};
            // Either a handler's pass saw Creating and waits, or this thread sees it has begun.
            g_state[size_t(i)].store(Creating);
            if (g_removed.load()) {
                settleMaking(Free);
                waitForEnd();
            }
            return i;
        }
    }
    (void)::pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    return -1;
}

void forget_temporary(int slot)
{
    if (slot < 0 || slot >= kSlots)
        return;
    if (t_making.slot == slot) {
        settleMaking(Free); // never made
        return;
    }
    // A slot a handler took over keeps its path until the process ends.
    int state = g_state[size_t(slot)].load();
    while (state != Removing && !g_state[size_t(slot)].compare_exchange_weak(state, Free)) {
    }
}

void end_if_removed(const QByteArray& nativePath)
{
    settleMaking(Live);
    if (!g_removed.load())
        return;
    ::unlink(nativePath.constData());
    waitForEnd();
}

int create_registered(const QByteArray& nativePath, int& slot, const std::function<int()>& create)
{
    slot = register_temporary(nativePath);
    if (const int error = create()) {
        forget_temporary(slot);
        slot = -1;
        return error;
    }
    end_if_removed(nativePath);
    return 0;
}

void remove_live_temporaries()
{
    int expected = 0;
    if (!g_pass.compare_exchange_strong(expected, 1)) {
        // Another thread's handler makes the pass: the process ends once it is done.
        while (g_pass.load() != 2)
            napMillisecond();
        return;
    }
    g_removed.store(true);
    for (int i = 0; i < kSlots; ++i) {
        // A name being made is waited for (a few seconds at most: a hung file system ends the wait).
        for (int waited = 0; waited < 5000 && g_state[size_t(i)].load() == Creating; ++waited)
            napMillisecond();
        int live = Live;
        if (g_state[size_t(i)].compare_exchange_strong(live, Removing))
            ::unlink(g_paths[i]);
    }
    g_pass.store(2);
}

bool temporaries_removed()
{
    return g_removed.load();
}

void remove_temporaries_on_signals()
{
    struct sigaction action
    {};
    action.sa_handler = endOnSignal;
    // One handler at a time on a thread: a second signal waits for the first one's pass.
    action.sa_mask = handledSet();
    for (const int signal : kHandled) {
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
