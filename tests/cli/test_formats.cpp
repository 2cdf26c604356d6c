// SPDX-License-Identifier: MIT
// The list of page formats drives whatever names a format: every format protects a page with the real
// program and opens it back, its own options are refused with --decrypt and with the other formats, and the
// help, the shell completion and the man page name exactly the formats of the list.

#include "CliFixture.h"
#include "protect/formats/Formats.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>

#include <string>
#include <vector>

namespace {

std::vector<const protect::FormatInfo*> formatListEvery()
{
    std::vector<const protect::FormatInfo*> formats;
    for (const protect::FormatInfo& format : protect::page_formats())
        formats.push_back(&format);
    return formats;
}

// A test name: letters, digits and underscores only.
std::string formatListName(const ::testing::TestParamInfo<const protect::FormatInfo*>& info)
{
    // Any character outside letters, digits and underscore becomes an underscore, since test names
    // may hold no others: "aes-gcm" gives "aes_gcm". The expression is static, so it is compiled
    // once for every instance.
    static const QRegularExpression other(QStringLiteral("\\W"));
    return QString(info.param->name).replace(other, QStringLiteral("_")).toStdString();
}

// A file of the source tree; empty when it cannot be read.
QByteArray formatListSource(const QString& relative)
{
    // The source folder comes as a string literal that is joined at compile time with "/". A file
    // that is missing or unreadable gives an empty array, so the tests that read it fail on their
    // ASSERT that a section was found rather than on a crash.
    QFile file(QStringLiteral(QUILLMOOR_SOURCE_DIR "/") + relative);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The long options --help lists, each with whether it takes a value.
QHash<QString, bool> formatListHelpOptions()
{
    const CliRun help = runCli({QStringLiteral("--help")});
    QHash<QString, bool> options;
    static const QRegularExpression line(QStringLiteral("^  (?:-\\w, )?--([a-z-]+)( <)?"),
                                         QRegularExpression::MultilineOption);
    for (QRegularExpressionMatchIterator it = line.globalMatch(QString::fromUtf8(help.out)); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        options.insert(match.captured(1), match.capturedLength(2) > 0);
    }
    return options;
}

// The option as a command line gives it: with a value when it takes one.
QString formatListGiven(const QString& option, bool valued)
{
    // "kdf-iterations" with valued true gives "--kdf-iterations=7", and "clean" with false gives
    // "--clean". The value only has to be present for an option that takes one.
    return QStringLiteral("--") + option + (valued ? QStringLiteral("=7") : QString());
}

// Each instance gets a pointer to one entry of page_formats(). protectsAPageAndDecryptsItBack
// compares that pointer by address with the entries of a later page_formats() call, so both must
// yield the same entries.
class FormatList : public CliTest, public ::testing::WithParamInterface<const protect::FormatInfo*>
{
protected:
    // The real program, the password in its environment.
    CliRun runProgram(const QStringList& arguments)
    {
        // This runs the built program directly instead of going through runCli. The password
        // reaches it through the variable QM_FORMAT_PW, which --password-env names, so no prompt
        // is needed. -q and --password-env always come before the test's own arguments.
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QM_FORMAT_PW"), kPassword);
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(QUILLMOOR_CLI_PATH),
                      QStringList{QStringLiteral("-q"), QStringLiteral("--password-env=QM_FORMAT_PW")} +
                          arguments);
        // Real key derivation can take a while, so the run gets up to 120 seconds. On a timeout
        // the expectation fails, but the method still returns whatever status and output the
        // process has.
        EXPECT_TRUE(process.waitForFinished(120000));
        return {process.exitCode(), process.readAllStandardOutput(),
                QString::fromUtf8(process.readAllStandardError())};
    }
    // --format and the fewest key-derivation rounds the format takes, so the run stays quick.
    static QStringList choosing(const protect::FormatInfo& format)
    {
        QStringList arguments{QStringLiteral("--format=") + format.name};
        // Only formats that take key-derivation rounds get --kdf-iterations. Giving it to the
        // others would be refused, as itsOptionsAreRefusedWithDecryptAndWithTheOtherFormats
        // expects of any option a format does not list.
        if (format.takesKdfIterations)
            arguments << QStringLiteral("--kdf-iterations=%1").arg(format.minKdfIterations);
        return arguments;
    }
};

TEST_P(FormatList, protectsAPageAndDecryptsItBack)
{
    const protect::FormatInfo& format = *GetParam();
    // The page holds UTF-8 bytes for an accented letter and a euro sign, plus an entity. The round
    // trip therefore checks that bytes outside ASCII come back exactly.
    const QByteArray text =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><title>Formats</title></head>\n"
        "<body><h1>Heading</h1><p>Caf\xc3\xa9 &amp; more \xe2\x82\xac text.</p></body></html>\n";
    const QString source = writePage(QStringLiteral("page.htm"), text);
    const QString out = path(QStringLiteral("out/page.htm"));
    QDir().mkpath(path(QStringLiteral("out")));

    const CliRun protecting = runProgram(choosing(format) + QStringList{QStringLiteral("-o"), out, source});
    ASSERT_EQ(protecting.status, cli::Success) << protecting.err.toStdString();
    const QString page = pageText(out);
    // The protected page must be recognised by its own format and by no other in the list, so the
    // recognisers never overlap. That is what lets a page be told apart when it is opened back.
    EXPECT_TRUE(format.recognises(page));
    EXPECT_TRUE(protect::is_protected_page(page));
    for (const protect::FormatInfo& other : protect::page_formats()) {
        if (&other != &format) {
            EXPECT_FALSE(other.recognises(page)) << other.name.toStdString();
        }
    }
    // The heading text must not show in the protected output.
    EXPECT_FALSE(page.contains(QStringLiteral("Heading")));
    // The format's decoder file must be written beside the page in out/, under the name the list
    // gives.
    EXPECT_TRUE(exists(path(QStringLiteral("out/")) + format.decoderFile));

    const QString back = path(QStringLiteral("back.htm"));
    // --decrypt is given no --format, only the protected page and where to write it.
    const CliRun opening = runProgram({QStringLiteral("--decrypt"), QStringLiteral("-o"), back, out});
    ASSERT_EQ(opening.status, cli::Success) << opening.err.toStdString();
    // The page's own text whole, after whatever notice its format shows in front of it.
    const QString original = QString::fromUtf8(text);
    const QString opened = pageText(back);
    EXPECT_TRUE(opened.endsWith(original)) << opened.toStdString();
    // The notice may add fewer than 4096 characters in front of the page. An opened page that
    // holds its text twice, or much more, fails here even though it ends right.
    EXPECT_LT(opened.size() - original.size(), 4096) << opened.toStdString();
}

TEST_P(FormatList, madeFormatHasTheListsDecoderFileAndPageLimit)
{
    const protect::FormatInfo& format = *GetParam();
    protect::FormatChoice choice;
    choice.name = format.name;
    choice.kdf_iterations = format.minKdfIterations;
    protect::RunSettings settings;
    settings.password = kPassword;
    // This builds the format through the library instead of the program, with the fewest rounds
    // and an empty PageTemplate. That checks the list against what make_format actually produces.
    // made converts to true on success and carries error() otherwise.
    const protect::MadeFormat made = protect::make_format(choice, settings, protect::PageTemplate{});
    ASSERT_TRUE(made) << made.error().toStdString();
    EXPECT_EQ(made.value()->decoder_file_name(), format.decoderFile);
    EXPECT_EQ(made.value()->max_page_bytes(), format.maxPageBytes);
    // A share fragment must be non-empty exactly when the list says the format makes share links.
    EXPECT_EQ(!made.value()->share_fragment().isEmpty(), format.shareLinks);
    // What the decoder defines for the pages to call is in the decoder this program ships.
    for (const QString& name : format.decoderNames) {
        EXPECT_TRUE(made.value()->decoder_script().contains(name)) << name.toStdString();
    }
}

TEST_P(FormatList, itsOptionsAreRefusedWithDecryptAndWithTheOtherFormats)
{
    const protect::FormatInfo& format = *GetParam();
    const QString page = writePage(QStringLiteral("page.htm"));
    // The help is parsed once per format. Every option the list ties to the format must be
    // declared there, or the loop stops at the ASSERT.
    const QHash<QString, bool> declared = formatListHelpOptions();
    for (const QString& option : format.options) {
        SCOPED_TRACE(option.toStdString());
        ASSERT_TRUE(declared.contains(option)) << "not an option of --help";
        const QString given = formatListGiven(option, declared.value(option));

        // passwordLine() supplies the password, so a refusal here comes from the option and not
        // from a missing password.
        const CliRun decrypting = runCli({QStringLiteral("--decrypt"), given, page}, passwordLine());
        EXPECT_EQ(decrypting.status, cli::UsageError);
        EXPECT_TRUE(decrypting.err.contains(
            QStringLiteral("--%1 shapes protected pages, and --decrypt writes none").arg(option)))
            << decrypting.err.toStdString();

        for (const protect::FormatInfo& other : protect::page_formats()) {
            // A format that lists the option as its own, this format included, is skipped. Every
            // other format must refuse it, and the message must name the format that does take it.
            if (other.options.contains(option))
                continue;
            const CliRun elsewhere =
                runCli({QStringLiteral("--format=") + other.name, given, page}, passwordLine());
            EXPECT_EQ(elsewhere.status, cli::UsageError) << other.name.toStdString();
            EXPECT_TRUE(elsewhere.err.contains(QStringLiteral("--%1 needs --format=").arg(option)))
                << elsewhere.err.toStdString();
            EXPECT_TRUE(elsewhere.err.contains(format.name)) << elsewhere.err.toStdString();
        }
    }
}

TEST_P(FormatList, severalPasswordsOnlyWhereTheFormatTakesThem)
{
    const protect::FormatInfo& format = *GetParam();
    const QString page = writePage(QStringLiteral("page.htm"));
    // Two different passwords come from two files. kPassword goes in one.txt so the first matches
    // what the other tests use.
    writeFile(path(QStringLiteral("one.txt")), kPassword.toUtf8() + '\n');
    writeFile(path(QStringLiteral("two.txt")), QByteArrayLiteral("Other9Password\n"));
    const QString out = path(QStringLiteral("two/page.htm"));
    QDir().mkpath(path(QStringLiteral("two")));
    const CliRun run = runCli(
        choosing(format) + QStringList{QStringLiteral("--password-file=") + path(QStringLiteral("one.txt")),
                                       QStringLiteral("--password-file=") + path(QStringLiteral("two.txt")),
                                       QStringLiteral("-q"), QStringLiteral("-o"), out, page});
    // Formats that take more than one password must accept both files. Every other format must
    // refuse before writing, so no output page may exist afterwards.
    if (format.maxPasswords > 1) {
        EXPECT_EQ(run.status, cli::Success) << run.err.toStdString();
    } else {
        EXPECT_EQ(run.status, cli::UsageError);
        EXPECT_TRUE(run.err.contains(QStringLiteral("more than one password needs --format=")))
            << run.err.toStdString();
        EXPECT_FALSE(exists(out));
    }
}

// This makes one instance of every FormatList test for each format, in list order, named by
// formatListName, for example …/aes_gcm.
INSTANTIATE_TEST_SUITE_P(EveryFormat, FormatList, ::testing::ValuesIn(formatListEvery()), formatListName);

// The names come in list order, and the completion and man page checks compare them with that
// order as well as with their content.
QStringList formatListNames()
{
    QStringList names;
    for (const protect::FormatInfo& format : protect::page_formats())
        names << format.name;
    return names;
}

TEST(FormatListNames, helpSaysEveryFormatWithWhatSetsItApart)
{
    // simplified() turns every run of whitespace into one space, so a summary the help wraps over
    // several lines still matches the summary from the list, which is simplified the same way.
    const QString help = QString::fromUtf8(runCli({QStringLiteral("--help")}).out).simplified();
    for (const protect::FormatInfo& format : protect::page_formats()) {
        EXPECT_TRUE(help.contains(QStringLiteral("'%1'").arg(format.name))) << format.name.toStdString();
        EXPECT_TRUE(help.contains(format.summary.simplified())) << format.name.toStdString();
    }
}

TEST(FormatListNames, everyOptionTheHelpTiesToAFormatIsThatFormatsOwn)
{
    // "  --clean        With --format=aes-gcm: ...": an option for one format only, which the other formats
    // and --decrypt refuse only when the list names it.
    const QString help = QString::fromUtf8(runCli({QStringLiteral("--help")}).out);
    // Group 1 is the option and group 2 the format named right after its placeholder, if any. So "
    // --clean        With --format=aes-gcm: ..." gives clean and aes-gcm.
    static const QRegularExpression tied(
        QStringLiteral("^  (?:-\\w, )?--([a-z-]+)(?: <[^>]+>)?\\s+With --format=([a-z0-9-]+)"),
        QRegularExpression::MultilineOption);
    int found = 0;
    // found counts every match through the loop increment. The check after the loop makes a help
    // change that stops the pattern from matching fail, instead of passing with nothing checked.
    for (QRegularExpressionMatchIterator it = tied.globalMatch(help); it.hasNext(); ++found) {
        const QRegularExpressionMatch match = it.next();
        // A format named in the help but missing from the list gives null, and the ASSERT stops
        // there.
        const protect::FormatInfo* format = protect::find_format(match.captured(2));
        ASSERT_NE(format, nullptr) << match.captured(0).toStdString();
        EXPECT_TRUE(format->options.contains(match.captured(1))) << match.captured(0).toStdString();
    }
    EXPECT_GT(found, 0);
}

TEST(FormatListNames, completionOffersExactlyTheFormatsOfTheList)
{
    const QString completion =
        QString::fromUtf8(formatListSource(QStringLiteral("resources/completion/quillmoor-cli.bash")));
    // This finds the bash case branch "--format) COMPREPLY=($(compgen -W '...'" and captures its
    // word list. The list is split on spaces and compared in order with the list's names.
    static const QRegularExpression values(
        QStringLiteral("--format\\)\\s*COMPREPLY=\\(\\$\\(compgen -W '([^']*)'"));
    const QRegularExpressionMatch match = values.match(completion);
    ASSERT_TRUE(match.hasMatch()) << "no --format case in the completion";
    EXPECT_EQ(match.captured(1).split(u' ', Qt::SkipEmptyParts), formatListNames());
}

TEST(FormatListNames, manPageNamesExactlyTheFormatsOfTheList)
{
    const QString man = QString::fromUtf8(formatListSource(QStringLiteral("docs/man/quillmoor-cli.1")));
    // The man page escapes hyphens, so the entry starts with the characters .BI \-\-format "
    // name". The entry ends at the next .TP after it.
    const qsizetype start = man.indexOf(QStringLiteral(".BI \\-\\-format \" name\"\n"));
    ASSERT_GE(start, 0) << "no --format entry in the man page";
    const qsizetype end = man.indexOf(QStringLiteral("\n.TP"), start);
    // Each format of the entry is set in bold at the start of a line: ".B name" or ".BR name :".
    static const QRegularExpression bold(QStringLiteral("^\\.BR? (\\S+)"),
                                         QRegularExpression::MultilineOption);
    QStringList named;
    for (QRegularExpressionMatchIterator it = bold.globalMatch(man.mid(start, end - start)); it.hasNext();)
        named << it.next().captured(1).replace(QStringLiteral("\\-"), QStringLiteral("-"));
    EXPECT_EQ(named, formatListNames());
}

TEST(FormatListNames, manualComparesExactlyTheFormatsOfTheList)
{
    const QString manual = QString::fromUtf8(formatListSource(QStringLiteral("resources/help/help.html")));
    const qsizetype section = manual.indexOf(QStringLiteral("<h2 id=\"formats\">"));
    ASSERT_GE(section, 0) << "no section on the page formats in the manual";
    // The table's header row starts with an empty corner cell. It is searched only after the
    // formats section, so a table earlier in the manual is never taken.
    const qsizetype row = manual.indexOf(QStringLiteral("<tr><th></th>"), section);
    ASSERT_GE(row, 0) << "no table of the formats in the manual";
    const QString header = manual.mid(row, manual.indexOf(QStringLiteral("</tr>"), row) - row);
    // One column per format, in the list's order, each naming its format.
    QStringList columns = header.split(QStringLiteral("<th>"), Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(columns.size(), protect::page_formats().size()) << header.toStdString();
    for (qsizetype i = 0; i < columns.size(); ++i) {
        // Column i must name the list's format i, ignoring case. Columns in another order
        // therefore fail even when they hold the same names.
        EXPECT_TRUE(columns.at(i).contains(protect::page_formats().at(i).name, Qt::CaseInsensitive))
            << columns.at(i).toStdString();
    }
}

} // namespace
