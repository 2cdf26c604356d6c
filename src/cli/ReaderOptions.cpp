// SPDX-License-Identifier: MIT
#include "cli/ReaderOptions.h"

#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace cli {

namespace {

using Field = QString protect::ReaderTexts::*;

// Each word: its option (and key in the file), where it goes, and what --help says of it.
struct WordInfo
{
    // The option's name and also its key in the reader-texts JSON file.
    const char* name;
    // The member of ReaderTexts that this word's value is written to, through texts.*field.
    Field field;
    // The placeholder that --help shows for the option's value.
    const char* valueName;
    const char* description;
};

// The single table behind the command-line options, the JSON keys and the list of key names. A
// word added here becomes both an option and a key.
const WordInfo s_words[] = {
    {"title", &protect::ReaderTexts::title, "text",
     "With --format=aes-gcm: the page's title before it is opened (default: Protected page)."},
    {"instructions", &protect::ReaderTexts::instructions, "text",
     "With --format=aes-gcm: the label of the password field (default: Enter password)."},
    {"button", &protect::ReaderTexts::button, "text",
     "With --format=aes-gcm: the text of the button (default: Open page)."},
    {"wrong-password-text", &protect::ReaderTexts::wrong, "text",
     "With --format=aes-gcm: what the page says after a wrong password."},
    {"damaged-page-text", &protect::ReaderTexts::damaged, "text",
     "With --format=aes-gcm: what the page says when its encrypted text was changed or cut short."},
    {"lang", &protect::ReaderTexts::lang, "tag",
     "With --format=aes-gcm: the page's language, a BCP 47 tag such as de or pt-BR (default: en)."},
    {"accent-colour", &protect::ReaderTexts::accent, "colour",
     "With --format=aes-gcm: the colour of the button and the focus ring, as #rgb, #rrggbb or a CSS "
     "colour's name."},
    {"background-colour", &protect::ReaderTexts::background, "colour",
     "With --format=aes-gcm: the colour behind the form, as #rgb, #rrggbb or a CSS colour's name."},
};

// The key names joined by commas, in table order, for the unknown-key message.
QString keyNames()
{
    QStringList names;
    for (const WordInfo& word : s_words)
        names << QString::fromLatin1(word.name);
    return names.join(QStringLiteral(", "));
}

} // namespace

ReaderOptions::ReaderOptions()
    : m_file(QStringLiteral("reader-texts"),
             QStringLiteral("With --format=aes-gcm: read the reader's words from <file>, a JSON object whose "
                            "keys are the names of these options, such as {\"title\": \"Members\", "
                            "\"lang\": \"de\"}; an option given on the command line wins over the file."),
             QStringLiteral("file"))
{
    // Each option keeps its table field beside it, so read() can store a value without looking up
    // the name again.
    for (const WordInfo& word : s_words)
        m_words.append(
            {QCommandLineOption(QString::fromLatin1(word.name), QString::fromUtf8(word.description),
                                QString::fromLatin1(word.valueName)),
             word.field});
}

// The word options come in table order, with --reader-texts last.
QList<QCommandLineOption> ReaderOptions::options() const
{
    QList<QCommandLineOption> all;
    for (const Word& word : m_words)
        all << word.option;
    return all << m_file;
}

// Names each set option by its first name with "--" in front, such as "--title", and includes
// --reader-texts when it was given.
QStringList ReaderOptions::given(const QCommandLineParser& parser) const
{
    QStringList set;
    for (const QCommandLineOption& option : options()) {
        if (parser.isSet(option))
            set << QStringLiteral("--") + option.names().constFirst();
    }
    return set;
}

// Starts from ReaderTexts' defaults and applies the file first, then each option given on the
// command line, so the command line wins field by field. If the file fails, error says why and
// nothing is returned.
std::optional<protect::ReaderTexts> ReaderOptions::read(const QCommandLineParser& parser,
                                                        QString& error) const
{
    protect::ReaderTexts texts;
    if (parser.isSet(m_file)) {
        const std::optional<protect::ReaderTexts> fromFile =
            read_reader_texts_file(parser.value(m_file), error);
        if (!fromFile)
            return std::nullopt;
        texts = *fromFile;
    }
    for (const Word& word : m_words) {
        if (parser.isSet(word.option))
            texts.*word.field = parser.value(word.option);
    }
    return texts;
}

std::optional<protect::ReaderTexts> read_reader_texts_file(const QString& path, QString& error)
{
    // The error text is set here, and the lambda's std::nullopt turns into an empty optional in
    // every caller's return.
    const auto failure = [&](const QString& reason) {
        error = QStringLiteral("reader texts %1: %2").arg(path, reason);
        return std::nullopt;
    };
    // A regular file only: a pipe nobody writes, or a device, would hold the run.
    const QFileInfo info(path);
    if (!info.exists())
        return failure(QStringLiteral("no such file"));
    if (!info.isFile())
        return failure(QStringLiteral("not a regular file"));
    // The size is checked before opening, so an oversized file is refused without being read.
    if (info.size() > kMaxReaderTextsBytes)
        return failure(
            QStringLiteral("larger than %1 bytes, too large for a page's words").arg(kMaxReaderTextsBytes));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(file.errorString());
    // Reading one byte past the limit catches a file that grew after the size check.
    const QByteArray bytes = file.read(kMaxReaderTextsBytes + 1);
    if (bytes.size() > kMaxReaderTextsBytes)
        return failure(
            QStringLiteral("larger than %1 bytes, too large for a page's words").arg(kMaxReaderTextsBytes));

    QJsonParseError parsed{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parsed);
    if (parsed.error != QJsonParseError::NoError)
        return failure(
            QStringLiteral("not valid JSON: %1 at byte %2").arg(parsed.errorString()).arg(parsed.offset));
    if (!document.isObject())
        return failure(QStringLiteral("must hold one JSON object, such as {\"title\": \"Members\"}"));

    protect::ReaderTexts texts;
    const QJsonObject object = document.object();
    // Any key not in the table refuses the whole file instead of being skipped. Keys that are
    // missing keep their defaults.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const WordInfo* word = nullptr;
        // A linear search over the table, matching the key exactly and with case.
        for (const WordInfo& known : s_words) {
            if (it.key() == QLatin1String(known.name))
                word = &known;
        }
        if (!word)
            return failure(QStringLiteral("unknown key '%1' (the keys are %2)").arg(it.key(), keyNames()));
        // A number, boolean, array or null is refused here, not turned into text.
        if (!it.value().isString())
            return failure(QStringLiteral("the value of '%1' is not a string").arg(it.key()));
        texts.*word->field = it.value().toString();
    }
    return texts;
}

} // namespace cli
