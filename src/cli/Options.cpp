// SPDX-License-Identifier: MIT
#include "cli/Options.h"

#include "cli/HelpText.h"
#include "protect/PublicFiles.h"
#include "protect/ShareLinks.h"
#include "protect/Site.h"
#include "protect/formats/Formats.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>

namespace cli {

namespace {

// Two paths name one file only when both exist and resolve to the same canonical path, through
// links and . or .. parts. A file not created yet never matches, since the check needs both to
// exist. readOutput uses this to keep -o from naming its own input.
bool samePath(const QString& a, const QString& b)
{
    const QFileInfo left(a);
    const QFileInfo right(b);
    return left.exists() && right.exists() && left.canonicalFilePath() == right.canonicalFilePath();
}

// Every failing step ends here: a UsageError result with an empty request and the message as its
// text.
ParsedArguments usage(const QString& message)
{
    return {ParsedArguments::UsageError, {}, message};
}

QCommandLineOption flag(const QStringList& names, const QString& description)
{
    return QCommandLineOption(names, description);
}

QCommandLineOption valued(const QStringList& names, const QString& description, const QString& valueName)
{
    return QCommandLineOption(names, description, valueName);
}

// Every option the command takes, declared in one place; the steps below read them.
struct Declared
{
    // The descriptions given here are what --help prints for each option. For --save, --ask and
    // --decoder, the words their help names must be the ones readChoices accepts, with the default
    // at index 0.
    const QCommandLineOption save =
        valued({QStringLiteral("save")},
               QStringLiteral(
                   "Where protected pages go. 'subfolder' (default): into the folder SE beside each page. "
                   "'overwrite': each page is first copied to its name with .bak added (index.htm to "
                   "index.htm.bak, replacing an older copy), then written over; a page whose copy, "
                   "reading or protection fails is left untouched."),
               QStringLiteral("mode"));
    // -d has a one-letter and a long name. isSet with this option matches either, but optionNames
    // reports the name as typed, which matters to checks that go by name.
    const QCommandLineOption directory = valued(
        {QStringLiteral("d"), QStringLiteral("directory")},
        QStringLiteral(
            "Write a deployable copy of the site into <folder> instead: every protected page at its path "
            "relative to the folder named (site/docs/a.htm goes to <folder>/docs/a.htm, however site is "
            "spelled; a page named by itself goes to the top), with se.js once per folder when the decoder "
            "is external (aes-gcm: se-aes.js once, at the top), and every other file of the walked folders "
            "(images, style sheets, fonts, "
            "scripts) copied beside them with its permission bits and time, and links inside the site kept "
            "as links. Nothing is written outside <folder>; the sources are not touched. A page or file "
            "already there as this run would write it is left alone. A hidden list at the top "
            "(.quillmoor.written, holding no names) lets later runs tell the files they wrote from others "
            "and name those the site no longer gives (--delete)."),
        QStringLiteral("folder"));
    const QCommandLineOption pagesOnly =
        flag({QStringLiteral("pages-only")},
             QStringLiteral("With -d, write the protected pages only and copy no other file."));
    const QCommandLineOption copyLinks =
        flag({QStringLiteral("copy-links")},
             QStringLiteral("With -d, copy what links that lead out of the folder named lead to (a page is "
                            "protected) instead of leaving them out with a warning. Links inside the site "
                            "stay links either way."));
    const QCommandLineOption publicFiles = valued(
        {QStringLiteral("public")},
        QStringLiteral("With --format=aes-gcm and -d, leave the files <glob> matches readable as they are "
                       "(copied, not sealed): a glob over the path below the site's top, over the bare file "
                       "name, or over a folder the file lies in ('*' within a name, '**' across folders), "
                       "e.g. robots.txt, favicon.ico, '*.txt', 'assets/public'. May be given more than once. "
                       "Every other file of the site is sealed: it opens only through the site's pages, "
                       "served over https or from localhost."),
        QStringLiteral("glob"));
    const QCommandLineOption deleteStale = flag(
        {QStringLiteral("delete")},
        QStringLiteral("With -d, remove the files an earlier run wrote into <folder> that the pages and "
                       "folders named no longer give (each run names them as stale), and the folders it "
                       "made that are then empty. A file the program did not write, or one changed since "
                       "it was written, is never removed."));
    const QCommandLineOption sync =
        flag({QStringLiteral("sync")},
             QStringLiteral("Before exiting, flush to disk every file this run wrote (as sync does, but only "
                            "for these files). Without it, new copies are left to the system to flush, as cp "
                            "leaves them; pages written over their originals are on disk either way."));
    const QCommandLineOption recursive =
        flag({QStringLiteral("r"), QStringLiteral("recursive")},
             QStringLiteral("Protect the pages of the folders named, and of their subfolders."));
    // readJobs checks the value against 1 to 256. When -j is unset, request.jobs keeps its
    // default.
    const QCommandLineOption jobs =
        valued({QStringLiteral("j"), QStringLiteral("jobs")},
               QStringLiteral("Protect <n> pages at a time (default: one per processor core)."),
               QStringLiteral("n"));
    const QCommandLineOption output =
        valued({QStringLiteral("o"), QStringLiteral("output")},
               QStringLiteral(
                   "Protect one page into <file> instead (and se.js beside it when needed). '-' writes "
                   "the page to standard output and nothing else, as does a device or pipe (-o /dev/null): "
                   "no se.js is written then, though a page with the external decoder still loads se.js "
                   "from its own folder."),
               QStringLiteral("file"));
    // FormatOptions::read looks this option up by its long name "ask", so renaming it here needs
    // that lookup changed too.
    const QCommandLineOption ask =
        valued({QStringLiteral("ask")},
               QStringLiteral("How the page asks for the password: 'prompt' (default), the browser's prompt; "
                              "'box', a password box in the page."),
               QStringLiteral("how"));
    const QCommandLineOption once =
        flag({QStringLiteral("once")},
             QStringLiteral("Ask once per browser tab: other pages protected this way then open in the same "
                            "tab without asking. With --format=aes-gcm -d, a site served over https or from "
                            "localhost asks once for every tab (see \"Once\" below)."));
    const QCommandLineOption decoder = valued(
        {QStringLiteral("decoder")},
        QStringLiteral("Where the decoding script lives: 'external' (default), the file se.js beside the "
                       "page, written there unless one exists (an existing se.js is never replaced); "
                       "'inline', inside every page."),
        QStringLiteral("place"));
    const QCommandLineOption templateFile = valued(
        {QStringLiteral("template")},
        QStringLiteral("The page whose body password-box pages show, instead of se_template.htm in the "
                       "program's folder."),
        QStringLiteral("file"));
    // --password-file and --password-env may repeat. readPasswordSources puts their values back
    // into the order given on the command line.
    const QCommandLineOption passwordFile = valued(
        {QStringLiteral("password-file")},
        QStringLiteral("Read a password from the first line of <file>, which may also be a pipe, as in "
                       "--password-file=<(pass show site). May be given more than once, and beside "
                       "--password-env, for several passwords (aes-gcm)."),
        QStringLiteral("file"));
    const QCommandLineOption passwordEnv =
        valued({QStringLiteral("password-env")},
               QStringLiteral("Read a password from the environment variable <name>. May be given more than "
                              "once, and beside --password-file, for several passwords (aes-gcm)."),
               QStringLiteral("name"));
    const QCommandLineOption shareUrl = valued(
        {QStringLiteral("share-url")},
        QStringLiteral("With --format=aes-gcm: print, for every page written, a link that opens it without "
                       "asking: <address> joined with the page's path below the output's top (with -o, its "
                       "file name), then '#' and the first password's key. Anyone with the link can read "
                       "the page. Printed also with -q."),
        QStringLiteral("address"));
    const QCommandLineOption quiet = flag({QStringLiteral("q"), QStringLiteral("quiet")},
                                          QStringLiteral("Print nothing but errors and warnings."));
    const QCommandLineOption verbose =
        flag({QStringLiteral("v"), QStringLiteral("verbose")},
             QStringLiteral("Also print a line for every page written or skipped and every file copied."));
    // --decrypt is read in two places. checkDecrypt asks the parser directly, because it runs
    // before readSwitches copies the flag into request.decrypt.
    const QCommandLineOption decrypt =
        flag({QStringLiteral("decrypt")},
             QStringLiteral(
                 "Decrypt protected pages (either format) instead: write the text each page shows once "
                 "opened, as UTF-8, where protected pages would go (-o, -d, --save). A wrong password or "
                 "a damaged page is an error, and nothing is written for that page."));
    // Help and version are plain flags, not the parser's built-in ones. parse_arguments answers
    // them itself after parsing, instead of the parser acting on them.
    const QCommandLineOption help =
        flag({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Show this help and exit."));
    const QCommandLineOption version =
        flag({QStringLiteral("version")}, QStringLiteral("Show the version and exit."));
    // addTo adds the format options through this member, and readFormat reads them through it.
    const FormatOptions formats;

    // The parser lists options in --help in the order added: the general ones first, then those of
    // FormatOptions and its reader texts.
    void addTo(QCommandLineParser& parser) const
    {
        parser.setApplicationDescription(QStringLiteral(
            "Protects HTML pages with a password. A protected page holds only the encrypted\n"
            "text and decrypts itself in the reader's browser when the right password is given."));
        parser.addPositionalArgument(QStringLiteral("PAGE"),
                                     QStringLiteral("The pages, or with -r the folders, to protect."),
                                     QStringLiteral("PAGE..."));
        parser.addOptions({save, directory, pagesOnly, copyLinks, publicFiles, deleteStale, sync, recursive,
                           jobs, output, ask, once});
        parser.addOptions({decoder, templateFile, passwordFile, passwordEnv, shareUrl, decrypt, quiet,
                           verbose, help, version});
        parser.addOptions(formats.options());
    }
};

// The parsed arguments and the request they fill, step by step. Each step gives the usage error it
// finds, or nothing; the first error found is the one reported.
struct Reading
{
    // Steps take a const Reading yet fill request, since constness does not reach through a
    // reference member.
    const QCommandLineParser& parser;
    const Declared& declared;
    Request& request;

    bool isSet(const QCommandLineOption& option) const { return parser.isSet(option); }
    QString value(const QCommandLineOption& option) const { return parser.value(option); }
};

// A mistyped --password=... would otherwise get the parser's bare unknown-option text. It gets a
// message naming the ways a password can be given instead.
QString parseFailure(const QCommandLineParser& parser)
{
    if (parser.unknownOptionNames().contains(QStringLiteral("password")))
        return QStringLiteral("the password is never given as an argument; use --password-file, "
                              "--password-env or type it when asked");
    return parser.errorText();
}

// --save, --ask and --decoder: one of their words each; the first wrong one is named.
QString readChoices(const Reading& r)
{
    // choice gives 0 for an option not given, the word's index for a known word and -1 for an
    // unknown one. Only the first unknown word is recorded: --save=copy --ask=x gives "invalid
    // value 'copy' for --save (expected subfolder or overwrite)". All three fields are still
    // assigned, and the request is discarded with the error.
    QString invalid;
    const auto choice = [&](const QCommandLineOption& option, const QStringList& allowed) -> int {
        if (!r.isSet(option))
            return 0;
        const int index = int(allowed.indexOf(r.value(option)));
        if (index < 0 && invalid.isEmpty())
            invalid =
                QStringLiteral("invalid value '%1' for --%2 (expected %3)")
                    .arg(r.value(option), option.names().constLast(), allowed.join(QStringLiteral(" or ")));
        return index;
    };
    const int mode = choice(r.declared.save, {QStringLiteral("subfolder"), QStringLiteral("overwrite")});
    const int how = choice(r.declared.ask, {QStringLiteral("prompt"), QStringLiteral("box")});
    const int place = choice(r.declared.decoder, {QStringLiteral("external"), QStringLiteral("inline")});
    // The mode is Subfolder unless --save=overwrite is given. readDirectory, which runs later,
    // replaces it with Mirror for -d.
    r.request.mode = mode == 1 ? protect::SaveMode::Overwrite : protect::SaveMode::Subfolder;
    // An unset --ask counts as index 0, so the browser prompt is the default. Only
    // --decoder=inline, at index 1, puts the decoder inside each page.
    r.request.options.use_js_prompt = how == 0;
    r.request.options.decode_inline = place == 1;
    return invalid;
}

QString readFormat(const Reading& r)
{
    QString error;
    // On error no format comes back and read's message is returned. request.format then keeps its
    // default until the error ends the parse.
    const std::optional<PageFormat> format = r.declared.formats.read(r.parser, error);
    if (format)
        r.request.format = *format;
    return error;
}

QString readSwitches(const Reading& r)
{
    // Copies every switch and the page list into the request. It never fails, but it must run
    // before the checks that read these fields: checkQuietOrVerbose, checkPagesOnly,
    // checkSomePage, readOutput, readPasswordSources and readPublic.
    r.request.decrypt = r.isSet(r.declared.decrypt);
    r.request.options.pass_once = r.isSet(r.declared.once);
    r.request.quiet = r.isSet(r.declared.quiet);
    r.request.verbose = r.isSet(r.declared.verbose);
    r.request.pagesOnly = r.isSet(r.declared.pagesOnly);
    r.request.copyLinks = r.isSet(r.declared.copyLinks);
    r.request.deleteStale = r.isSet(r.declared.deleteStale);
    r.request.sync = r.isSet(r.declared.sync);
    r.request.recursive = r.isSet(r.declared.recursive);
    r.request.inputs = r.parser.positionalArguments();
    return {};
}

QString checkQuietOrVerbose(const Reading& r)
{
    if (r.request.quiet && r.request.verbose)
        return QStringLiteral("--quiet and --verbose cannot be used together");
    return {};
}

QString checkPagesOnly(const Reading& r)
{
    // Each of these three only changes how -d writes, so without -d it is refused. When several
    // are given without -d, the first in this order is named.
    if (r.request.pagesOnly && !r.isSet(r.declared.directory))
        return QStringLiteral("--pages-only goes with -d");
    if (r.request.copyLinks && !r.isSet(r.declared.directory))
        return QStringLiteral("--copy-links goes with -d");
    if (r.request.deleteStale && !r.isSet(r.declared.directory))
        return QStringLiteral("--delete goes with -d");
    return {};
}

QString readJobs(const Reading& r)
{
    if (!r.isSet(r.declared.jobs))
        return {};
    bool number = false;
    // jobs is stored before the range test and is discarded with the request on failure. For
    // example, -j 8 gives 8, while -j 0, -j 300 or -j many give the error.
    r.request.jobs = r.value(r.declared.jobs).toInt(&number);
    if (!number || r.request.jobs < 1 || r.request.jobs > 256)
        return QStringLiteral("-j takes a number of pages at a time from 1 to 256, not '%1'")
            .arg(r.value(r.declared.jobs));
    return {};
}

QString checkSomePage(const Reading& r)
{
    // readOutput later takes inputs.constFirst(), which needs at least one page, so this check
    // comes before it.
    if (r.request.inputs.isEmpty())
        return QStringLiteral("no page given");
    return {};
}

// -d: a deployable copy, which takes the place of --save.
QString readDirectory(const Reading& r)
{
    if (!r.isSet(r.declared.directory))
        return {};
    // Mirror is set before the checks and overrides the mode readChoices chose. An empty value is
    // refused, and so is --save even as --save=subfolder, since only whether it is set counts. A
    // path that exists but is not a folder is refused, while one that is not there yet passes.
    r.request.mode = protect::SaveMode::Mirror;
    r.request.directory = r.value(r.declared.directory);
    if (r.request.directory.isEmpty())
        return QStringLiteral("-d needs a folder");
    if (r.isSet(r.declared.save))
        return QStringLiteral("--save and -d cannot be used together");
    if (QFileInfo(r.request.directory).exists() && !QFileInfo(r.request.directory).isDir())
        return QStringLiteral("-d %1: not a folder").arg(r.request.directory);
    return {};
}

// -o: one page into one file, never over the page itself.
QString readOutput(const Reading& r)
{
    if (!r.isSet(r.declared.output))
        return {};
    Request& request = r.request;
    request.toOutput = true;
    request.output = r.value(r.declared.output);
    // The checks run in this order, so the first that applies is named. For example, -o out.htm
    // a.htm b.htm reports two pages before any conflict with --save or -d. toOutput and output are
    // stored first, and readShareUrl reads them later.
    if (request.inputs.size() > 1)
        return QStringLiteral("-o takes one page only, %1 were given").arg(request.inputs.size());
    if (r.isSet(r.declared.save))
        return QStringLiteral("--save and -o cannot be used together");
    if (r.isSet(r.declared.directory))
        return QStringLiteral("-d and -o cannot be used together");
    if (request.output.isEmpty())
        return QStringLiteral("-o needs a file name, or '-' for standard output");
    if (request.recursive)
        return QStringLiteral("-r and -o cannot be used together: -o protects one page");
    // isDir is false for a path that does not exist, so a missing page passes this check.
    if (QFileInfo(request.inputs.constFirst()).isDir())
        return QStringLiteral("-o protects one page, and %1 is a folder").arg(request.inputs.constFirst());
    // '-' means standard output and is never compared. samePath needs both paths to exist, so a
    // new output file never matches.
    if (request.output != QLatin1String("-") && samePath(request.output, request.inputs.constFirst()))
        return QStringLiteral("-o %1 would write over the page itself; use --save=overwrite, "
                              "which keeps a backup")
            .arg(request.output);
    return {};
}

QString readTemplate(const Reading& r)
{
    if (!r.isSet(r.declared.templateFile))
        return {};
    // The path is kept as given. This step only checks that it exists and is a regular file, or a
    // link to one.
    r.request.templatePath = r.value(r.declared.templateFile);
    const QFileInfo info(r.request.templatePath);
    if (!info.exists())
        return QStringLiteral("template %1: no such file").arg(r.request.templatePath);
    if (!info.isFile())
        return QStringLiteral("template %1: not a file").arg(r.request.templatePath);
    return {};
}

// Where the passwords come from, in the order given across both options: files, variables, or (neither)
// the terminal.
QString readPasswordSources(const Reading& r)
{
    // values gives each option's values in their own order, and optionNames gives every option
    // name in the order typed. Walking the names and taking the next value of the matching kind
    // rebuilds one ordered list: --password-env=A --password-file=p --password-env=B gives A, p,
    // B, with A the first password.
    const QStringList files = r.parser.values(r.declared.passwordFile);
    const QStringList variables = r.parser.values(r.declared.passwordEnv);
    qsizetype file = 0;
    qsizetype variable = 0;
    QList<PasswordSource>& sources = r.request.passwords;
    for (const QString& name : r.parser.optionNames()) {
        if (name == QLatin1String("password-file") && file < files.size())
            sources.append({PasswordSource::File, files.at(file++)});
        else if (name == QLatin1String("password-env") && variable < variables.size())
            sources.append({PasswordSource::Environment, variables.at(variable++)});
    }
    // Each source is compared with every earlier one. File names are compared after
    // QDir::cleanPath, so ./pw.txt and pw.txt count as the same file, and variable names are
    // compared exactly. A file and a variable never count as the same.
    for (qsizetype i = 0; i < sources.size(); ++i) {
        const PasswordSource& source = sources.at(i);
        // An empty name, as from --password-file= with nothing after it, is refused before the
        // duplicate test.
        if (source.name.isEmpty())
            return source.kind == PasswordSource::File
                       ? QStringLiteral("--password-file needs a file name")
                       : QStringLiteral("--password-env needs the name of an environment variable");
        for (qsizetype j = 0; j < i; ++j) {
            const PasswordSource& earlier = sources.at(j);
            const bool same = earlier.kind == source.kind &&
                              (source.kind == PasswordSource::File
                                   ? QDir::cleanPath(earlier.name) == QDir::cleanPath(source.name)
                                   : earlier.name == source.name);
            if (same)
                return QStringLiteral("%1 is given twice; give each password once").arg(source.shown());
        }
    }
    // --decrypt tries every password on every page, whatever its format.
    if (sources.size() > 1 && !r.request.decrypt)
        return needs_several_passwords(r.request.format.name);
    return {};
}

// --decrypt writes no protected page: the options that only shape one have nothing to do, every format's
// own among them.
QString checkDecrypt(const Reading& r)
{
    if (!r.isSet(r.declared.decrypt))
        return {};
    // This list is built once, on first use: six protect-only names plus every name
    // protect::format_options gives. optionNames reports names as typed, and the six names written
    // out here are the only names of their options.
    static const QStringList protectOnly =
        QStringList{
            QStringLiteral("format"),  QStringLiteral("ask"),      QStringLiteral("once"),
            QStringLiteral("decoder"), QStringLiteral("template"), QStringLiteral("delete"),
        } +
        protect::format_options();
    // checkDecrypt runs first of all steps, so --decrypt --format=unknown gets this message rather
    // than the format's.
    for (const QString& name : r.parser.optionNames()) {
        if (protectOnly.contains(name))
            return QStringLiteral("--%1 shapes protected pages, and --decrypt writes none").arg(name);
    }
    return {};
}

// --public: which files a sealed mirror leaves readable.
QString readPublic(const Reading& r)
{
    if (!r.isSet(r.declared.publicFiles))
        return {};
    // The globs are kept in the order given. This step runs last, after readSwitches has set
    // pagesOnly. PublicFiles::check's result, empty or not, becomes the step's error.
    r.request.publicGlobs = r.parser.values(r.declared.publicFiles);
    if (!r.isSet(r.declared.directory))
        return QStringLiteral("--public goes with -d: only a deployable copy seals files");
    if (r.request.pagesOnly)
        return QStringLiteral("--public and --pages-only cannot be used together: --pages-only writes no "
                              "file but the pages");
    return protect::PublicFiles::check(r.request.publicGlobs);
}

// --share-url: where the output will be served, for links to the pages written.
QString readShareUrl(const Reading& r)
{
    if (!r.isSet(r.declared.shareUrl))
        return {};
    // readOutput has already set toOutput and output, so only -o - is refused; an -o file with a
    // name is allowed. check_share_base's result becomes the step's error.
    r.request.shareUrl = r.value(r.declared.shareUrl);
    if (r.request.toOutput && r.request.output == QLatin1String("-"))
        return QStringLiteral("--share-url and -o - cannot be used together: a page on standard output has "
                              "no address");
    return protect::check_share_base(r.request.shareUrl);
}

} // namespace

// Gives the source as it would be typed, such as --password-file=pw.txt, for messages like the
// duplicate one in readPasswordSources.
QString PasswordSource::shown() const
{
    return (kind == File ? QStringLiteral("--password-file=") : QStringLiteral("--password-env=")) + name;
}

// arguments must start with the program name, since the parser skips the first element. The
// parser's own parse fails on an unknown option or a missing value before any step runs. --help
// and --version are then answered before the steps, so other wrong values do not stop them.
ParsedArguments parse_arguments(const QStringList& arguments)
{
    // Declared is built on each call, along with its descriptions and --format's generated help.
    const Declared declared;
    QCommandLineParser parser;
    declared.addTo(parser);
    if (!parser.parse(arguments))
        return usage(parseFailure(parser));
    if (parser.isSet(declared.help))
        return {ParsedArguments::Help, {}, help_text(parser)};
    if (parser.isSet(declared.version))
        return {ParsedArguments::Version, {}, {}};

    Request request;
    const Reading reading{parser, declared, request};
    using Step = QString (*)(const Reading&);
    // The order matters. checkDecrypt comes first, so --decrypt refuses protect-only options
    // before anything else. readChoices precedes readDirectory, which overrides the mode.
    // readFormat precedes readPasswordSources, which needs the format's name. readOutput precedes
    // readShareUrl, which needs toOutput.
    for (const Step step : {checkDecrypt, readChoices, readFormat, readSwitches, checkQuietOrVerbose,
                            checkPagesOnly, readJobs, checkSomePage, readDirectory, readOutput, readTemplate,
                            readPasswordSources, readShareUrl, readPublic}) {
        if (const QString error = step(reading); !error.isEmpty())
            return usage(error);
    }
    // A Run result carries the request after every step has filled its part.
    return {ParsedArguments::Run, request, {}};
}

} // namespace cli
