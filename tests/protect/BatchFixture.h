// SPDX-License-Identifier: MIT
#pragma once

#include "TestFiles.h"
#include "cipher/Scripts.h"
#include "protect/Batch.h"
#include "protect/formats/Formats.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Two folders of small pages, a request that protects them, and helpers to look at what was written.
class Batch : public ::testing::Test, public TestFolder
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("one")));
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("two")));
        put(QStringLiteral("one/a.htm"), "<p>page a</p>");
        put(QStringLiteral("one/b.htm"), "<p>page b</p>");
        put(QStringLiteral("two/c.htm"), "<p>page c</p>");
        m_settings.password = QStringLiteral("Secret99");
        m_settings.enc_script = cipher::encoding_script();
        m_settings.templatePath = path(QStringLiteral("no-template.htm"));
    }

    bool isProtectedPage(const QString& name) const { return bytes(name).startsWith("<HTML><HEAD><script"); }

    protect::BatchReport run(const QStringList& names)
    {
        m_request.paths.clear();
        for (const QString& name : names)
            m_request.paths.append(path(name));
        m_done.clear();
        return protect::run_batch(request(), {},
                                  [this](const protect::BatchPage& page) { m_done.append(page.path); });
    }
    // The request with its format: the one a test set, or the first format made from m_settings.
    protect::BatchRequest request() const
    {
        protect::BatchRequest made = m_request;
        if (!made.action)
            made.action = protect::protect_action(protect::make_format({}, m_settings).value());
        return made;
    }

    protect::BatchRequest m_request;
    protect::RunSettings m_settings;
    QStringList m_done;
};
