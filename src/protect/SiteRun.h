// SPDX-License-Identifier: MIT
#pragma once

#include "protect/Batch.h"
#include "protect/MirrorCopy.h"
#include "protect/PageList.h"
#include "protect/RunRequest.h"
#include "protect/SaltChoice.h"
#include "protect/WrittenList.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <future>
#include <memory>

// One run over pages, folders or a whole site, the same for every front end: the command line and the window
// hand in a request and the passwords, and show what the run tells and reports. Collecting the pages, the
// format made once (with the salt of pages already there), the batch, a mirror's other files (copied, sealed
// or opened back), its service worker and links, the flush, the list of written files and the summary are all
// the run's.
namespace protect {

class OpenAction;

struct RunReport
{
    enum class End { Done, UsageError, Failed, Stopped };
    End end = End::Done;
    int failures = 0;
    BatchReport pages;
    QList<CopiedFile> copies;
    WrittenUpdate listed;
    QByteArray pageBytes; // -o -: the page, for the caller to write
    QString shareLink;    // -o: the written page's share link, when the run makes them
    QString summary;      // one line: what was done and where it went (its failures counted)
};

class SiteRun
{
public:
    SiteRun(RunRequest request, RunEvents events);
    ~SiteRun();
    SiteRun(const SiteRun&) = delete;
    SiteRun& operator=(const SiteRun&) = delete;

    // The pages and files the run covers, found before any password is asked for: a usage error then costs
    // no typing. Empty, or the usage error.
    [[nodiscard]] QString collect();
    const PageList& pages() const { return m_pages; }
    // The format the run protected in, once it is made; none before and for a decrypting run.
    std::shared_ptr<const PageFormat> format() const { return m_format; }

    // Protects (or opens) what collect found with passwords, the first one first; said as it goes.
    [[nodiscard]] RunReport run(const QStringList& passwords);

private:
    RunReport prepare(const QStringList& passwords);
    RunReport runOne();
    RunReport runBatch();
    QString decoderNameTaken() const;
    QString shareLink(const QString& relative) const;
    RunReport ended(RunReport::End end, const QString& text);
    void error(const QString& text) const;
    void warning(const QString& text) const;

    RunRequest m_request;
    RunEvents m_events;
    PageList m_pages;
    std::shared_ptr<const PageFormat> m_format; // protecting runs
    std::shared_ptr<const PageAction> m_action;
    std::shared_ptr<const OpenAction> m_opening; // decrypting runs
    SaltChoice m_salt;
    QString m_workerWritten; // the service worker, when this run wrote it
    // A mirror as the run found it, read while the password's key is derived.
    struct MirrorBefore
    {
        QSet<QString> folders; // the folders there before the run
        WrittenMarks marks;    // the fingerprints its list holds
        PageRelations related; // how its pages relate (relate_pages)
    };
    std::future<MirrorBefore> m_before;
};

} // namespace protect
