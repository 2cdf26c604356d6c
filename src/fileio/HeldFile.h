// SPDX-License-Identifier: MIT
#pragma once

#include "fileio/AtomicWrite.h"

#include <QByteArray>
#include <QString>

namespace fileio {

// A source page held for the time it takes to protect it. Opening checks that a regular
// file stands at the path (a link is refused rather than followed when asked), takes an
// advisory lock on it, so that two runs of the program never work on the same page at
// once, and reads it whole. The lock lasts as long as the object.
class HeldFile
{
public:
    enum class Status { Closed, Held, NotFound, Busy, Changed, Failed };

    explicit HeldFile(QString path);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    // Held, or why not; error() then names the path and the reason. A run that replaces the page
    // holds it alone (exclusive); runs that only read it share it.
    [[nodiscard]] Status open(bool refuseLink, bool exclusive);
    [[nodiscard]] Status open(bool refuseLink) { return open(refuseLink, refuseLink); }
    Status status() const { return m_status; }
    QString error() const { return m_error; }

    const QByteArray& bytes() const { return m_bytes; }
    FileOwner owner() const { return m_owner; }

    // True when the path still names the held file and that file still holds the bytes
    // read: nothing replaced or edited it meanwhile.
    [[nodiscard]] bool unchanged() const;

private:
    Status fail(Status status, const QString& reason);
    bool unchangedName() const;

    QString m_path;
    int m_fd = -1;
    bool m_refuseLink = false;
    Status m_status = Status::Closed;
    QString m_error;
    QByteArray m_bytes;
    FileOwner m_owner;
    unsigned long long m_device = 0;
    unsigned long long m_inode = 0;
};

} // namespace fileio
