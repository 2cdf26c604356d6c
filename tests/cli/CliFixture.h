#pragma once

#include "cli/ProtectCommand.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A password that no page, message or file name of these tests contains.
inline const QString kPassword = QStringLiteral("Quill7moorPw");

// Prints QStrings in failure messages.
void PrintTo(const QString& text, std::ostream* os);

// A page with the parts a protector must treat with care.
QByteArray samplePage(const QByteArray& title);

struct CliRun
{
    int status = -1;
    QByteArray out;
    QString err;
};

// Runs the command in-process on buffers, the way the program runs it on the standard streams.
CliRun runCli(const QStringList& arguments, const QByteArray& input = {});

// A temporary folder with helpers to lay out pages and look at what was written.
class CliTest : public ::testing::Test
{
protected:
    QString path(const QString& relative) const { return m_dir.filePath(relative); }
    QString writePage(const QString& relative, const QByteArray& content = {});
    static QByteArray bytes(const QString& path);
    static bool exists(const QString& path);
    // Every file under the folder, relative, sorted.
    QStringList files() const;
    // What the core writes for this source with this password and these options.
    QByteArray expectedPage(const QByteArray& source, const QString& password,
                            const protect::PageOptions& options);
    // se.js as the core writes it.
    QByteArray expectedSeJs();

    QTemporaryDir m_dir;
    QTemporaryDir m_scratch;
};
