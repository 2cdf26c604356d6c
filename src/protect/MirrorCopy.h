// SPDX-License-Identifier: MIT
#pragma once

#include "protect/PageTypes.h"
#include "protect/PublicFiles.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>

namespace protect {

// Makes the folder an output path of a mirror goes into, and checks that it really lies in
// the mirror root once links and ".." are resolved: nothing is ever written outside it.
// Returns the failure, naming the folder and the reason, or empty text.
// rootCanonical: the top's canonical path when the caller resolved it already (once for a run's pages).
[[nodiscard]] QString prepare_mirror_folder(const QString& mirrorRoot, const QString& outPath,
                                            const QString& rootCanonical = {});

// How a file reached its out path.
enum class FileWay {
    Copied, // as it is
    Sealed, // encrypted under the run's content key
    Opened, // decrypted back from its sealed form
};

struct CopiedFile
{
    QString path;
    QString out_path;
    bool ok = false;
    bool unchanged = false; // already there with the same size, time and mode: left alone
    QString error;          // names the file and the reason
    QString link_text;      // not empty: placed as a link holding this
    FileWay way = FileWay::Copied;
    bool stopped = false; // not ok: the run was stopped before it began; nothing was done
};

// What happens to the files of a mirror besides copying.
struct FileSealing
{
    enum class Mode {
        Copy, // every file copied as it is
        Seal, // every file sealed under key, but those publicFiles names
        Open, // sealed files opened back under one of keys, the others copied
    } mode = Mode::Copy;
    QByteArray key;          // Seal: the run's content key
    PublicFiles publicFiles; // Seal: the files that stay readable
    QList<QByteArray> keys;  // Open: the keys the run's pages were sealed under
    unsigned umask = 077;    // Open: narrows the permission bits of what is opened, as for decrypted pages
};

// The files of a mirror that are not protected pages (images, style sheets, fonts, scripts):
// each is copied to its out path with its permission bits and modification time, atomically,
// on several threads, sparse files staying sparse; the links of the site that stay links are
// placed as links. The run's decoder file (se.js) is never replaced once there, as pages
// expect. With sealing, files are sealed (or opened back) instead of copied, in the same way: atomically,
// with the same permission bits (narrowed by the umask when opened), never through a link. Copies are left to
// the system to flush, as cp leaves them.
class MirrorCopy
{
public:
    // followed: the sources reached through a link the user asked to follow; at any other source a
    // link is refused, so a file swapped for one since the folder was read publishes nothing.
    MirrorCopy(QString mirrorRoot, QString decoderFile, int jobs, QSet<QString> followed = {});

    // Seal or Open instead of copying; relative paths then go with run's paths.
    void setSealing(FileSealing sealing) { m_sealing = std::move(sealing); }
    // Asked before each file.
    void setStop(StopCheck stop) { m_stop = std::move(stop); }

    // fileDone is called on the calling thread, in the order of paths, as each copy ends. relativePaths:
    // each file's path below the mirror's top, which sealing binds the file to (needed unless copying).
    QList<CopiedFile> run(const QStringList& paths, const QStringList& outPaths,
                          const std::function<void(const CopiedFile&)>& fileDone = {},
                          const QStringList& relativePaths = {}) const;
    // Places each link at its out path holding its text, in order, on the calling thread.
    QList<CopiedFile> link(const QStringList& paths, const QStringList& outPaths, const QStringList& texts,
                           const std::function<void(const CopiedFile&)>& fileDone = {}) const;

private:
    CopiedFile copyOne(const QString& path, const QString& outPath, const QString& relative) const;
    QString prepareFolder(const QString& outPath) const;

    QString m_root;
    QString m_decoderFile;
    int m_jobs;
    QSet<QString> m_followed;
    FileSealing m_sealing;
    StopCheck m_stop;
    // Output folders made and found inside the root: each is checked once, not once per file.
    mutable std::mutex m_mutex;
    mutable QSet<QString> m_ready;
};

} // namespace protect
