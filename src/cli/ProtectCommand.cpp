#include "cli/ProtectCommand.h"

#include "cipher/Scripts.h"
#include "cli/Terminal.h"
#include "fileio/TextFile.h"
#include "protect/PasswordRules.h"
#include "protect/Site.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QIODevice>
#include <QSet>
#include <QTextStream>

namespace cli {

namespace {

const char* const s_epilogue = R"(
Password:
  Without --password-file or --password-env the password is read from the
  terminal without echo, or as one line from standard input when that is not a
  terminal. It is never taken as an argument, and never printed. It must have at
  least 6 characters, among them at least one upper-case letter (A-Z) and one
  lower-case letter (a-z).

Pages:
  Every link of a page becomes a link to the maker's web site and its scripts
  are removed; the page's text is shown after a notice banner once the right
  password is given. A page named twice is protected once. A page that does not
  exist is an error.

Exit status:
  0  every page was written
  1  some page failed; each failure is reported with its path and reason, and
     the other pages are still done
  2  usage or password error; nothing is written

Examples:
  quillmoor-cli --password-file=pw.txt site/*.htm
      protects every page into site/SE, with se.js beside them
  quillmoor-cli --save=overwrite --ask=box --once --decoder=inline a.htm b.htm
      copies a.htm and b.htm to a.htm.bak and b.htm.bak, then protects them in place
  QM_PASSWORD=... quillmoor-cli --password-env=QM_PASSWORD -o - page.htm > out.htm
)";

QString withoutLineBreak(QByteArray line)
{
    if (line.endsWith('\n')) {
        line.chop(1);
    }
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    return fileio::decode_text(line);
}

// A message box's text with the line breaks of a terminal.
QString terminalText(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

bool samePath(const QString& a, const QString& b)
{
    const QFileInfo left(a);
    const QFileInfo right(b);
    return left.exists() && right.exists() && left.canonicalFilePath() == right.canonicalFilePath();
}

} // namespace

ProtectCommand::ProtectCommand(const Streams& streams)
    : m_streams(streams), m_out(std::make_unique<QTextStream>(streams.out)),
      m_err(std::make_unique<QTextStream>(streams.err))
{}

ProtectCommand::~ProtectCommand() = default;

QString ProtectCommand::programName()
{
    return QStringLiteral("quillmoor-cli");
}

int ProtectCommand::execute(const QStringList& arguments)
{
    QCommandLineParser parser;
    int status = Success;
    const auto request = readRequest(parser, arguments, status);
    if (!request) {
        return status;
    }

    const auto password = readPassword(*request);
    if (!password) {
        return UsageError;
    }
    const protect::PasswordVerdict verdict = protect::check_password(*password);
    if (!verdict.accepted()) {
        error(terminalText(verdict.message));
        return UsageError;
    }

    return request->toOutput ? protectToOutput(*request, *password) : protectBatch(*request, *password);
}

std::optional<ProtectCommand::Request> ProtectCommand::readRequest(QCommandLineParser& parser,
                                                                   const QStringList& arguments, int& status)
{
    status = UsageError;
    parser.setApplicationDescription(
        QStringLiteral("Protects HTML pages with a password. A protected page holds only the encrypted\n"
                       "text and decrypts itself in the reader's browser when the right password is given."));
    parser.addPositionalArgument(QStringLiteral("PAGE"), QStringLiteral("The pages to protect."),
                                 QStringLiteral("PAGE..."));

    const QCommandLineOption save(
        QStringLiteral("save"),
        QStringLiteral(
            "Where protected pages go. 'subfolder' (default): into the folder SE beside each page. "
            "'overwrite': each page is first copied to its name with .bak added (index.htm to "
            "index.htm.bak, replacing an older copy), then written over; a page whose copy, "
            "reading or protection fails is left untouched."),
        QStringLiteral("mode"));
    const QCommandLineOption output(
        {QStringLiteral("o"), QStringLiteral("output")},
        QStringLiteral("Protect one page into <file> instead (and se.js beside it when needed). '-' writes "
                       "the page to standard output and nothing else: no se.js is written then, though a "
                       "page with the external decoder still loads se.js from its own folder."),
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
    const QCommandLineOption passwordFile(QStringLiteral("password-file"),
                                          QStringLiteral("Read the password from the first line of <file>."),
                                          QStringLiteral("file"));
    const QCommandLineOption passwordEnv(
        QStringLiteral("password-env"),
        QStringLiteral("Read the password from the environment variable <name>."), QStringLiteral("name"));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("Print nothing but errors."));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    parser.addOptions(
        {save, output, ask, once, decoder, templateFile, passwordFile, passwordEnv, quiet, help, version});

    if (!parser.parse(arguments)) {
        if (parser.unknownOptionNames().contains(QStringLiteral("password"))) {
            usageError(QStringLiteral("the password is never given as an argument; use --password-file, "
                                      "--password-env or type it when asked"));
        } else {
            usageError(parser.errorText());
        }
        return std::nullopt;
    }
    if (parser.isSet(help)) {
        QString text = parser.helpText();
        // The usage line names the program, not whatever started it.
        const qsizetype lineEnd = text.indexOf(QLatin1Char('\n'));
        text.replace(0, lineEnd, QStringLiteral("Usage: %1 [options] PAGE...").arg(programName()));
        *m_out << text << s_epilogue;
        m_out->flush();
        status = Success;
        return std::nullopt;
    }
    if (parser.isSet(version)) {
        *m_out << programName() << ' ' << protect::core_version() << '\n';
        m_out->flush();
        status = Success;
        return std::nullopt;
    }

    Request request;
    const auto choice = [&](const QCommandLineOption& option, const QStringList& allowed) -> int {
        if (!parser.isSet(option)) {
            return 0;
        }
        const int index = allowed.indexOf(parser.value(option));
        if (index < 0) {
            usageError(QStringLiteral("invalid value '%1' for --%2 (expected %3)")
                           .arg(parser.value(option), option.names().constLast(),
                                allowed.join(QStringLiteral(" or "))));
        }
        return index;
    };
    const int mode = choice(save, {QStringLiteral("subfolder"), QStringLiteral("overwrite")});
    const int how = choice(ask, {QStringLiteral("prompt"), QStringLiteral("box")});
    const int place = choice(decoder, {QStringLiteral("external"), QStringLiteral("inline")});
    if (mode < 0 || how < 0 || place < 0) {
        return std::nullopt;
    }
    request.mode = mode == 1 ? protect::SaveMode::Overwrite : protect::SaveMode::Subfolder;
    request.options.use_js_prompt = how == 0;
    request.options.decode_inline = place == 1;
    request.options.pass_once = parser.isSet(once);
    request.quiet = parser.isSet(quiet);
    request.pages = parser.positionalArguments();

    if (request.pages.isEmpty()) {
        usageError(QStringLiteral("no page given"));
        return std::nullopt;
    }
    if (parser.isSet(output)) {
        request.toOutput = true;
        request.output = parser.value(output);
        if (request.pages.size() > 1) {
            usageError(QStringLiteral("-o takes one page only, %1 were given").arg(request.pages.size()));
            return std::nullopt;
        }
        if (parser.isSet(save)) {
            usageError(QStringLiteral("--save and -o cannot be used together"));
            return std::nullopt;
        }
        if (request.output.isEmpty()) {
            usageError(QStringLiteral("-o needs a file name, or '-' for standard output"));
            return std::nullopt;
        }
        if (request.output != QLatin1String("-") && samePath(request.output, request.pages.constFirst())) {
            usageError(QStringLiteral("-o %1 would write over the page itself; use --save=overwrite, "
                                      "which keeps a backup")
                           .arg(request.output));
            return std::nullopt;
        }
    }
    if (parser.isSet(templateFile)) {
        request.templatePath = parser.value(templateFile);
        const QFileInfo info(request.templatePath);
        if (!info.exists()) {
            usageError(QStringLiteral("template %1: no such file").arg(request.templatePath));
            return std::nullopt;
        }
        if (!info.isFile()) {
            usageError(QStringLiteral("template %1: not a file").arg(request.templatePath));
            return std::nullopt;
        }
    }
    if (parser.isSet(passwordFile) && parser.isSet(passwordEnv)) {
        usageError(QStringLiteral("--password-file and --password-env cannot be used together"));
        return std::nullopt;
    }
    request.passwordFile = parser.value(passwordFile);
    request.passwordEnv = parser.value(passwordEnv);
    if (parser.isSet(passwordEnv) && request.passwordEnv.isEmpty()) {
        usageError(QStringLiteral("--password-env needs the name of an environment variable"));
        return std::nullopt;
    }
    status = Success;
    return request;
}

std::optional<QString> ProtectCommand::readPassword(const Request& request)
{
    if (!request.passwordFile.isEmpty()) {
        QFile file(request.passwordFile);
        if (!QFileInfo(file).isFile()) {
            error(QStringLiteral("password file %1: %2")
                      .arg(request.passwordFile, QFileInfo::exists(request.passwordFile)
                                                     ? QStringLiteral("not a file")
                                                     : QStringLiteral("no such file")));
            return std::nullopt;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            error(QStringLiteral("password file %1: %2").arg(request.passwordFile, file.errorString()));
            return std::nullopt;
        }
        return withoutLineBreak(file.readLine());
    }
    if (!request.passwordEnv.isEmpty()) {
        if (!qEnvironmentVariableIsSet(request.passwordEnv.toLocal8Bit().constData())) {
            error(QStringLiteral("environment variable %1 is not set").arg(request.passwordEnv));
            return std::nullopt;
        }
        return qEnvironmentVariable(request.passwordEnv.toLocal8Bit().constData());
    }
    if (m_streams.inIsTerminal) {
        // Echo goes off before the prompt shows, so nothing typed after the prompt is echoed.
        const EchoOff echoOff;
        *m_err << "Password: ";
        m_err->flush();
        const QString password = readLine();
        *m_err << '\n';
        m_err->flush();
        return password;
    }
    return readLine();
}

QString ProtectCommand::readLine()
{
    if (!m_streams.in) {
        return {};
    }
    return withoutLineBreak(m_streams.in->readLine());
}

int ProtectCommand::protectToOutput(const Request& request, const QString& password)
{
    const QString& path = request.pages.constFirst();
    const QFileInfo info(path);
    if (!info.exists()) {
        error(QStringLiteral("%1: no such file").arg(path));
        return SomeFailed;
    }
    const fileio::ReadResult source = fileio::read_text_file(path);
    if (!source.ok) {
        error(source.error);
        return SomeFailed;
    }
    if (!source.warning.isEmpty())
        error(QStringLiteral("warning: ") + source.warning);

    QString template_body;
    QString decode_script;
    const protect::ProtectResult protectedPage =
        protect::protect_page(source.text, password, request.options, cipher::encoding_script(),
                              template_body, decode_script, request.templatePath);
    if (!protectedPage.ok) {
        error(QStringLiteral("%1: %2").arg(path, protectedPage.error));
        return SomeFailed;
    }

    if (request.output == QLatin1String("-")) {
        // The same bytes a written page file holds.
        const QByteArray bytes = fileio::encode_text(protectedPage.page + QStringLiteral("\r\n"));
        bool written = m_streams.out->write(bytes) == bytes.size();
        if (auto* file = qobject_cast<QFileDevice*>(m_streams.out)) {
            written = file->flush() && written;
        }
        if (!written) {
            error(QStringLiteral("cannot write to standard output: %1").arg(m_streams.out->errorString()));
            return SomeFailed;
        }
        return Success;
    }
    const QString failure = protect::write_protected_page(request.output, protectedPage.page,
                                                          request.options.decode_inline, decode_script);
    if (!failure.isEmpty()) {
        error(failure);
        return SomeFailed;
    }
    if (!request.quiet) {
        *m_out << path << " -> " << request.output << '\n';
        m_out->flush();
    }
    return Success;
}

int ProtectCommand::protectBatch(const Request& request, const QString& password)
{
    protect::BatchRequest batch;
    batch.password = password;
    batch.options = request.options;
    batch.mode = request.mode;
    batch.enc_script = cipher::encoding_script();
    batch.templatePath = request.templatePath;

    int missing = 0;
    QSet<QString> seen;
    for (const QString& path : request.pages) {
        const QFileInfo info(path);
        if (!info.exists()) {
            // A mistyped name must not quietly become a protected empty page.
            error(QStringLiteral("%1: no such file").arg(path));
            ++missing;
            continue;
        }
        // Twice in one overwrite run would back up the protected page over the original's backup.
        const QString key = info.canonicalFilePath();
        if (seen.contains(key)) {
            continue;
        }
        seen.insert(key);
        batch.paths << path;
    }

    QString template_body;
    QString decode_script;
    const protect::BatchReport report = protect::run_batch(
        batch, template_body, decode_script, {}, [this, &request](const protect::BatchPage& page) {
            if (!page.ok) {
                // Every failure names its page, also when the reason names another path.
                const bool named = page.error.contains(QDir::toNativeSeparators(page.path));
                error(named ? page.error : QStringLiteral("%1: %2").arg(page.path, page.error));
            } else if (!request.quiet) {
                *m_out << page.path << " -> " << page.out_path << '\n';
                m_out->flush();
            }
        });

    const int failures = missing + report.failures();
    if (failures > 0) {
        error(QStringLiteral("%1 of %2 pages failed").arg(failures).arg(missing + report.pages.size()));
        return SomeFailed;
    }
    if (!request.quiet) {
        *m_out << "Files were encrypted and saved\n";
        m_out->flush();
    }
    return Success;
}

int ProtectCommand::usageError(const QString& message)
{
    error(message);
    *m_err << QStringLiteral("Try '%1 --help' for more information.\n").arg(programName());
    m_err->flush();
    return UsageError;
}

void ProtectCommand::error(const QString& message)
{
    *m_err << programName() << ": " << message << '\n';
    m_err->flush();
}

} // namespace cli
