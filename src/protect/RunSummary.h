// SPDX-License-Identifier: MIT
#pragma once

#include "protect/Batch.h"
#include "protect/MirrorCopy.h"
#include "protect/RunRequest.h"
#include "protect/WrittenList.h"

#include <QList>
#include <QString>

// The one line that ends a run: what was done, and where it went.
namespace protect {

struct RunFigures
{
    const BatchReport& pages;
    const QList<CopiedFile>& copies;
    const WrittenUpdate& listed;
    int failures = 0;
    bool sealed = false;   // the run sealed the mirror's other files
    QString saltNote = {}; // what the run did with the salt; empty when none
};

QString run_summary(const RunRequest& request, const RunFigures& figures);

} // namespace protect
