// SPDX-License-Identifier: MIT
#include "cli/FormatOptions.h"

#include "protect/formats/AesFormat.h"
#include "protect/formats/Formats.h"
#include "protect/formats/ReaderTexts.h"

#include <QCommandLineParser>

namespace cli {

FormatOptions::FormatOptions()
    : m_format(
          QStringLiteral("format"),
          QStringLiteral("The page format. 'blowfish' (default): the classic format, readable in any "
                         "browser, with weak protection. 'aes-gcm': AES-256-GCM under a PBKDF2-HMAC-SHA-256 "
                         "key from the password with a random salt; a wrong password or a changed page is "
                         "told apart; the page always asks with a password box and needs a browser with "
                         "WebCrypto, over https or as a local file. Its external decoder is se-aes.js."),
          QStringLiteral("name")),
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

QList<QCommandLineOption> FormatOptions::options() const
{
    return QList<QCommandLineOption>{m_format,  m_kdfIterations, m_noBanner,   m_clean,
                                     m_newSalt, m_remember,      m_lockButton, m_noLockButton} +
           m_reader.options();
}

bool is_aes_format(const QString& formatName)
{
    // The second format's own options: the list of formats says nothing of them yet.
    return formatName == QLatin1String("aes-gcm");
}

QString needs_aes_format(const QString& formatName, const QString& what, const QString& why)
{
    if (is_aes_format(formatName))
        return {};
    return QStringLiteral("%1 needs --format=aes-gcm").arg(what) +
           (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
}

namespace {

// "a or b", "a, b or c": the names of the formats that fit.
QString namesOf(bool (*fits)(const protect::FormatInfo&))
{
    QStringList names;
    for (const protect::FormatInfo& format : protect::page_formats()) {
        if (fits(format))
            names << format.name;
    }
    const QString last = names.isEmpty() ? QString() : names.takeLast();
    return names.isEmpty() ? last : names.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

} // namespace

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
    return true;
}

std::optional<PageFormat> FormatOptions::read(const QCommandLineParser& parser, QString& error) const
{
    PageFormat format;
    const QString name = parser.isSet(m_format) ? parser.value(m_format) : format.name;
    const protect::FormatInfo* info = protect::find_format(name);
    if (!info) {
        error = QStringLiteral("invalid value '%1' for --format (expected %2)")
                    .arg(name, namesOf([](const protect::FormatInfo&) { return true; }));
        return std::nullopt;
    }
    format.name = name;
    if (!info->takesKdfIterations && parser.isSet(m_kdfIterations)) {
        error = QStringLiteral("--kdf-iterations needs --format=%1")
                    .arg(namesOf([](const protect::FormatInfo& f) { return f.takesKdfIterations; }));
        return std::nullopt;
    }
    if (!info->takesPrompt && parser.isSet(QStringLiteral("ask")) &&
        parser.value(QStringLiteral("ask")) == QLatin1String("prompt")) {
        error = QStringLiteral("--ask=prompt is not available with --format=%1: its pages always ask with "
                               "a password box")
                    .arg(name);
        return std::nullopt;
    }
    QStringList aesOnly;
    for (const QCommandLineOption* option :
         {&m_noBanner, &m_clean, &m_newSalt, &m_remember, &m_lockButton, &m_noLockButton}) {
        if (parser.isSet(*option))
            aesOnly << QStringLiteral("--") + option->names().constFirst();
    }
    aesOnly << m_reader.given(parser);
    if (!aesOnly.isEmpty()) {
        error = needs_aes_format(name, aesOnly.constFirst());
        if (!error.isEmpty())
            return std::nullopt;
    }
    format.banner = !parser.isSet(m_noBanner);
    format.clean = parser.isSet(m_clean);
    format.newSalt = parser.isSet(m_newSalt);
    if (!readKeeping(parser, format, error))
        return std::nullopt;
    if (const std::optional<protect::ReaderTexts> texts = m_reader.read(parser, error))
        format.texts = *texts;
    else
        return std::nullopt;
    if (const QString unfit = protect::check_reader_texts(format.texts); !unfit.isEmpty()) {
        error = unfit;
        return std::nullopt;
    }

    if (!info->takesKdfIterations)
        return format;
    format.kdf_iterations = info->defaultKdfIterations;
    if (!parser.isSet(m_kdfIterations))
        return format;
    bool number = false;
    const QString value = parser.value(m_kdfIterations);
    const qlonglong iterations = value.toLongLong(&number);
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
    format.kdf_iterations = int(iterations);
    return format;
}

} // namespace cli
