// SPDX-License-Identifier: MIT
// The run both front ends share, driven as a front end drives it: a request, events, passwords, a report.
// A whole site into a deployable copy and back again with each of its passwords; what the run tells, in
// which order and on which thread; refusals before anything is written.

#include "QStringPrint.h"
#include "protect/SiteRun.h"
#include "protect/formats/AesFormat.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <thread>

namespace {

// Two passwords, built once on the first call. Sealing uses both, and the opening loop tries each
// one alone.
const QStringList& sitePasswords()
{
    static const QStringList passwords{QStringLiteral("First7pass"), QStringLiteral("Second8pass")};
    return passwords;
}

// What a run told, in the order it told it.
struct Told
{
    QStringList errors;
    QStringList warnings;
    QStringList pages; // paths, as each page was done
    QStringList files; // out paths, as each file was done
    // Set once any page or file event runs on a thread other than the one that called events(); it
    // is never reset.
    bool otherThread = false;

    // Builds callbacks bound to this Told, which must outlive the run that uses them. The calling
    // thread is captured here, so the thread check compares against the thread that called
    // events(), which is the test's own.
    protect::RunEvents events()
    {
        const std::thread::id caller = std::this_thread::get_id();
        protect::RunEvents events;
        events.error = [this](const QString& text) { errors << text; };
        events.warning = [this](const QString& text) { warnings << text; };
        // A failed page or file also lands in errors, so errors gathers both error events and
        // per-item failures. The second argument is ignored.
        events.pageDone = [this, caller](const protect::BatchPage& page, const QString&) {
            otherThread = otherThread || std::this_thread::get_id() != caller;
            pages << page.path;
            if (!page.ok)
                errors << page.error;
        };
        events.fileDone = [this, caller](const protect::CopiedFile& file) {
            otherThread = otherThread || std::this_thread::get_id() != caller;
            files << file.out_path;
            if (!file.ok)
                errors << file.error;
        };
        return events;
    }
};

class SiteRunTest : public ::testing::Test
{
protected:
    // Builds a small site: two pages, one linking to the other, a PNG of an 8-byte signature plus
    // 70000 bytes, and a stylesheet. The summaries below count the two .htm files as pages and the
    // other two as files.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        put(QStringLiteral("site/index.htm"),
            "<html><body><p>Top page</p><a href=\"sub/b.htm\">b</a></body></html>");
        put(QStringLiteral("site/sub/b.htm"), "<html><body><p>Second page \xc3\xa9</p></body></html>");
        put(QStringLiteral("site/img.png"), QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(70000, '\x07'));
        put(QStringLiteral("site/sub/style.css"), "p { color: red }");
    }

    QString path(const QString& relative) const { return m_dir.filePath(relative); }

    // Writes a file under the temporary folder, creating its parents. An ASSERT here ends only
    // put, so SetUp goes on after a failure.
    void put(const QString& relative, const QByteArray& bytes) const
    {
        const QString file = path(relative);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        ASSERT_EQ(out.write(bytes), bytes.size());
    }

    // A missing or unreadable file reads as empty.
    QByteArray bytesOf(const QString& relative) const
    {
        QFile file(path(relative));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A whole site into a deployable copy at to (or, decrypting, back from one).
    protect::RunRequest mirror(const QString& from, const QString& to, bool decrypt) const
    {
        protect::RunRequest request;
        request.inputs = {path(from)};
        // Recursive Mirror mode reproduces the tree of from under to.
        request.recursive = true;
        request.mode = protect::SaveMode::Mirror;
        request.directory = path(to);
        request.decrypt = decrypt;
        request.format.name = QStringLiteral("aes-gcm");
        // The lowest iteration count the format allows.
        request.format.kdf_iterations = protect::kAesMinIterations;
        // Two jobs; the order and thread test relies on events still arriving in page order on the
        // calling thread with this setting.
        request.jobs = 2;
        return request;
    }

    QTemporaryDir m_dir;
};

