// SPDX-License-Identifier: MIT
#pragma once

#include "protect/formats/PageFormat.h"

#include <QCommandLineOption>
#include <QList>
#include <QString>

#include <optional>

class QCommandLineParser;

namespace cli {

// The page format a run writes: chosen by name, made by protect::make_format.
using PageFormat = protect::FormatChoice;

// --format and --kdf-iterations, kept apart from the command so that it only routes to the format chosen.
class FormatOptions
{
public:
    FormatOptions();

    QList<QCommandLineOption> options() const { return {m_format, m_kdfIterations}; }
    // The format the parsed arguments choose, or nothing with the usage error in error.
    std::optional<PageFormat> read(const QCommandLineParser& parser, QString& error) const;

private:
    QCommandLineOption m_format;
    QCommandLineOption m_kdfIterations;
};

} // namespace cli
