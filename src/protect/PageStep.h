#pragma once

#include "protect/Batch.h"

namespace protect {

// What one page of a batch leaves for the runner besides its report line.
struct StepOutput
{
    QString template_body;
    QString decode_script;
    QString unsyncedFolder; // a folder that got new files not yet flushed to disk
};

// Reads, protects and writes one page of a batch, filling page (its path already set).
// No failure escapes: each is reported in page, and leaves the page's original as it was.
void run_page_step(const BatchRequest& request, qsizetype index, BatchPage& page, StepOutput& out);

} // namespace protect
