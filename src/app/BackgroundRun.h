// SPDX-License-Identifier: MIT
#pragma once

#include "protect/SiteRun.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

namespace app {

// A SiteRun on a thread of its own, so the window repaints and answers while it works. What the run tells
// arrives as signals on the window's thread. cancel() stops it cleanly: pages and files already begun are
// finished whole (each is written under a temporary name and renamed), the rest are left as they were.
class BackgroundRun : public QObject
{
    Q_OBJECT

public:
    explicit BackgroundRun(QObject* parent = nullptr);
    ~BackgroundRun() override; // waits for a run still going, after asking it to stop

    // Starts the run; a usage error from collecting its pages ends it at once (finished, with the error
    // told). Only one run at a time.
    void start(protect::RunRequest request, QStringList passwords);
    void cancel();
    bool running() const { return m_thread != nullptr && m_thread->isRunning(); }
    bool cancelled() const { return m_stop->load(); }

    // Once finished: what the run reported, the warnings and failures it told, and its share links.
    const protect::RunReport& report() const { return m_report; }
    const QStringList& errors() const { return m_errors; }
    const QStringList& warnings() const { return m_warnings; }
    const QStringList& shareLinks() const { return m_links; }

signals:
    void stageStarted(const QString& unit, qsizetype total); // "pages" or "files"
    void itemDone(qsizetype done);
    void told(const QString& text, bool isError);
    void finished();

private:
    void work(protect::RunRequest request, QStringList passwords);

    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    QThread* m_thread = nullptr;
    protect::RunReport m_report;
    QStringList m_errors;
    QStringList m_warnings;
    QStringList m_links;
    qsizetype m_done = 0;
};

} // namespace app
