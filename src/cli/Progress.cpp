#include "cli/Progress.h"

#include <QTextStream>

namespace cli {

namespace {

constexpr qint64 kRedrawMs = 100;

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

Progress::Progress(QTextStream& err, qsizetype total, bool on)
    : m_err(err), m_total(total), m_on(on && total > 0)
{
    m_clock.start();
}

Progress::~Progress()
{
    clear();
}

QString Progress::line(qsizetype done, qsizetype total, qint64 elapsedMs)
{
    QString text = QStringLiteral("%1/%2 pages").arg(done).arg(total);
    if (done > 0 && elapsedMs > 0) {
        const double perSecond = double(done) * 1000.0 / double(elapsedMs);
        const qint64 left = qint64(double(total - done) / perSecond + 0.5);
        text += QStringLiteral(", %1 pages/s, %2 left")
                    .arg(perSecond, 0, 'f', perSecond < 10 ? 1 : 0)
                    .arg(clock(left));
    }
    return text;
}

void Progress::pageDone()
{
    ++m_done;
    if (!m_on)
        return;
    const qint64 now = m_clock.elapsed();
    // The first page draws at once; then the line changes at most ten times a second.
    if (m_drawnAt >= 0 && now - m_drawnAt < kRedrawMs && m_done < m_total)
        return;
    m_drawnAt = now;
    m_err << '\r' << line(m_done, m_total, now) << "\x1b[K";
    m_err.flush();
    m_shown = true;
}

void Progress::clear()
{
    if (!m_shown)
        return;
    m_err << "\r\x1b[K";
    m_err.flush();
    m_shown = false;
}

} // namespace cli
