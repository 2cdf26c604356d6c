// SPDX-License-Identifier: MIT
#pragma once

#include "protect/MirrorCopy.h"
#include "protect/PageStep.h"
#include "protect/PageTypes.h"
#include "protect/formats/PageFormat.h"

#include <QString>
#include <QStringList>

#include <functional>

// What a run over pages or a site is asked to do, and what it tells as it goes (SiteRun).
namespace protect {

struct RunRequest
{
    QStringList inputs; // pages and folders, as given
    // The inputs are the run's pages as they are, one step each, in their order, even a path named twice
    // (the window's list of dropped pages); otherwise they are collected (collect_pages).
    bool asListed = false;
    bool recursive = false;
    SaveMode mode = SaveMode::Subfolder;
    QString directory;        // Mirror: the output folder
    bool pagesOnly = false;   // Mirror: the pages alone, no other file
    bool copyLinks = false;   // Mirror: what links out of the site lead to is copied
    bool deleteStale = false; // Mirror: the files earlier runs wrote that the inputs no longer give removed
    // One page into this file instead ("-": its bytes come back in the report, for the caller's stream).
    QString output;
    bool toOutput = false;
    bool decrypt = false; // pages opened back to their text instead of protected
    FormatChoice format;
    PageOptions options;
    QString templatePath;
    QStringList publicGlobs; // a sealed mirror: the files left readable
    QString shareUrl;        // the address the output's top is served under: a share link per page
    bool sync = false;       // what the run writes is on disk before it ends
    int jobs = 0;            // 0: one worker per core
    std::function<void(const QString& path, PageStage stage)> stageHook = {};
    // Asked before each page and file: once true, the run starts no more of them (the window's Cancel);
    // what it wrote is flushed and listed as after any run.
    StopCheck stop = {};
};

// What a run tells as it goes, on the calling thread. Every callback may be left empty.
struct RunEvents
{
    std::function<void(const QString& text)> error;   // names its file and the reason
    std::function<void(const QString& text)> warning; // the same
    // A path the walk passed over and why (nothing of the run).
    std::function<void(const QString& note)> passedOver;
    // Pages, then files: how many the stage has; each then ends in pageDone or fileDone.
    std::function<void(qsizetype pages)> pagesStarted;
    std::function<void(qsizetype files)> filesStarted;
    // A page done (or failed, or skipped); shareLink: its link when the run makes them and it was written.
    std::function<void(const BatchPage& page, const QString& shareLink)> pageDone;
    // A file of a mirror copied, sealed or opened, or a link placed.
    std::function<void(const CopiedFile& file)> fileDone;
    // A stale file --delete removed.
    std::function<void(const QString& path)> removed;
};

} // namespace protect
