// SPDX-License-Identifier: MIT
#include "BatchFixture.h"
#include "QStringPrint.h"
#include "cipher/Scripts.h"
#include "protect/Batch.h"
#include "protect/PageList.h"
#include "protect/PasswordRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// ---- password rules ----

TEST(PasswordRules, lengthThenBothLetterCases)
{
    using V = protect::PasswordVerdict;
    // Length is checked before letter case, so "Abcde" (five characters) is TooShort even though
    // it mixes cases. Only ASCII letters count as the two cases: é/É and Cyrillic pairs still give
    // NoMixedCase. Spaces count toward the length.
    const struct
    {
        QString password;
        V::Kind kind;
    } cases[] = {
        {QStringLiteral("Abcde"), V::TooShort},        {QStringLiteral(""), V::TooShort},
        {QStringLiteral("abcdefgh"), V::NoMixedCase},  {QStringLiteral("ABCDEFGH"), V::NoMixedCase},
        {QStringLiteral(u"éÉàÀ1234"), V::NoMixedCase}, {QStringLiteral(u"ПпЖж99"), V::NoMixedCase},
        {QStringLiteral("1a2B34"), V::Accepted},       {QStringLiteral(u"  é Zq! "), V::Accepted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password.toStdString());
        EXPECT_EQ(protect::check_password(c.password).kind, c.kind);
    }

    // Each verdict carries its own caption and message, and the two refusals use different
    // captions.
    const V shortOne = protect::check_password(QStringLiteral("aB"));
    EXPECT_EQ(shortOne.caption, QStringLiteral("Quillmoor"));
    EXPECT_EQ(shortOne.message, QStringLiteral("Password must be at least 6 characters"));
    const V oneCase = protect::check_password(QStringLiteral("abcdefg"));
    EXPECT_EQ(oneCase.caption, QStringLiteral("Password not accepted"));
    EXPECT_EQ(oneCase.message,
              QStringLiteral("Password not accepted!\r\n\r\nEach password must contain at least one "
                             "lower case letter and at least one UPPER CASE letter"));
    // Six characters with one uppercase ASCII letter is the shortest accepted form.
    EXPECT_TRUE(protect::check_password(QStringLiteral("aaaaaA")).accepted());
}

// ---- the list of pages ----

TEST(BatchPaths, linesLongerThanSevenCharactersAreTakenUnchanged)
{
    // Lines are split on the given separator and kept untrimmed. Lines of seven characters or
    // fewer are dropped: the empty line, "/a/c.ht" and "1234567". "12345678\n/y.htm" stays one
    // entry because it has only \n.
    const QString list =
        QStringLiteral("/a/b.htm\r\n\r\n/a/c.ht\r\n /x/ page.html \r\n1234567\r\n12345678\n/y.htm\r\n");
    EXPECT_EQ(protect::batch_paths(list, QStringLiteral("\r\n")),
              (QStringList{"/a/b.htm", " /x/ page.html ", "12345678\n/y.htm"}));
    EXPECT_EQ(protect::batch_paths(QStringLiteral("/a/b.htm\n/a/c.htm"), QStringLiteral("\n")),
              (QStringList{"/a/b.htm", "/a/c.htm"}));
    EXPECT_TRUE(protect::batch_paths(QStringLiteral("a.htm\r\nb.htm"), QStringLiteral("\r\n")).isEmpty());
    EXPECT_TRUE(protect::batch_paths(QString(), QStringLiteral("\r\n")).isEmpty());
}

// ---- the batch ----

TEST_F(Batch, subfolderModeWritesIntoSEWithOneScriptPerFolder)
{
    // The fixture's default is subfolder mode: each page goes into an SE folder beside its source,
    // with one se.js per folder holding the decoder plus CRLF.
    const protect::BatchReport report = run({"one/a.htm", "one/b.htm", "two/c.htm"});
    EXPECT_EQ(report.failures(), 0);
    // m_done receives every requested path in order; a later test shows it includes failed ones.
    EXPECT_EQ(m_done, m_request.paths);
    ASSERT_EQ(report.pages.size(), 3);
    EXPECT_EQ(report.pages[0].out_path, path("one/SE/a.htm"));
    for (const char* name : {"one/SE/a.htm", "one/SE/b.htm", "two/SE/c.htm"})
        EXPECT_TRUE(isProtectedPage(name)) << name;
    const QByteArray script = cipher::decoding_script().toUtf8() + "\r\n";
    EXPECT_EQ(bytes("one/SE/se.js"), script);
    EXPECT_EQ(bytes("two/SE/se.js"), script);
    EXPECT_EQ(bytes("one/a.htm"), QByteArray("<p>page a</p>")); // sources untouched
    // QDir's default filter counts "." and "..", so 2 + 3 means a.htm, b.htm and se.js.
    EXPECT_EQ(QDir(path("one/SE")).count(), 2 + 3u);

    // A second run replaces the pages and keeps the folder's se.js.
    put("one/SE/se.js", "// the user's own copy");
    put("one/SE/a.htm", "old");
    EXPECT_EQ(run({"one/a.htm"}).failures(), 0);
    EXPECT_TRUE(isProtectedPage("one/SE/a.htm"));
    EXPECT_EQ(bytes("one/SE/se.js"), QByteArray("// the user's own copy"));
}

