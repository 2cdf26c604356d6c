// SPDX-License-Identifier: MIT
#pragma once

#include "cli/FormatOptions.h"
#include "protect/Batch.h"

#include <QString>
#include <QStringList>

namespace cli {

// What the command line asks for, once its arguments have been read and checked.
struct Request
{
    protect::PageOptions options;
    protect::SaveMode mode = protect::SaveMode::Subfolder;
    bool toOutput = false;
    QString output;    // -o: a file, or "-" for standard output
    QString directory; // -d: protected pages go here at their relative paths
    bool recursive = false;
    int jobs = 0; // 0: one worker per core
    QString templatePath;
    QString passwordFile;
    QString passwordEnv;
    bool quiet = false;
    bool verbose = false;   // one line per page and per file copied
    bool pagesOnly = false; // -d writes the protected pages and copies nothing else
    bool sync = false;      // the files written are flushed to disk before the run ends
    QStringList inputs;     // pages and folders, as given
    PageFormat format;
    bool decrypt = false; // --decrypt: the pages' decrypted text is written instead of protected pages
};

struct ParsedArguments
{
    enum Kind { Run, Help, Version, UsageError } kind = UsageError;
    Request request; // when Run
    QString text;    // the help text, or what is wrong with the arguments
};

// Reads the arguments as QCoreApplication::arguments() gives them, the program first.
ParsedArguments parse_arguments(const QStringList& arguments);

} // namespace cli
