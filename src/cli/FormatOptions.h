// SPDX-License-Identifier: MIT
#pragma once

#include "protect/Batch.h"

#include <QCommandLineOption>
#include <QList>
#include <QString>

#include <optional>

class QCommandLineParser;

namespace cli {

// The page format a run writes.
struct PageFormat
{
    bool aes = false;      // --format=aes-gcm
    int kdfIterations = 0; // with aes: the PBKDF2 iterations
};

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

// The run's page step: left empty for the first format (the batch's own); for the second, the key is
// derived here, once for every page of the run. False with the reason when the key cannot be made.
[[nodiscard]] bool make_protector(const PageFormat& format, const QString& password,
                                  const protect::PageOptions& options, const QString& templatePath,
                                  protect::PageProtector& protector, QString& error);

} // namespace cli
