// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

#include <algorithm>

// The span routine as literally as it can be written: every pass searches from the
// first character and copies the whole text. The fast one must agree with it (the
// span tests and the span fuzzer compare them), also on whether it failed.
inline QString literalReplaceSpans(QString text, const QString& startMarker, const QString& endMarker,
                                   const QString& replacement, bool* failed = nullptr)
{
    if (failed)
        *failed = false;
    if (text.indexOf(startMarker, 0, Qt::CaseInsensitive) < 0)
        return text;
    const QString entry = text;
    const auto failure = [&] {
        if (failed)
            *failed = true;
        return entry;
    };
    const auto count = [&text](const QString& marker) {
        return (text.size() - QString(text).remove(marker, Qt::CaseInsensitive).size()) / marker.size();
    };
    const qsizetype starts = count(startMarker);
    const qsizetype ends = count(endMarker);
    if (starts > 32767 || ends > 32767)
        return failure();
    const qsizetype passes = std::min(starts, ends);
    for (qsizetype pass = 0; pass < passes; ++pass) {
        const qsizetype start = text.indexOf(startMarker, 0, Qt::CaseInsensitive);
        if (start < 0)
            return failure();
        const qsizetype end = text.indexOf(endMarker, start, Qt::CaseInsensitive);
        if (end < 0)
            return failure();
        QString span = text.mid(start, end + endMarker.size() - start);
        const qsizetype again = span.mid(startMarker.size()).indexOf(startMarker, 0, Qt::CaseInsensitive);
        if (again >= 0)
            span = span.mid(startMarker.size() + again);
        text.replace(text.indexOf(span), span.size(), replacement);
    }
    return text;
}
