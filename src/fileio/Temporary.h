// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

namespace fileio {

// Temporary files of this program: a new file is written under a name of its own beside its
// target and then takes the target's name. Where the file system allows, the file has no name
// until it is complete (O_TMPFILE); otherwise, and for the moment between a link and a rename,
// it has a hidden name that only this program gives:
//     .<target's name>.quillmoor-<12 letters or digits>.tmp
// Such a name may hold a page's original text, so none may outlive the run: the names of live
// ones are kept where a signal handler can remove them, and a later run removes the ones a
// killed run left behind.

// A hidden name beside the target, unlikely to be taken.
QString temporary_name(const QString& target);

// True for a file name this program gives its temporary files, also the shorter form of
// earlier versions (".<page or .bak or .js name>.qm<10 to 13 letters or digits>"). Copies of
// a folder (a mirror) pass over such names.
bool is_own_temporary(const QString& name);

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

// The live temporary files. Register before the file is made; forget once it has its final
// name or is gone. -1: no free slot (the file is then only found by a later run).
int register_temporary(const QByteArray& nativePath);
void forget_temporary(int slot);

// Async-signal-safe: removes every live temporary file; from then on a thread about to make one
// waits for the end of the process. For a handler of SIGINT, SIGTERM or SIGHUP.
void remove_live_temporaries();
// True once remove_live_temporaries has run: the process is ending.
bool temporaries_removed();
// A thread that made a temporary file after the handler ran removes it and waits for the end.
void end_if_removed(const QByteArray& nativePath);
// Installs a handler of SIGINT, SIGTERM and SIGHUP that removes the live temporary files, then
// ends the process by the same signal. A signal ignored by whoever started the program stays ignored.
void remove_temporaries_on_signals();

// Where the file system allows, temporary files have no name while written (the default).
// Tests, and file systems that cannot link such a file, use named ones.
void set_unnamed_temporaries(bool allowed);
bool unnamed_temporaries();

} // namespace fileio
