// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QString>

class QTextStream;

namespace cli {

// One line on a terminal showing items done and total, items per second and the time left,
// redrawn at most ten times a second. The rate is measured from the first item done, so the
// time spent finding the pages and starting up does not count, and the line says
// "estimating" until the rate is steady. Anything else printed meanwhile clears it first;
// it is cleared for good at the end.
class Progress
{
public:
    // Off, it draws nothing: standard error is not a terminal, or the run is quiet.
    Progress(QTextStream& err, qsizetype total, bool on, QString unit = QStringLiteral("pages"));
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void pageDone();
    // Takes the line off the screen; the next page draws it again.
    void clear();

    // The line as drawn after done items in elapsedMs milliseconds, the rate measured from the
    // moment startMs at which startDone items were done.
    static QString line(qsizetype done, qsizetype total, qint64 elapsedMs, qint64 startMs = 0,
                        qsizetype startDone = 0, const QString& unit = QStringLiteral("pages"));

private:
    QTextStream& m_err;
    qsizetype m_total;
    bool m_on;
    QString m_unit;
    qsizetype m_done = 0;
    bool m_shown = false;
    QElapsedTimer m_clock;
    qint64 m_drawnAt = -1;
    qint64 m_firstAt = 0;
};

} // namespace cli