TEST_F(Batch, inlineDecoderWritesNoScriptFile)
{
    m_settings.options.decode_inline = true;
    EXPECT_EQ(run({"one/a.htm", "two/c.htm"}).failures(), 0);
    EXPECT_TRUE(isProtectedPage("one/SE/a.htm"));
    EXPECT_FALSE(QFileInfo::exists(path("one/SE/se.js")));
    EXPECT_FALSE(QFileInfo::exists(path("two/SE/se.js")));
}

TEST_F(Batch, overwriteModeBacksUpThenReplacesThePage)
{
    // In overwrite mode an older .bak is replaced by the current source. se.js lands beside the
    // page, and no SE folder is made.
    m_request.mode = protect::SaveMode::Overwrite;
    put("one/a.htm.bak", "an older backup");
    EXPECT_EQ(run({"one/a.htm", "two/c.htm"}).failures(), 0);
    EXPECT_EQ(bytes("one/a.htm.bak"), QByteArray("<p>page a</p>"));
    EXPECT_EQ(bytes("two/c.htm.bak"), QByteArray("<p>page c</p>"));
    EXPECT_TRUE(isProtectedPage("one/a.htm"));
    EXPECT_TRUE(isProtectedPage("two/c.htm"));
    EXPECT_TRUE(QFileInfo::exists(path("one/se.js")));
    EXPECT_TRUE(QFileInfo::exists(path("two/se.js")));
    EXPECT_FALSE(QFileInfo::exists(path("one/SE")));
}

TEST_F(Batch, failingPagesAreReportedAndTheOthersStillDone)
{
    for (const auto mode : {protect::SaveMode::Overwrite, protect::SaveMode::Subfolder}) {
        SCOPED_TRACE(mode == protect::SaveMode::Overwrite ? "overwrite" : "subfolder");
        m_request.mode = mode;
        // A directory named like a page cannot be read. mkpath succeeds again on the second pass
        // because the path already exists.
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("one/folder.htm")));
        const protect::BatchReport report = run({"one/folder.htm", "missing-folder/x.htm", "one/a.htm"});
        ASSERT_EQ(report.pages.size(), 3);
        EXPECT_EQ(report.failures(), 2);
        EXPECT_TRUE(report.pages[0].error.contains(QDir::toNativeSeparators(path("one/folder.htm"))));
        EXPECT_TRUE(report.pages[1].error.contains(QDir::toNativeSeparators(path("missing-folder/x.htm"))));
        EXPECT_TRUE(report.pages[2].ok);
        EXPECT_EQ(m_done.size(), 3);
    }
    // A failing page does not create its missing folder.
    EXPECT_FALSE(QFileInfo::exists(path("missing-folder")));
}

TEST_F(Batch, overwriteLeavesAPageUntouchedWhenItsBackupFails)
{
    m_request.mode = protect::SaveMode::Overwrite;
    // A directory at the backup's path makes the backup fail, so the page is left as it was and
    // the next page is still processed.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("one/a.htm.bak"))); // no file can take this name
    const protect::BatchReport report = run({"one/a.htm", "one/b.htm"});
    ASSERT_EQ(report.pages.size(), 2);
    EXPECT_FALSE(report.pages[0].ok);
    EXPECT_TRUE(report.pages[0].error.contains(QDir::toNativeSeparators(path("one/a.htm"))))
        << report.pages[0].error;
    EXPECT_EQ(bytes("one/a.htm"), QByteArray("<p>page a</p>"));
    EXPECT_TRUE(report.pages[1].ok);
    EXPECT_TRUE(isProtectedPage("one/b.htm"));
}

TEST_F(Batch, overwriteRefusesAPageThatIsAlreadyProtectedSoItsBackupSurvives)
{
    m_request.mode = protect::SaveMode::Overwrite;
    // After the first run, a.htm.bak holds the original. A second overwrite must refuse the page,
    // or the backup would be replaced with a protected copy.
    ASSERT_EQ(run({"one/a.htm"}).failures(), 0);
    const QByteArray protectedOnce = bytes("one/a.htm");

    const protect::BatchReport again = run({"one/a.htm", "one/b.htm"});
    ASSERT_EQ(again.pages.size(), 2);
    EXPECT_FALSE(again.pages[0].ok);
    EXPECT_TRUE(again.pages[0].error.contains(QStringLiteral("already a protected page")))
        << again.pages[0].error;
    EXPECT_EQ(bytes("one/a.htm.bak"), QByteArray("<p>page a</p>"));
    EXPECT_EQ(bytes("one/a.htm"), protectedOnce);
    EXPECT_TRUE(again.pages[1].ok);

    // Into the subfolder nothing is lost, so a protected page may be protected again.
    m_request.mode = protect::SaveMode::Subfolder;
    EXPECT_EQ(run({"one/a.htm"}).failures(), 0);
}