TEST_F(SiteRunTest, aSiteSealedWithTwoPasswordsComesBackWholeWithEither)
{
    Told sealing;
    // collect() returns an empty string when the request is usable; only then is run() called with
    // the passwords.
    protect::SiteRun run(mirror(QStringLiteral("site"), QStringLiteral("out"), false), sealing.events());
    ASSERT_EQ(run.collect(), QString());
    const protect::RunReport sealed = run.run(sitePasswords());
    ASSERT_EQ(sealed.end, protect::RunReport::End::Done) << sealing.errors.join(u'\n');
    EXPECT_TRUE(sealing.errors.isEmpty()) << sealing.errors.join(u'\n');
    // The summary begins with the counts: both .htm files protected, the image and the stylesheet
    // sealed, none left public.
    EXPECT_TRUE(
        sealed.summary.startsWith(QStringLiteral("2 pages protected, 2 files sealed, 0 files left public")))
        << sealed.summary;
    EXPECT_EQ(sealing.pages.size(), 2);
    EXPECT_EQ(sealing.files.size(), 2);
    // Nothing of the site readable without a password.
    EXPECT_FALSE(bytesOf(QStringLiteral("out/index.htm")).contains("Top page"));
    EXPECT_FALSE(bytesOf(QStringLiteral("out/sub/style.css")).contains("color"));

    for (qsizetype i = 0; i < sitePasswords().size(); ++i) {
        SCOPED_TRACE(i);
        const QString back = QStringLiteral("back%1").arg(i);
        Told opening;
        // Each password alone opens the whole output into its own folder, back0 or back1.
        protect::SiteRun decrypt(mirror(QStringLiteral("out"), back, true), opening.events());
        ASSERT_EQ(decrypt.collect(), QString());
        const protect::RunReport opened = decrypt.run({sitePasswords().at(i)});
        ASSERT_EQ(opened.end, protect::RunReport::End::Done) << opening.errors.join(u'\n');
        EXPECT_TRUE(opened.summary.startsWith(QStringLiteral("2 pages decrypted, 2 files decrypted")))
            << opened.summary;
        // Every file must come back byte for byte, the binary image included.
        for (const char* name : {"index.htm", "sub/b.htm", "img.png", "sub/style.css"})
            EXPECT_EQ(bytesOf(back + u'/' + QLatin1String(name)),
                      bytesOf(QStringLiteral("site/") + QLatin1String(name)))
                << name;
        // The decoder and the service worker are the format's, not the site's.
        EXPECT_FALSE(QFile::exists(path(back + QStringLiteral("/se-aes.js"))));
        EXPECT_FALSE(QFile::exists(path(back + QStringLiteral("/se-aes-worker.js"))));
    }
}

TEST_F(SiteRunTest, tellsOnTheCallingThreadInTheOrderOfItsPages)
{
    // Adds 12 more pages, many/p00.htm to many/p11.htm, with the number padded to two digits.
    for (int i = 0; i < 12; ++i)
        put(QStringLiteral("site/many/p%1.htm").arg(i, 2, 10, QLatin1Char('0')), "<p>page</p>");
    Told told;
    protect::RunRequest request = mirror(QStringLiteral("site"), QStringLiteral("out"), false);
    // The same request, but in the blowfish format and with one password.
    request.format.name = QStringLiteral("blowfish");
    protect::SiteRun run(request, told.events());
    ASSERT_EQ(run.collect(), QString());
    const protect::RunReport report = run.run({sitePasswords().constFirst()});
    ASSERT_EQ(report.end, protect::RunReport::End::Done) << told.errors.join(u'\n');
    // Page events arrive in the same order as run.pages().paths, and none arrives on another
    // thread.
    EXPECT_EQ(told.pages, run.pages().paths);
    EXPECT_FALSE(told.otherThread);
}

