// SPDX-License-Identifier: MIT
#pragma once

#include "cli/ReaderOptions.h"
#include "protect/formats/PageFormat.h"

#include <QCommandLineOption>
#include <QList>
#include <QString>

#include <optional>

class QCommandLineParser;

namespace cli {

// The page format a run writes: chosen by name, made by protect::make_format.
using PageFormat = protect::FormatChoice;

// --format and the options only some formats take, kept apart from the command so that it only routes to
// the format chosen.
class FormatOptions
{
public:
    FormatOptions();

    QList<QCommandLineOption> options() const;
    // The format the parsed arguments choose, or nothing with the usage error in error.
    std::optional<PageFormat> read(const QCommandLineParser& parser, QString& error) const;

private:
    // --remember and the Lock control.
    bool readKeeping(const QCommandLineParser& parser, PageFormat& format, QString& error) const;

    QCommandLineOption m_format;
    QCommandLineOption m_kdfIterations;
    QCommandLineOption m_noBanner;
    QCommandLineOption m_clean;
    QCommandLineOption m_newSalt;
    QCommandLineOption m_remember;
    QCommandLineOption m_lockButton;
    QCommandLineOption m_noLockButton;
    ReaderOptions m_reader;
};

// The usage error for several passwords given with a format whose pages open with one only; empty with a
// format that takes several.
QString needs_several_passwords(const QString& formatName);

} // namespace cli
