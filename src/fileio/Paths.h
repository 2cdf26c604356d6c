// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace fileio {

// Folders end in the separator; a file name is appended to them directly.
QString folder_of(const QString& path);    // up to and including the last separator, or ""
QString file_name_of(const QString& path); // the rest

// The folder of the running program, ending in its separator.
QString program_folder();
// A program file (template, manual, cursor): the program's folder first, then the
// installed data folder. Returns the program-folder path when neither has it.
QString program_file(const QString& name);

} // namespace fileio
