// SPDX-License-Identifier: MIT
#pragma once

#include "protect/Batch.h"

namespace fileio {
class HeldFile;
}

namespace protect {

// What one page of a batch leaves for the runner besides its report line.
struct StepOutput
{
    QString template_body;
    QString decode_script;
    QString unsyncedFolder; // a folder that got new files not yet flushed to disk
    QString keptDecoder;    // a decoder file that was there already, so kept: the runner checks it
};

// Reads, protects and writes one page of a batch, filling page (its path already set).
// No failure escapes: each is reported in page, and leaves the page's original as it was.
void run_page_step(const BatchRequest& request, qsizetype index, BatchPage& page, StepOutput& out);

// Replaces a held original with its protected bytes: se.js first when the page needs it, then
// a backup of the bytes read, on disk, then the page, if it still holds those bytes. Nothing is
// written through a link. Returns the failure, naming the page, or empty text. keptDecoder, when
// given, learns the path of a decoder file that was kept.
[[nodiscard]] QString replace_original(const fileio::HeldFile& source, const QString& path,
                                       const QByteArray& bytes, bool decode_inline,
                                       const QString& decode_script,
                                       const QString& decoder_file = QStringLiteral("se.js"),
                                       QString* keptDecoder = nullptr);

} // namespace protect
