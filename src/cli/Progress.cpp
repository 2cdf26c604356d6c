// SPDX-License-Identifier: MIT
#include "cli/Progress.h"

#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace cli {

namespace {

// The shortest gap between two redraws: 100 ms allows at most ten a second.
constexpr qint64 kRedrawMs = 100;
// After this long of measuring, the rate counts as steady however few items were done.
constexpr qint64 kSteadyMs = 3000;

// Formats seconds as m:ss, or as h:mm:ss from one hour up: 75 gives 1:15, and 3725 gives 1:02:05.
QString clock(qint64 seconds)
{
    if (seconds >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(seconds / 3600)
            .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(seconds % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

Progress::Progress(QTextStream& err, qsizetype total, bool on, QString unit)
    : m_err(err), m_total(total), m_on(on && total > 0), m_unit(std::move(unit))
{
    m_clock.start();
}

Progress::~Progress()
{
    clear();
}

QString Progress::line(qsizetype done, qsizetype total, qint64 elapsedMs, qint64 startMs, qsizetype startDone,
                       const QString& unit)
{
    QString text = QStringLiteral("%1/%2 %3").arg(done).arg(total).arg(unit);
    if (done <= 0)
        return text;
    // The rate counts only the time and items since startMs and startDone, not those before.
    const qint64 measuredMs = elapsedMs - startMs;
    const qsizetype measured = done - startDone;
    // A rate from the first few items says little: the first ones warm the engine up.
    const bool steady = measured > 0 && measuredMs > 0 &&
                        (measuredMs >= kSteadyMs || measured >= std::max<qsizetype>(10, total / 100));
    if (!steady)
        return text + QStringLiteral(", estimating");
    const double perSecond = double(measured) * 1000.0 / double(measuredMs);
    // For example, 100 items left at 4 per second gives 25 seconds, shown as 0:25.
    const qint64 left = std::llround(double(total - done) / perSecond);
    return text + QStringLiteral(", %1 %2/s, %3 left")
                      .arg(perSecond, 0, 'f', perSecond < 10 ? 1 : 0)
                      .arg(unit, clock(left));
}

void Progress::pageDone()
{
    ++m_done;
    if (!m_on)
        return;
    const qint64 now = m_clock.elapsed();
    // The first page's time starts the measurement, and startDone is 1, so start-up time is left
    // out of the rate.
    if (m_done == 1)
        m_firstAt = now;
    // The first page draws at once; then the line changes at most ten times a second.
    if (m_drawnAt >= 0 && now - m_drawnAt < kRedrawMs && m_done < m_total)
        return;
    m_drawnAt = now;
    // The carriage return goes back to the line's start, and "\x1b[K" erases what a longer earlier
    // line left after the new text.
    m_err << '\r' << line(m_done, m_total, now, m_firstAt, 1, m_unit) << "\x1b[K";
    m_err.flush();
    m_shown = true;
}

void Progress::clear()
{
    if (!m_shown)
        return;
    // Only when something was drawn, so clearing twice, or with drawing off, writes nothing.
    m_err << "\r\x1b[K";
    m_err.flush();
    m_shown = false;
}

} // namespace cli
