// SPDX-License-Identifier: MIT
#pragma once

#include "cli/FormatOptions.h"
#include "protect/Batch.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace cli {

// Where one password comes from: --password-file or --password-env.
struct PasswordSource
{
    enum Kind { File, Environment } kind = File;
    QString name; // the file, or the variable

    // As the user gave it, to name it in a message: "--password-env=QM_PW".
    QString shown() const;
};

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
    // In command-line order, the first password first; none: one password from the terminal or standard
    // input.
    QList<PasswordSource> passwords;
    QString shareUrl; // --share-url: the address under which the output's top is served
    bool quiet = false;
    bool verbose = false;     // one line per page and per file copied
    bool pagesOnly = false;   // -d writes the protected pages and copies nothing else
    bool copyLinks = false;   // -d copies what links out of the site lead to instead of leaving them out
    bool deleteStale = false; // -d removes the files earlier runs wrote there that the inputs no longer give
    bool sync = false;        // the files written are flushed to disk before the run ends
    // --public: with aes-gcm and -d, the globs of the files left readable; every other file is sealed
    QStringList publicGlobs;
    QStringList inputs; // pages and folders, as given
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
