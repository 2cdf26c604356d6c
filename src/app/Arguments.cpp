// SPDX-License-Identifier: MIT
#include "app/Arguments.h"

#include "protect/Site.h"

#include <QDir>
#include <QFileInfo>

namespace app {

// Reads from index 1, skipping the program's name. The first --version, --help, bad --template or
// unknown option ends reading at once, and that result carries only its kind and text, so paths
// read before it are dropped. Example: {"prog", "a.html", "--help"} gives Help with no paths.
ProgramArguments read_program_arguments(const QStringList& arguments)
{
    ProgramArguments read;
    bool onlyPaths = false; // after "--" every argument is a path, even one starting with '-'
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // A lone "-" counts as a path, not an option. Each path is made absolute against the
        // current folder at the moment it is read.
        if (onlyPaths || !argument.startsWith(u'-') || argument == QLatin1String("-")) {
            read.paths << QDir::current().absoluteFilePath(argument);
        } else if (argument == QLatin1String("--")) {
            onlyPaths = true;
        } else if (argument == QLatin1String("--version")) {
            return {ProgramArguments::Version,
                    {},
                    {},
                    QStringLiteral("quillmoor %1\n").arg(protect::core_version())};
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            return {ProgramArguments::Help,
                    {},
                    {},
                    QStringLiteral("Usage: quillmoor [--template FILE] [PAGE... | SITE-FOLDER]\n"
                                   "Protects HTML pages with a password in a window; a folder opens File > "
                                   "Protect a Site.\n\n"
                                   "  --template FILE  build protected pages on this template\n"
                                   "  --version        print the version and exit\n"
                                   "  --help           print this help and exit\n\n"
                                   "quillmoor-cli does the same from the command line.\n")};
        } else if (argument == QLatin1String("--template") ||
                   argument.startsWith(QLatin1String("--template="))) {
            // "--template=FILE" carries the file in the same argument. "--template FILE" takes the
            // next argument, and ++i below moves past it so the loop does not read it again.
            const bool joined = argument.contains(u'=');
            if (!joined && i + 1 >= arguments.size())
                return {ProgramArguments::UsageError, {}, {}, QStringLiteral("--template needs a file")};
            // section(u'=', 1) keeps everything after the first '=', so "--template=a=b.html"
            // names "a=b.html".
            const QString file = joined ? argument.section(u'=', 1) : arguments.at(++i);
            // A folder or a missing file is a usage error; the check resolves a relative name
            // against the current folder.
            if (!QFileInfo(file).isFile())
                return {ProgramArguments::UsageError,
                        {},
                        {},
                        QStringLiteral("--template %1: no such file").arg(file)};
            // A later --template replaces an earlier one.
            read.templatePath = QDir::current().absoluteFilePath(file);
        } else {
            return {ProgramArguments::UsageError,
                    {},
                    {},
                    QStringLiteral("unknown option %1 (try quillmoor --help)").arg(argument)};
        }
    }
    return read;
}

} // namespace app
