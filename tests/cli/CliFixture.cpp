// SPDX-License-Identifier: MIT
#include "CliFixture.h"

#include "cipher/Scripts.h"
#include "fileio/TextFile.h"
#include "protect/formats/Formats.h"

#include <QBuffer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

#include <ostream>

// Quotes the text so that an empty string, or spaces at either end, stand out in a failure
// message.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

CliRun runCli(const QStringList& arguments, const QByteArray& input, std::chrono::milliseconds wait)
{
    // QBuffer works on a pointer to a non-const array, so the const input is copied into a local
    // that outlives the command.
    QByteArray inBytes = input;
    QBuffer in(&inBytes);
    QBuffer out;
    QBuffer err;
    in.open(QIODevice::ReadOnly);
    out.open(QIODevice::WriteOnly);
    err.open(QIODevice::WriteOnly);

    cli::Streams streams{&in, &out, &err, false};
    streams.passwordWait = wait;
    cli::Command command(streams);
    CliRun run;
    // The program's name comes first, where argv[0] would be, so the parser sees the arguments as
    // it would on a real command line.
    run.status = command.execute(QStringList{QStringLiteral("quillmoor-cli")} + arguments);
    run.out = out.data();
    run.err = QString::fromUtf8(err.data());
    return run;
}

QStringList withPaths(const QStringList& arguments, const QString& folder)
{
    QStringList result;
    // Each argument is a copy, so replace changes only the result: with folder "/tmp/x",
    // "{dir}/a.htm" becomes "/tmp/x/a.htm".
    for (QString argument : arguments)
        result << argument.replace(QStringLiteral("{dir}"), folder);
    return result;
}

CliRun CliTest::runRefused(const UsageCase& usage, const QStringList& after)
{
    const CliRun run = runCli(withPaths(usage.arguments, m_dir.path()) + after, passwordLine());
    EXPECT_EQ(run.status, cli::UsageError);
    // The expected message gets the same substitution, so a case can name a path inside the test's
    // folder.
    const QString message = withPaths({QString::fromUtf8(usage.message)}, m_dir.path()).constFirst();
    EXPECT_TRUE(run.err.contains(message)) << run.err.toStdString();
    return run;
}

QString CliTest::writePage(const QString& relative, const QByteArray& content)
{
    const QString full = path(relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile file(full);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << full.toStdString();
    // Empty content writes the sample page titled with the relative path, so
    // writePage("a/one.htm") holds samplePage("a/one.htm").
    file.write(content.isEmpty() ? samplePage(relative.toUtf8()) : content);
    return full;
}

QByteArray CliTest::bytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A file that cannot be opened reads as empty, so a missing file equals an empty
        // expectation.
        return {};
    }
    return file.readAll();
}

bool CliTest::exists(const QString& path)
{
    return QFileInfo::exists(path);
}

QStringList CliTest::files() const
{
    QStringList found;
    QDirIterator it(m_dir.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << QDir(m_dir.path()).relativeFilePath(it.next());
    }
    // Sorted so that a comparison with a literal list does not depend on the order in which the
    // folder is walked.
    found.sort();
    return found;
}

QByteArray CliTest::expectedPage(const QByteArray& source, const QString& password,
                                 const protect::PageOptions& options)
{
    protect::RunSettings settings;
    settings.password = password;
    settings.options = options;
    settings.enc_script = cipher::encoding_script();
    const protect::ProtectResult result =
        protect::make_format({}, settings).value()->protect(fileio::decode_text(source));
    EXPECT_TRUE(result.ok) << result.error.toStdString();
    // The reference goes into the scratch folder, which files() never lists. It is compared as the
    // bytes write_text_file puts on disk.
    const QString reference = m_scratch.filePath(QStringLiteral("reference.htm"));
    EXPECT_TRUE(fileio::write_text_file(reference, protect::page_text(result)).ok());
    return bytes(reference);
}

QByteArray CliTest::expectedSeJs()
{
    const QString reference = m_scratch.filePath(QStringLiteral("reference.js"));
    EXPECT_TRUE(fileio::write_text_file(reference, cipher::decoding_script()).ok());
    return bytes(reference);
}

QByteArray samplePage(const QByteArray& title)
{
    // Holds a script with a percent escape, multi-byte UTF-8 text, an apostrophe, a backslash, a
    // bare percent sign, CRLF line ends and a relative link.
    return "<html><head><title>" + title +
           "</title><SCRIPT type='text/javascript'>var x = \"%41\";</script></head>\r\n"
           "<body><p>Caf\xc3\xa9 \xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 (it's) C:\\path "
           "100%</p>\r\n"
           "<p>See <a href='other.htm'>the other page</a> too.</p></body></html>\r\n";
}

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(content);
}

QString pageText(const QString& path)
{
    // Read with the program's own decoding, so tests compare the text a page holds rather than its
    // encoded bytes.
    const fileio::ReadResult read = fileio::read_text_file(path);
    EXPECT_TRUE(read.ok()) << read.error().toStdString();
    return read->text;
}
