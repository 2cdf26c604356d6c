// SPDX-License-Identifier: MIT
#include "app/TextWrap.h"

#include <QTextBoundaryFinder>

namespace app {

namespace {

// Longest run of text that the layout may not break, beyond which its word wrap turns
// slow: a run of n characters costs about n squared, so 8192 characters take tens of
// milliseconds and a megabyte of base64 or ciphertext minutes. A paragraph is laid
// out whole, so the runs of one paragraph add up.
constexpr double slowWrapBudget = 8192.0 * 8192.0;

// The unbreakable runs of one paragraph, by the layout's own line-break rules.
double breakRunCost(const QString& paragraph)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Line, paragraph);
    double cost = 0;
    qsizetype previous = 0;
    for (qsizetype at = finder.toNextBoundary(); at >= 0; at = finder.toNextBoundary()) {
        const double run = double(at - previous);
        cost += run * run;
        previous = at;
        if (at >= paragraph.size()) {
            break;
        }
    }
    return cost;
}

} // namespace

QTextOption::WrapMode textWrapMode(const QString& text)
{
    // A fast pass over runs without white space finds the paragraphs that could be
    // slow; only those get the full line-break analysis, which also breaks at
    // hyphens, slashes and between ideographs.
    const char16_t* units = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype size = text.size();
    qsizetype paragraphStart = 0;
    qsizetype run = 0;
    double cost = 0;
    for (qsizetype i = 0; i <= size; ++i) {
        const char16_t c = i < size ? units[i] : u'\n';
        const bool newLine = c == u'\n' || c == u'\r' || c == 0x2029 || c == 0x2028;
        const bool space = newLine || c == u' ' || c == u'\t' || (c > 0x7f && QChar(c).isSpace());
        if (!space) {
            ++run;
            continue;
        }
        cost += double(run) * double(run);
        run = 0;
        if (!newLine) {
            continue;
        }
        if (cost > slowWrapBudget &&
            breakRunCost(text.mid(paragraphStart, i - paragraphStart)) > slowWrapBudget) {
            return QTextOption::WrapAnywhere;
        }
        cost = 0;
        paragraphStart = i + 1;
    }
    return QTextOption::WrapAtWordBoundaryOrAnywhere;
}

} // namespace app
