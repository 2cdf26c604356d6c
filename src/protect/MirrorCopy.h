// SPDX-License-Identifier: MIT
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

namespace protect {

// Makes the folder an output path of a mirror goes into, and checks that it really lies in
// the mirror root once links and ".." are resolved: nothing is ever written outside it.
// Returns the failure, naming the folder and the reason, or empty text.
[[nodiscard]] QString prepare_mirror_folder(const QString& mirrorRoot, const QString& outPath);

struct CopiedFile
{
    QString path;
    QString out_path;
    bool ok = false;
    bool unchanged = false; // already there with the same size, time and mode: left alone
    QString error;          // names the file and the reason
    QString link_text;      // not empty: placed as a link holding this
};

// The files of a mirror that are not protected pages (images, style sheets, fonts, scripts):
// each is copied to its out path with its permission bits and modification time, atomically,
// on several threads, sparse files staying sparse; the links of the site that stay links are
// placed as links. The run's decoder file (se.js) is never replaced once there, as pages
// expect. Copies are left to the system to flush, as cp leaves them.
class MirrorCopy
{
public:
    // followed: the sources reached through a link the user asked to follow; at any other source a
    // link is refused, so a file swapped for one since the folder was read publishes nothing.
    MirrorCopy(QString mirrorRoot, QString decoderFile, int jobs, QSet<QString> followed = {});

    // fileDone is called on the calling thread, in the order of paths, as each copy ends.
    QList<CopiedFile> run(const QStringList& paths, const QStringList& outPaths,
                          const std::function<void(const CopiedFile&)>& fileDone = {}) const;
    // Places each link at its out path holding its text, in order, on the calling thread.
    QList<CopiedFile> link(const QStringList& paths, const QStringList& outPaths, const QStringList& texts,
                           const std::function<void(const CopiedFile&)>& fileDone = {}) const;

private:
    CopiedFile copyOne(const QString& path, const QString& outPath) const;
    QString prepareFolder(const QString& outPath) const;

    QString m_root;
    QString m_decoderFile;
    int m_jobs;
    QSet<QString> m_followed;
    // Output folders made and found inside the root: each is checked once, not once per file.
    mutable std::mutex m_mutex;
    mutable QSet<QString> m_ready;
};

} // namespace protect
