// SPDX-License-Identifier: MIT
#pragma once

#include "protect/formats/PageFormat.h"

#include <QCommandLineOption>
#include <QList>
#include <QString>

#include <optional>

class QCommandLineParser;

namespace cli {

// A page's words for the reader larger than this is no such file: the wrong file, or a device.
inline constexpr qint64 kMaxReaderTextsBytes = qint64(64) * 1024;

// The words the reader sees before the password: one option per word, and --reader-texts FILE, a JSON
// object with the options' names as keys ({"title": "...", "lang": "de"}). Options given on the command
// line win over the file.
class ReaderOptions
{
public:
    ReaderOptions();

    QList<QCommandLineOption> options() const;
    // The options among these that the parsed arguments set, as --name.
    QStringList given(const QCommandLineParser& parser) const;
    // The words the parsed arguments give, or nothing with the usage error in error (naming the file when
    // it comes from the file). Nothing is checked for a page here: protect::check_reader_texts does that.
    std::optional<protect::ReaderTexts> read(const QCommandLineParser& parser, QString& error) const;

private:
    struct Word
    {
        QCommandLineOption option;
        QString protect::ReaderTexts::*field;
    };
    QList<Word> m_words;
    QCommandLineOption m_file;
};

// The words of a --reader-texts file, or nothing with what is wrong with it in error.
std::optional<protect::ReaderTexts> read_reader_texts_file(const QString& path, QString& error);

} // namespace cli
