// SPDX-License-Identifier: MIT
#pragma once

// A test's own temporary folder, with the helpers that lay out its files and read them back.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <utility>

// Writes a whole file; the test fails where it cannot be made or written.
inline void putFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file's bytes, or missing when it cannot be read.
inline QByteArray fileBytes(const QString& path, const QByteArray& missing = {})
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : missing;
}

class TestFolder
{
public:
    // missing: what bytes() gives for a file that cannot be read.
    explicit TestFolder(QByteArray missing = {}) : m_missing(std::move(missing)) {}

    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Writes a file of the folder; the test fails where it cannot be made.
    void put(const QString& name, const QByteArray& bytes) const { putFile(path(name), bytes); }
    QByteArray bytes(const QString& name) const { return fileBytes(path(name), m_missing); }

    QTemporaryDir m_dir;

private:
    QByteArray m_missing;
};
