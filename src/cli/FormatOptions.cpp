// SPDX-License-Identifier: MIT
#include "cli/FormatOptions.h"

#include "protect/formats/AesFormat.h"
#include "protect/formats/Formats.h"
#include "protect/formats/ReaderTexts.h"

#include <QCommandLineParser>

namespace cli {

namespace {

// "a or b", "a, b or c".
QString orList(QStringList names)
{
    // Takes the last name out of the list and joins the rest with commas. For example,
    // {"a","b","c"} gives last "c" and then "a, b or c". A single name comes back alone, and an
    // empty list gives an empty string.
    const QString last = names.isEmpty() ? QString() : names.takeLast();
    return names.isEmpty() ? last : names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

// --format's help: every format of the list, the default first, with what sets it apart.
QString formatHelp()
{
    // The help is built from page_formats() when the options are constructed, so a format added to
    // that list shows in --help with no change here. Each format adds a sentence like " 'name'
    // (default): summary; its external decoder is file."
    QString help = QStringLiteral("The page format.");
    // A default-constructed choice carries the default format's name, which marks one entry of the
    // list as the default.
    const protect::FormatChoice defaults;
    for (const protect::FormatInfo& format : protect::page_formats()) {
        help += QStringLiteral(" '%1'%2: %3; its external decoder is %4.")
                    .arg(format.name, format.name == defaults.name ? QStringLiteral(" (default)") : QString(),
                         format.summary, format.decoderFile);
    }
    return help;
}

// The usage error for an option only other formats take; empty when the format takes it or every format
// does.
QString optionUnfit(const protect::FormatInfo& format, const QString& option)
{
    // formats_taking lists the formats that declare the option as their own. An empty list leaves
    // the option unchecked here, which is what lets read pass every option name given, general
    // ones too, through this test.
    const QList<const protect::FormatInfo*> taking = protect::formats_taking(option);
    // contains compares addresses, so a copy of a FormatInfo would never count as taking the
    // option; read passes the very object find_format pointed to.
    if (taking.isEmpty() || taking.contains(&format))
        return {};
    QStringList names;
    for (const protect::FormatInfo* one : taking)
        names << one->name;
    // With two formats taking the option, the message reads like "--name needs --format=x or y".
    return QStringLiteral("--%1 needs --format=%2").arg(option, orList(names));
}

} // namespace

// Only --format's help is generated. The figures in the --kdf-iterations and --remember texts are
// literal, while read and readKeeping check against the format's own minimum, default, maximum and
// kAesMaxRememberDays, so text and limits change together.
FormatOptions::FormatOptions()
    : m_format(QStringLiteral("format"), formatHelp(), QStringLiteral("name")),
      m_kdfIterations(
          QStringLiteral("kdf-iterations"),
          QStringLiteral("With --format=aes-gcm: the PBKDF2 iterations that make the key, at least "
                         "100000 (default 600000). More makes guessing slower, and opening each page "
                         "too."),
          QStringLiteral("N")),
      m_noBanner(
          QStringLiteral("no-banner"),
          QStringLiteral("With --format=aes-gcm: leave out the notice banner the opened page otherwise "
                         "shows at its top.")),
      m_clean(QStringLiteral("clean"),
              QStringLiteral("With --format=aes-gcm: clean each page as the blowfish format does (scripts "
                             "removed, links replaced by a link to the maker's site) instead of keeping it "
                             "whole.")),
      m_newSalt(
          QStringLiteral("new-salt"),
          QStringLiteral("With --format=aes-gcm: draw a new salt, even where the output already holds "
                         "pages of this format, made with the same iterations, that a password of the run "
                         "opens (their salt is otherwise kept, so that readers who opened them with "
                         "--once are not asked again). Ends every remembered key and share link of "
                         "earlier runs.")),
      m_remember(
          QStringLiteral("remember"),
          QStringLiteral("With --format=aes-gcm: the reader's browser keeps the site's key for <days> (1 to "
                         "3650), across restarts, so its pages open without asking until then or until Lock "
                         "(see --lock-button). The key is kept as a browser key that cannot be read out, "
                         "never the password. Without it the key lasts while a page of the site is open."),
          QStringLiteral("days")),
      m_lockButton(QStringLiteral("lock-button"),
                   QStringLiteral("With --format=aes-gcm: show a Lock control on every opened page, which "
                                  "forgets the site's key in the browser and shows the password form again "
                                  "(default with --remember).")),
      m_noLockButton(QStringLiteral("no-lock-button"),
                     QStringLiteral("With --format=aes-gcm: no Lock control, also with --remember."))
{}

// These are the eight options declared here followed by those of ReaderOptions. read calls isSet
// on each of them, so every one must have been added to the parser, which Declared::addTo in
// Options.cpp does through this list.
QList<QCommandLineOption> FormatOptions::options() const
{
    return QList<QCommandLineOption>{m_format,  m_kdfIterations, m_noBanner,   m_clean,
                                     m_newSalt, m_remember,      m_lockButton, m_noLockButton} +
           m_reader.options();
}

// An unknown name gives no error here, because FormatOptions::read reports it. In parse_arguments
// readFormat runs before readPasswordSources, and the first error stops the steps. A format with
// maxPasswords above one takes several passwords; otherwise the message names every format that
// does.
QString needs_several_passwords(const QString& formatName)
{
    const protect::FormatInfo* format = protect::find_format(formatName);
    if (!format || format->maxPasswords > 1)
        return {};
    QStringList names;
    for (const protect::FormatInfo& other : protect::page_formats()) {
        if (other.maxPasswords > 1)
            names << other.name;
    }
    return QStringLiteral("more than one password needs --format=%1: a page of the %2 format is encrypted "
                          "with the password itself, so only one password can open it")
        .arg(orList(names), formatName);
}

// Rejects the two Lock options together, then requires --remember to be a whole number from 1 to
// kAesMaxRememberDays. For example, "30" sets rememberDays to 30, while "0", "-2" or "week" give
// the usage error. Without --remember, rememberDays keeps the value format came with.
bool FormatOptions::readKeeping(const QCommandLineParser& parser, PageFormat& format, QString& error) const
{
    if (parser.isSet(m_lockButton) && parser.isSet(m_noLockButton)) {
        error = QStringLiteral("--lock-button and --no-lock-button cannot be used together");
        return false;
    }
    if (parser.isSet(m_remember)) {
        bool number = false;
        const QString value = parser.value(m_remember);
        const int days = value.toInt(&number);
        if (!number || days < 1 || days > protect::kAesMaxRememberDays) {
            error =
                QStringLiteral("invalid value '%1' for --remember (expected a number of days from 1 to %2)")
                    .arg(value)
                    .arg(protect::kAesMaxRememberDays);
            return false;
        }
        format.rememberDays = days;
    }
    // A key kept for days needs a way to end it on a shared computer.
    format.lockButton =
        parser.isSet(m_lockButton) || (format.rememberDays > 0 && !parser.isSet(m_noLockButton));
    // Traced: --remember=7 alone gives lockButton true, --remember=7 --no-lock-button gives false,
    // and --lock-button gives true with or without --remember.
    return true;
}

std::optional<PageFormat> FormatOptions::read(const QCommandLineParser& parser, QString& error) const
{
    // When --format is absent, the default-constructed choice supplies the name. It also supplies
    // the value of every field whose option is not given.
    PageFormat format;
    const QString name = parser.isSet(m_format) ? parser.value(m_format) : format.name;
    const protect::FormatInfo* info = protect::find_format(name);
    if (!info) {
        // For an unknown name, the message lists every known format, as in "invalid value 'x' for
        // --format (expected a or b)".
        QStringList names;
        for (const protect::FormatInfo& known : protect::page_formats())
            names << known.name;
        error = QStringLiteral("invalid value '%1' for --format (expected %2)").arg(name, orList(names));
        return std::nullopt;
    }
    format.name = name;
    // In the order given: the first option the format does not take is the one named.
    for (const QString& given : parser.optionNames()) {
        error = optionUnfit(*info, given);
        if (!error.isEmpty())
            return std::nullopt;
    }
    // --ask is declared in Options.cpp, so it is looked up here by that long name.
    if (!info->takesPrompt && parser.isSet(QStringLiteral("ask")) &&
        parser.value(QStringLiteral("ask")) == QLatin1String("prompt")) {
        error = QStringLiteral("--ask=prompt is not available with --format=%1: its pages always ask with "
                               "a password box")
                    .arg(name);
        return std::nullopt;
    }
    format.banner = !parser.isSet(m_noBanner);
    format.clean = parser.isSet(m_clean);
    format.newSalt = parser.isSet(m_newSalt);
    // On failure, readKeeping and m_reader.read each leave their own usage error in error.
    if (!readKeeping(parser, format, error))
        return std::nullopt;
    if (const std::optional<protect::ReaderTexts> texts = m_reader.read(parser, error))
        format.texts = *texts;
    else
        return std::nullopt;
    // check_reader_texts judges the texts as a whole once they are read, and returns its message
    // rather than writing error.
    if (const QString unfit = protect::check_reader_texts(format.texts); !unfit.isEmpty()) {
        error = unfit;
        return std::nullopt;
    }

    // A format without PBKDF2 iterations keeps kdf_iterations as FormatChoice sets it. A format
    // that takes them starts from its own default, which stays when --kdf-iterations is absent.
    if (!info->takesKdfIterations)
        return format;
    format.kdf_iterations = info->defaultKdfIterations;
    if (!parser.isSet(m_kdfIterations))
        return format;
    bool number = false;
    const QString value = parser.value(m_kdfIterations);
    const qlonglong iterations = value.toLongLong(&number);
    // The minimum is tested before the general range so that a number that is too small gets the
    // reason. "50000" or "-5" meet this message, while "abc", "1e6" or a number above
    // maxKdfIterations get the range message below. Reading a qlonglong lets a value past int's
    // range still be compared as a number.
    if (number && iterations < info->minKdfIterations) {
        error = QStringLiteral("--kdf-iterations must be at least %1: fewer make the password cheap to guess")
                    .arg(info->minKdfIterations);
        return std::nullopt;
    }
    if (!number || iterations > info->maxKdfIterations) {
        error =
            QStringLiteral("invalid value '%1' for --kdf-iterations (expected a whole number from %2 to %3)")
                .arg(value)
                .arg(info->minKdfIterations)
                .arg(info->maxKdfIterations);
        return std::nullopt;
    }
    // The value is narrowed to int only after it has passed the maximum check.
    format.kdf_iterations = int(iterations);
    return format;
}

} // namespace cli
