// SPDX-License-Identifier: MIT
#include "app/BackgroundRun.h"

#include "cipher/Secret.h"

#include <QMetaObject>

namespace app {

BackgroundRun::BackgroundRun(QObject* parent) : QObject(parent) {}

// Sets the stop flag, then blocks until the thread has ended, so the thread object is deleted only
// once it has finished.
BackgroundRun::~BackgroundRun()
{
    if (m_thread) {
        m_stop->store(true);
        m_thread->wait();
        delete m_thread;
    }
}

void BackgroundRun::cancel()
{
    m_stop->store(true);
}

// Does nothing while a run is going. Otherwise it drops the previous run's finished thread and
// clears everything the last run told, so the getters describe only this run. A cancel() made
// before start is forgotten.
void BackgroundRun::start(protect::RunRequest request, QStringList passwords)
{
    if (running())
        return;
    delete m_thread;
    m_stop->store(false);
    m_report = {};
    m_errors.clear();
    m_warnings.clear();
    m_links.clear();
    m_done = 0;
    m_thread =
        QThread::create([this, request = std::move(request), passwords = std::move(passwords)]() mutable {
            work(std::move(request), std::move(passwords));
        });
    // Connected before start() so the finished signal cannot be missed.
    connect(m_thread, &QThread::finished, this, &BackgroundRun::finished);
    m_thread->start();
}

// On the run's thread: each event is handed to the window's thread, in order.
void BackgroundRun::work(protect::RunRequest request, QStringList passwords)
{
    // The stop callback holds the flag through its own shared pointer, so the flag stays valid for
    // as long as the request keeps that callback.
    const std::shared_ptr<std::atomic<bool>> stop = m_stop;
    request.stop = [stop] { return stop->load(); };
    // Queues each call to this object's own thread, so the members are only touched there and the
    // calls run in the order they were posted.
    const auto post = [this](auto call) { QMetaObject::invokeMethod(this, call, Qt::QueuedConnection); };
    protect::RunEvents events;
    events.error = [this, post](const QString& text) {
        post([this, text] {
            m_errors << text;
            emit told(text, true);
        });
    };
    events.warning = [this, post](const QString& text) {
        post([this, text] {
            m_warnings << text;
            emit told(text, false);
        });
    };
    events.pagesStarted = [this, post](qsizetype total) {
        post([this, total] {
            // Each stage restarts the count, so itemDone counts within the stage: the first file
            // after three pages reports 1, not 4.
            m_done = 0;
            emit stageStarted(QStringLiteral("pages"), total);
        });
    };
    events.filesStarted = [this, post](qsizetype total) {
        post([this, total] {
            m_done = 0;
            emit stageStarted(QStringLiteral("files"), total);
        });
    };
    events.pageDone = [this, post](const protect::BatchPage& page, const QString& link) {
        post([this, page, link] {
            // A page stopped by a cancel is not told as an error, but it still counts as done.
            if (!page.ok && !page.stopped) {
                m_errors << page.error;
                emit told(page.error, true);
            }
            for (const QString& text : page.warnings) {
                m_warnings << text;
                emit told(text, false);
            }
            if (!link.isEmpty())
                m_links << link;
            emit itemDone(++m_done);
        });
    };
    events.fileDone = [this, post](const protect::CopiedFile& file) {
        post([this, file] {
            if (!file.ok && !file.stopped) {
                m_errors << file.error;
                emit told(file.error, true);
            }
            // A file with a non-empty link_text does not advance the count.
            if (file.link_text.isEmpty())
                emit itemDone(++m_done);
        });
    };

    protect::SiteRun run(std::move(request), events);
    protect::RunReport report;
    // When collecting fails, the run never starts. Its text is told as an error and the report
    // ends as UsageError.
    if (const QString usage = run.collect(); !usage.isEmpty()) {
        events.error(usage);
        report.end = protect::RunReport::End::UsageError;
    } else {
        report = run.run(passwords);
    }
    // Passwords are wiped on this thread once the run no longer needs them, whichever way it
    // ended.
    for (QString& password : passwords)
        cipher::wipe(password);
    // Posted before the thread ends, so it is queued ahead of the finished signal, and report() is
    // filled by the time finished is handled.
    post([this, report = std::move(report)] {
        m_report = report;
        if (!m_report.shareLink.isEmpty())
            m_links << m_report.shareLink;
    });
}

} // namespace app