TEST_F(SiteRunTest, aWrongPasswordOpensNothingAndWritesNothingForThePage)
{
    Told sealing;
    protect::SiteRun run(mirror(QStringLiteral("site"), QStringLiteral("out"), false), sealing.events());
    ASSERT_EQ(run.collect(), QString());
    ASSERT_EQ(run.run(sitePasswords()).end, protect::RunReport::End::Done);

    Told opening;
    protect::SiteRun decrypt(mirror(QStringLiteral("out"), QStringLiteral("back"), true), opening.events());
    ASSERT_EQ(decrypt.collect(), QString());
    // The output was sealed with two passwords and is opened with a third that matches neither.
    const protect::RunReport opened = decrypt.run({QStringLiteral("Wrong9pass")});
    EXPECT_EQ(opened.end, protect::RunReport::End::Failed);
    // At least both pages fail. The first error names index.htm and says the password is wrong.
    EXPECT_GE(opened.failures, 2);
    ASSERT_FALSE(opening.errors.isEmpty());
    EXPECT_TRUE(opening.errors.constFirst().contains(QStringLiteral("index.htm")))
        << opening.errors.constFirst();
    EXPECT_TRUE(opening.errors.constFirst().contains(QStringLiteral("wrong password")))
        << opening.errors.constFirst();
    // No page is written for a password that fails.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("back/index.htm"))));
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("back/sub/b.htm"))));
}

struct Refusal
{
    const char* name;
    bool decrypt;
    QStringList passwords;
    // A captureless function that bends the otherwise good request; it gets the site folder's
    // path.
    void (*change)(protect::RunRequest& request, const QString& site);
    bool refusedByCollect; // a usage error before any password is asked for
    // The end that run() must report when collect() lets the request through.
    protect::RunReport::End end;
};

class SiteRunRefusal : public SiteRunTest, public ::testing::WithParamInterface<Refusal>
{};

// collect() must refuse exactly the cases marked so. The others go to run(), which must end as
// given and report an error. Either way no page event is told and no output folder appears.
TEST_P(SiteRunRefusal, writesNothing)
{
    const Refusal& refusal = GetParam();
    Told told;
    protect::RunRequest request = mirror(QStringLiteral("site"), QStringLiteral("out"), refusal.decrypt);
    refusal.change(request, path(QStringLiteral("site")));
    protect::SiteRun run(request, told.events());
    const QString usage = run.collect();
    EXPECT_EQ(usage.isEmpty(), !refusal.refusedByCollect) << usage;
    if (usage.isEmpty()) {
        EXPECT_EQ(run.run(refusal.passwords).end, refusal.end);
        EXPECT_FALSE(told.errors.isEmpty());
    }
    EXPECT_TRUE(told.pages.isEmpty());
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("out"))));
    // A file the site did not have must not appear inside it either.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("site/sub/index.htm"))));
}

// The decrypt case hands run() a single empty password. The worker case leaves an empty
// se-aes-worker.js in the site, the worker's file name, and is refused by run(), not by collect().
INSTANTIATE_TEST_SUITE_P(
    SiteRun, SiteRunRefusal,
    ::testing::Values(Refusal{"outputOverTheSite",
                              false,
                              {QStringLiteral("First7pass")},
                              [](protect::RunRequest& request, const QString& site) {
                                  // The output directory is the site itself, which collect()
                                  // refuses.
                                  request.directory = site;
                              },
                              true,
                              protect::RunReport::End::UsageError},
                      Refusal{"decryptWithoutAPassword",
                              true,
                              {QString()},
                              [](protect::RunRequest&, const QString&) {},
                              false,
                              protect::RunReport::End::UsageError},
                      Refusal{"readerTextsTheFormatRefuses",
                              false,
                              {QStringLiteral("First7pass")},
                              [](protect::RunRequest& request, const QString&) {
                                  // A lang value that is not a language tag. The run starts but
                                  // ends as Failed.
                                  request.format.texts.lang = QStringLiteral("not a language tag");
                              },
                              false,
                              protect::RunReport::End::Failed},
                      Refusal{"siteFileNamedLikeTheWorker",
                              false,
                              {QStringLiteral("First7pass")},
                              [](protect::RunRequest&, const QString& site) {
                                  QFile worker(site + QStringLiteral("/se-aes-worker.js"));
                                  (void)worker.open(QIODevice::WriteOnly);
                              },
                              false,
                              protect::RunReport::End::UsageError}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

} // namespace
