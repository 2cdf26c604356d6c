#pragma once

#include <QElapsedTimer>
#include <QString>

class QTextStream;

namespace cli {

// One line on a terminal showing pages done and total, pages per second and the time left,
// redrawn at most ten times a second. Anything else printed meanwhile clears it first; it
// is cleared for good at the end.
class Progress
{
public:
    // Off, it draws nothing: standard error is not a terminal, or the run is quiet.
    Progress(QTextStream& err, qsizetype total, bool on);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void pageDone();
    // Takes the line off the screen; the next page draws it again.
    void clear();

    // The line as drawn after done pages in elapsedMs milliseconds.
    static QString line(qsizetype done, qsizetype total, qint64 elapsedMs);

private:
    QTextStream& m_err;
    qsizetype m_total;
    bool m_on;
    qsizetype m_done = 0;
    bool m_shown = false;
    QElapsedTimer m_clock;
    qint64 m_drawnAt = -1;
};

} // namespace cli
