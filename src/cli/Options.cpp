// SPDX-License-Identifier: MIT
#include "cli/Options.h"

#include "protect/Site.h"

#include <QCommandLineParser>
#include <QFileInfo>

namespace cli {

namespace {

const char* const s_epilogue = R"(
Password:
  Without --password-file or --password-env the password is read from the
  terminal without echo, or as one line from standard input when that is not a
  terminal. It is never taken as an argument, and never printed. It must have at
  least 6 characters, among them at least one upper-case letter (A-Z) and one
  lower-case letter (a-z), and no line break, tab or other control character,
  which no browser's password box could take.

Pages and folders:
  Every link of a page becomes a link to the maker's web site and its scripts
  are removed; the page's text is shown after a notice banner once the right
  password is given. A page named twice is protected once. A page that does not
  exist is an error. A folder needs -r: then every .htm and .html page in it and
  in its subfolders is protected. Only .htm and .html files are pages: any
  other file named is refused and left untouched. Folders named SE (earlier
  output), .bak files, this program's temporary files and pages this program
  made are skipped, and links to folders are not followed; a link to a page is
  protected at its own path (except with --save=overwrite, which refuses links).
  A folder that cannot be read is an error. Pages whose scripts or links had to
  be left in place are named in a warning.

A deployable copy (-d):
  Each folder named is the top of the copy: -r -d public site gives
  public/index.html, whether site is spelled site, ./site/, ../x/site or as an
  absolute path. Every other regular file of the walked folders is copied to the
  same path with its mode and modification time (a file already there with the
  same size, time and mode is left alone; an existing se.js is kept). Not copied:
  .bak files, SE folders, the output folder itself, links to folders, pipes and
  devices, and this program's temporary files. Two sources that would give the
  same path in the copy, or a folder named inside another named folder, are a
  usage error naming both. Nothing is written outside the output folder, also
  where a link inside it leads elsewhere. --pages-only copies no other file.

Output:
  A progress line shows on a terminal; each run ends with one summary line
  (pages protected, files copied, pages skipped, failures). -v prints a line for
  every page and file as well; -q prints only errors and warnings.

Exit status:
  0  every page was written (or skipped)
  1  some page failed; each failure is reported with its path and reason, and
     the other pages are still done
  2  usage or password error; nothing is written

Examples:
  quillmoor-cli --password-file=pw.txt site/*.htm
      protects every page into site/SE, with se.js beside them
  quillmoor-cli -r --password-file=<(pass show site) -d public site
      protects the whole site into public/, keeping its folders, and copies
      its images, style sheets and other files there too
  quillmoor-cli --save=overwrite --ask=box --once --decoder=inline a.htm b.htm
      copies a.htm and b.htm to a.htm.bak and b.htm.bak, then protects them in place
  QM_PASSWORD=... quillmoor-cli --password-env=QM_PASSWORD -o - page.htm > out.htm
)";

bool samePath(const QString& a, const QString& b)
{
    const QFileInfo left(a);
    const QFileInfo right(b);
    return left.exists() && right.exists() && left.canonicalFilePath() == right.canonicalFilePath();
}

ParsedArguments usage(const QString& message)
{
    return {ParsedArguments::UsageError, {}, message};
}

} // namespace

ParsedArguments parse_arguments(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Protects HTML pages with a password. A protected page holds only the encrypted\n"
                       "text and decrypts itself in the reader's browser when the right password is given."));
    parser.addPositionalArgument(QStringLiteral("PAGE"),
                                 QStringLiteral("The pages, or with -r the folders, to protect."),
                                 QStringLiteral("PAGE..."));

    const QCommandLineOption save(
        QStringLiteral("save"),
        QStringLiteral(
            "Where protected pages go. 'subfolder' (default): into the folder SE beside each page. "
            "'overwrite': each page is first copied to its name with .bak added (index.htm to "
            "index.htm.bak, replacing an older copy), then written over; a page whose copy, "
            "reading or protection fails is left untouched."),
        QStringLiteral("mode"));
    const QCommandLineOption directory(
        {QStringLiteral("d"), QStringLiteral("directory")},
        QStringLiteral(
            "Write a deployable copy of the site into <folder> instead: every protected page at its path "
            "relative to the folder named (site/docs/a.htm goes to <folder>/docs/a.htm, however site is "
            "spelled; a page named by itself goes to the top), with se.js once per folder when the decoder "
            "is external, and every other file of the walked folders (images, style sheets, fonts, "
            "scripts) copied beside them with its mode and time. Nothing is written outside <folder>; "
            "the sources are not touched."),
        QStringLiteral("folder"));
    const QCommandLineOption pagesOnly(
        QStringLiteral("pages-only"),
        QStringLiteral("With -d, write the protected pages only and copy no other file."));
    const QCommandLineOption recursive({QStringLiteral("r"), QStringLiteral("recursive")},
                                       QStringLiteral("Protect the pages of the folders named, and of their "
                                                      "subfolders."));
    const QCommandLineOption jobs(
        {QStringLiteral("j"), QStringLiteral("jobs")},
        QStringLiteral("Protect <n> pages at a time (default: one per processor core)."),
        QStringLiteral("n"));
    const QCommandLineOption output(
        {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral(
            "Protect one page into <file> instead (and se.js beside it when needed). '-' writes "
            "the page to standard output and nothing else, as does a device or pipe (-o /dev/null): "
            "no se.js is written then, though a page with the external decoder still loads se.js "
            "from its own folder."),
        QStringLiteral("file"));
    const QCommandLineOption ask(
        QStringLiteral("ask"),
        QStringLiteral("How the page asks for the password: 'prompt' (default), the browser's prompt; "
                       "'box', a password box in the page."),
        QStringLiteral("how"));
    const QCommandLineOption once(
        QStringLiteral("once"),
        QStringLiteral("Ask once per browser window: other pages protected this way then open in the same "
                       "window without asking."));
    const QCommandLineOption decoder(
        QStringLiteral("decoder"),
        QStringLiteral("Where the decoding script lives: 'external' (default), the file se.js beside the "
                       "page, written there unless one exists (an existing se.js is never replaced); "
                       "'inline', inside every page."),
        QStringLiteral("place"));
    const QCommandLineOption templateFile(
        QStringLiteral("template"),
        QStringLiteral("The page whose body password-box pages show, instead of se_template.htm in the "
                       "program's folder."),
        QStringLiteral("file"));
    const QCommandLineOption passwordFile(
        QStringLiteral("password-file"),
        QStringLiteral("Read the password from the first line of <file>, which may also be a pipe, as in "
                       "--password-file=<(pass show site)."),
        QStringLiteral("file"));
    const QCommandLineOption passwordEnv(
        QStringLiteral("password-env"),
        QStringLiteral("Read the password from the environment variable <name>."), QStringLiteral("name"));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("Print nothing but errors and warnings."));
    const QCommandLineOption verbose(
        {QStringLiteral("v"), QStringLiteral("verbose")},
        QStringLiteral("Also print a line for every page written or skipped and every file copied."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("Show the version and exit."));
    parser.addOptions({save, directory, pagesOnly, recursive, jobs, output, ask, once, decoder, templateFile,
                       passwordFile, passwordEnv, quiet, verbose, help, version});
    const FormatOptions formats;
    parser.addOptions(formats.options());

    if (!parser.parse(arguments)) {
        if (parser.unknownOptionNames().contains(QStringLiteral("password")))
            return usage(QStringLiteral("the password is never given as an argument; use --password-file, "
                                        "--password-env or type it when asked"));
        return usage(parser.errorText());
    }
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        // The usage line names the program, not whatever started it.
        const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
        text.replace(0, lineEnd, QStringLiteral("Usage: quillmoor-cli [options] PAGE..."));
        return {ParsedArguments::Help, {}, text + QString::fromUtf8(s_epilogue)};
    }
    if (parser.isSet(version))
        return {ParsedArguments::Version, {}, {}};

    Request request;
    QString invalid;
    const auto choice = [&](const QCommandLineOption& option, const QStringList& allowed) -> int {
        if (!parser.isSet(option))
            return 0;
        const int index = int(allowed.indexOf(parser.value(option)));
        if (index < 0 && invalid.isEmpty())
            invalid = QStringLiteral("invalid value '%1' for --%2 (expected %3)")
                          .arg(parser.value(option), option.names().constLast(),
                               allowed.join(QStringLiteral(" or ")));
        return index;
    };
    const int mode = choice(save, {QStringLiteral("subfolder"), QStringLiteral("overwrite")});
    const int how = choice(ask, {QStringLiteral("prompt"), QStringLiteral("box")});
    const int place = choice(decoder, {QStringLiteral("external"), QStringLiteral("inline")});
    if (!invalid.isEmpty())
        return usage(invalid);
    QString formatError;
    const std::optional<PageFormat> format = formats.read(parser, formatError);
    if (!format)
        return usage(formatError);
    request.format = *format;
    request.mode = mode == 1 ? protect::SaveMode::Overwrite : protect::SaveMode::Subfolder;
    request.options.use_js_prompt = how == 0;
    request.options.decode_inline = place == 1;
    request.options.pass_once = parser.isSet(once);
    request.quiet = parser.isSet(quiet);
    request.verbose = parser.isSet(verbose);
    if (request.quiet && request.verbose)
        return usage(QStringLiteral("--quiet and --verbose cannot be used together"));
    request.pagesOnly = parser.isSet(pagesOnly);
    if (request.pagesOnly && !parser.isSet(directory))
        return usage(QStringLiteral("--pages-only goes with -d"));
    request.recursive = parser.isSet(recursive);
    request.inputs = parser.positionalArguments();

    if (parser.isSet(jobs)) {
        bool number = false;
        request.jobs = parser.value(jobs).toInt(&number);
        if (!number || request.jobs < 1 || request.jobs > 256)
            return usage(QStringLiteral("-j takes a number of pages at a time from 1 to 256, not '%1'")
                             .arg(parser.value(jobs)));
    }
    if (request.inputs.isEmpty())
        return usage(QStringLiteral("no page given"));
    if (parser.isSet(directory)) {
        request.mode = protect::SaveMode::Mirror;
        request.directory = parser.value(directory);
        if (request.directory.isEmpty())
            return usage(QStringLiteral("-d needs a folder"));
        if (parser.isSet(save))
            return usage(QStringLiteral("--save and -d cannot be used together"));
        if (QFileInfo(request.directory).exists() && !QFileInfo(request.directory).isDir())
            return usage(QStringLiteral("-d %1: not a folder").arg(request.directory));
    }
    if (parser.isSet(output)) {
        request.toOutput = true;
        request.output = parser.value(output);
        if (request.inputs.size() > 1)
            return usage(QStringLiteral("-o takes one page only, %1 were given").arg(request.inputs.size()));
        if (parser.isSet(save))
            return usage(QStringLiteral("--save and -o cannot be used together"));
        if (parser.isSet(directory))
            return usage(QStringLiteral("-d and -o cannot be used together"));
        if (request.output.isEmpty())
            return usage(QStringLiteral("-o needs a file name, or '-' for standard output"));
        if (request.recursive)
            return usage(QStringLiteral("-r and -o cannot be used together: -o protects one page"));
        if (QFileInfo(request.inputs.constFirst()).isDir())
            return usage(
                QStringLiteral("-o protects one page, and %1 is a folder").arg(request.inputs.constFirst()));
        if (request.output != QLatin1String("-") && samePath(request.output, request.inputs.constFirst()))
            return usage(QStringLiteral("-o %1 would write over the page itself; use --save=overwrite, "
                                        "which keeps a backup")
                             .arg(request.output));
    }
    if (parser.isSet(templateFile)) {
        request.templatePath = parser.value(templateFile);
        const QFileInfo info(request.templatePath);
        if (!info.exists())
            return usage(QStringLiteral("template %1: no such file").arg(request.templatePath));
        if (!info.isFile())
            return usage(QStringLiteral("template %1: not a file").arg(request.templatePath));
    }
    if (parser.isSet(passwordFile) && parser.isSet(passwordEnv))
        return usage(QStringLiteral("--password-file and --password-env cannot be used together"));
    request.passwordFile = parser.value(passwordFile);
    request.passwordEnv = parser.value(passwordEnv);
    if (parser.isSet(passwordEnv) && request.passwordEnv.isEmpty())
        return usage(QStringLiteral("--password-env needs the name of an environment variable"));
    return {ParsedArguments::Run, request, {}};
}

} // namespace cli