TEST_F(Batch, failedProtectionWritesNothing)
{
    // A script that throws makes every protection fail. In both modes no SE folder, .bak or se.js
    // appears in "one".
    m_settings.enc_script = QStringLiteral("function pre_encodeblowfish(t, p) { throw new Error('no'); }");
    for (const auto mode : {protect::SaveMode::Overwrite, protect::SaveMode::Subfolder}) {
        m_request.mode = mode;
        const protect::BatchReport report = run({"one/a.htm", "two/c.htm"});
        EXPECT_EQ(report.failures(), 2);
        EXPECT_TRUE(report.pages[0].error.contains(QDir::toNativeSeparators(path("one/a.htm"))));
    }
    EXPECT_EQ(bytes("one/a.htm"), QByteArray("<p>page a</p>"));
    EXPECT_EQ(QDir(path("one")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              (QStringList{"a.htm", "b.htm"}));
}

TEST_F(Batch, subfolderThatCannotBeMadeIsReported)
{
    // A file where the SE folder should go blocks that folder's pages only. The file is left
    // unchanged, and the other folder still succeeds.
    put("one/SE", "a file where the folder would go");
    const protect::BatchReport report = run({"one/a.htm", "two/c.htm"});
    EXPECT_FALSE(report.pages[0].ok);
    EXPECT_TRUE(report.pages[0].error.contains(QDir::toNativeSeparators(path("one/SE"))));
    EXPECT_TRUE(report.pages[1].ok);
    EXPECT_EQ(bytes("one/SE"), QByteArray("a file where the folder would go"));
}

TEST_F(Batch, aMissingPageIsAFailureAndNothingIsWrittenForIt)
{
    for (const auto mode : {protect::SaveMode::Overwrite, protect::SaveMode::Subfolder}) {
        SCOPED_TRACE(mode == protect::SaveMode::Overwrite ? "overwrite" : "subfolder");
        m_request.mode = mode;
        // A copy in SE from an earlier run must survive when its source is missing. No page or
        // backup is written for the missing source.
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("two/SE")));
        put("two/SE/gone.htm", "a good copy from an earlier run");
        const protect::BatchReport report = run({"two/gone.htm", "two/c.htm"});
        ASSERT_EQ(report.pages.size(), 2);
        EXPECT_FALSE(report.pages[0].ok);
        EXPECT_TRUE(report.pages[0].error.contains(QDir::toNativeSeparators(path("two/gone.htm"))));
        EXPECT_TRUE(report.pages[0].error.contains(QStringLiteral("not found"))) << report.pages[0].error;
        EXPECT_TRUE(report.pages[1].ok);
        EXPECT_FALSE(QFileInfo::exists(path("two/gone.htm")));
        EXPECT_FALSE(QFileInfo::exists(path("two/gone.htm.bak")));
        EXPECT_EQ(bytes("two/SE/gone.htm"), QByteArray("a good copy from an earlier run"));
    }
}

TEST(WriteProtectedPage, scriptBesideThePageOnlyWhenMissing)
{
    QTemporaryDir dir;
    const QString page = dir.filePath(QStringLiteral("p.htm"));
    // The script is written beside the page with CRLF appended only when no se.js exists; a second
    // call with other text keeps the first.
    EXPECT_TRUE(
        protect::write_protected_page(page, QStringLiteral("<HTML>"), false, QStringLiteral("js")).isEmpty());
    QFile script(dir.filePath(QStringLiteral("se.js")));
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    EXPECT_EQ(script.readAll(), QByteArray("js\r\n"));
    script.close();

    EXPECT_TRUE(protect::write_protected_page(page, QStringLiteral("<HTML>"), false, QStringLiteral("new"))
                    .isEmpty());
    ASSERT_TRUE(script.open(QIODevice::ReadOnly));
    EXPECT_EQ(script.readAll(), QByteArray("js\r\n"));

    // Writing into a folder that does not exist fails, and the error names the page's path in
    // native separators.
    const QString error =
        protect::write_protected_page(dir.filePath(QStringLiteral("none/p.htm")), "x", true, {});
    EXPECT_TRUE(error.contains(QDir::toNativeSeparators(dir.filePath(QStringLiteral("none/p.htm")))))
        << error;
}

} // namespace
