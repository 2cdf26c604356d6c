// SPDX-License-Identifier: MIT
#pragma once
// quillmoor-cli -r -d run again and again over one site: what each run changed in the output.

#include "CliFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>

#include <sys/stat.h>

inline const QString kOther = QStringLiteral("Other4Password");
inline const QString kBlowfish = QStringLiteral("--format=blowfish");

// What a file of the output is: its bytes (a link's text) and its modification time to the nanosecond.
struct SeenFile
{
    QByteArray bytes;
    qint64 nanoseconds = 0;
    bool operator==(const SeenFile& other) const
    {
        return bytes == other.bytes && nanoseconds == other.nanoseconds;
    }
};

// Every file and link below folder (hidden ones too), by its path below it.
inline QMap<QString, SeenFile> outputSnapshot(const QString& folder)
{
    QMap<QString, SeenFile> seen;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        struct stat st
        {};
        EXPECT_EQ(::lstat(QFile::encodeName(file).constData(), &st), 0);
        QByteArray bytes;
        if (S_ISLNK(st.st_mode)) {
            bytes = QFile::encodeName(QFile::symLinkTarget(file));
        } else {
            QFile in(file);
            EXPECT_TRUE(in.open(QIODevice::ReadOnly));
            bytes = in.readAll();
        }
        seen.insert(QDir(folder).relativeFilePath(file),
                    {bytes, qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec});
    }
    return seen;
}

// The paths whose bytes or time differ between two snapshots, or that only one has.
inline QStringList changedPaths(const QMap<QString, SeenFile>& before, const QMap<QString, SeenFile>& after)
{
    QStringList paths;
    for (auto it = after.cbegin(); it != after.cend(); ++it)
        if (!before.contains(it.key()) || !(before.value(it.key()) == it.value()))
            paths << it.key();
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (!after.contains(it.key()))
            paths << it.key();
    paths.sort();
    return paths;
}

inline QByteArray passwordsFile(const QStringList& passwords)
{
    return passwords.join(u'\n').toUtf8() + '\n';
}

class Runs : public CliTest
{
protected:
    void SetUp() override
    {
        writePage(QStringLiteral("site/index.html"));
        writePage(QStringLiteral("site/about.html"));
        writePage(QStringLiteral("site/posts/first/index.html"));
        writePage(QStringLiteral("site/posts/second/index.html"));
        writeFile(path(QStringLiteral("site/css/style.css")), "body { color: black }\n");
        writeFile(path(QStringLiteral("site/img/logo.png")), QByteArray(4000, 'x'));
        ASSERT_TRUE(QFile::link(QStringLiteral("style.css"), path(QStringLiteral("site/css/main.css"))));
    }
    QString out(const QString& relative = {}) const
    {
        return relative.isEmpty() ? path(QStringLiteral("out")) : path(QStringLiteral("out/") + relative);
    }
    // One password file per password, so a run can be given any set of them.
    QStringList passwordArgs(const QStringList& passwords)
    {
        QStringList args;
        for (const QString& password : passwords) {
            const QString file =
                m_scratch.filePath(QStringLiteral("pw-%1.txt").arg(passwords.indexOf(password)));
            writeFile(file, passwordsFile({password}));
            args << QStringLiteral("--password-file=") + file;
        }
        return args;
    }
    CliRun protect(const QStringList& extra, const QStringList& passwords = {kPassword},
                   const QString& format = kAes)
    {
        return runCli(QStringList{format} + (format == kAes ? QStringList{kFast} : QStringList()) +
                      passwordArgs(passwords) +
                      QStringList{QStringLiteral("-r"), QStringLiteral("-d"), out()} + extra +
                      QStringList{path(QStringLiteral("site"))});
    }
};
