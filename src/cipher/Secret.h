// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QString>

namespace cipher {

// Keeps the process's memory, and the passwords in it, out of core dumps and out of reach of other
// processes of the same user (a debugger's attach, /proc/PID/mem). Both programs call it before anything
// else in main. Programs they start are dumpable again.
void forbid_core_dumps();

// Overwrites the text with zeros and empties the string, so the freed memory holds no password. Only a
// string that alone holds its characters is overwritten: a copy shared with another holder (the password
// box's own text) is let go as it is, and is that holder's to wipe.
void wipe(QString& secret);
void wipe(QByteArray& secret);

} // namespace cipher
