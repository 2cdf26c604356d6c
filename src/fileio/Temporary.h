// SPDX-License-Identifier: MIT
#pragma once

#include "fileio/Descriptor.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace fileio {

// Temporary files of this program: a new file is written under a name of its own beside its
// target and then takes the target's name. Where the file system allows, the file has no name
// until it is complete (O_TMPFILE); otherwise, and for the moment between a link and a rename,
// it has a hidden name that only this program gives:
//     .<target's name>.quillmoor-<12 letters or digits>.tmp
// Such a name may hold a page's original text, so none may outlive the run: each name is
// registered before it is made, where a signal handler can remove it, and a later run removes
// the ones a killed run left behind. A temporary file is locked (lock_temporary) from its making
// until it has its final name, so that another run's sweep leaves it alone.

// A hidden name beside the target, unlikely to be taken.
QString temporary_name(const QString& target);

// True only for a name this version gives its temporary files: a user's file that merely looks
// like one (".index.html.qmbackup2024") is never taken for one. Copies of a folder (a mirror) and
// the sweep pass over such names.
bool is_own_temporary(const QString& name);

// The one lock of temporary files, taken by their writers and by the sweep alike (on Linux a
// flock() lock and a record lock do not see each other, so there must be only one kind). It lives
// on a descriptor of its own, so the writer may close the file (close can be the first to report
// a failed write) and still hold the lock until the rename. A writer locks a descriptor open for
// writing, the sweep one open for reading; each fails while the other holds the file.
class TemporaryLock;
// Locks the file of fd without waiting. Neither held nor busy: the file system has no such locks.
[[nodiscard]] TemporaryLock lock_temporary(int fd);

class TemporaryLock
{
public:
    TemporaryLock() = default;
    // The lock is held: nobody else's is.
    bool held() const { return m_fd.get() >= 0; }
    // Another process (or another descriptor of this one) holds the file.
    bool busy() const { return m_busy; }

private:
    friend TemporaryLock lock_temporary(int fd);
    Descriptor m_fd;
    bool m_busy = false;
};

struct LeftoverResult
{
    int removed = 0;
    QString error; // names the folder or file and the system's reason; empty when all went well
};

// Removes the temporary files an interrupted run left in a folder (not the ones a live run is
// writing now: those are locked).
[[nodiscard]] LeftoverResult remove_own_leftovers(const QString& folder);

// The text that says so, naming the folder; empty when nothing was removed.
QString leftovers_note(const QString& folder, const LeftoverResult& result);

// Makes a temporary name exist so that a signal's handler either sees it or it does not exist yet:
// registers nativePath, then runs create (which makes exactly that name, by open with O_CREAT |
// O_EXCL or by a link, and gives 0 or the errno) with the handled signals held back on this
// thread; a handler running on another thread waits for the step. Gives 0 and the slot to forget
// once the name is the target's or gone (-1: no free slot, the name is then only found by a later
// run), or the errno with nothing registered. A process that is ending waits for its end instead.
[[nodiscard]] int create_registered(const QByteArray& nativePath, int& slot,
                                    const std::function<int()>& create);

// The same in steps, for code that makes the name itself: register_temporary before the name is
// made, then on the same thread end_if_removed once it is made, or forget_temporary if it was not;
// the handled signals wait in between. forget_temporary also ends a made name's registration.
int register_temporary(const QByteArray& nativePath);
void forget_temporary(int slot);
// The name is made: from now on a handler removes it. Removes it and waits for the end if a
// handler has run already.
void end_if_removed(const QByteArray& nativePath);

// Async-signal-safe: removes every live temporary file (waiting for names being made); from then
// on a thread about to make one waits for the end of the process. For a handler of SIGINT, SIGTERM
// or SIGHUP.
void remove_live_temporaries();
// True once remove_live_temporaries has run: the process is ending.
bool temporaries_removed();
// Installs a handler of SIGINT, SIGTERM and SIGHUP that removes the live temporary files, then
// ends the process by the same signal. A signal ignored by whoever started the program (nohup's
// SIGHUP) stays ignored.
void remove_temporaries_on_signals();

// Where the file system allows, temporary files have no name while written (the default).
// Tests, and file systems that cannot link such a file, use named ones.
void set_unnamed_temporaries(bool allowed);
bool unnamed_temporaries();

} // namespace fileio
