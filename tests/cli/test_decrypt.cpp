// SPDX-License-Identifier: MIT
// quillmoor-cli --decrypt: pages of both formats back to the text their reader sees, written where
// protected pages go, and the pages that do not open.

#include "CliFixture.h"
#include "fileio/TextFile.h"
#include "protect/Driver.h"
#include "protect/Spans.h"
#include "protect/formats/AesFormat.h"
#include "protect/formats/KekCache.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <sys/stat.h>

namespace {

const QString kDecrypt = QStringLiteral("--decrypt");

// What the first format's reader is given to show for this source.
QByteArray blowfishText(const QByteArray& source)
{
    return (protect::banner_script() + protect::prepare(fileio::decode_text(source))).toUtf8();
}

class CliDecrypt : public CliTest
{
protected:
    // The source protected into out (a file), with these extra options; the protected page's path.
    QString protect(const QString& source, const QString& out, const QStringList& options = {})
    {
        QDir().mkpath(QFileInfo(out).absolutePath());
        const CliRun run = runCli(
            options + QStringList{QStringLiteral("-q"), QStringLiteral("-o"), out, source}, passwordLine());
        EXPECT_EQ(run.status, cli::Success) << run.err.toStdString();
        return out;
    }
    static CliRun decrypt(const QStringList& arguments, const QByteArray& password = passwordLine())
    {
        return runCli(QStringList{kDecrypt} + arguments, password);
    }
    // The page with its ciphertext's middle character changed to one that is no hexadecimal digit.
    void damage(const QString& page)
    {
        QByteArray text = bytes(page);
        const qsizetype start = text.indexOf("OO00O0O='") + 9;
        const qsizetype end = text.indexOf('\'', start);
        text[(start + end) / 2] = 'x';
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    }
};

TEST_F(CliDecrypt, blowfishPageBackToItsTextWithOutput)
{
    const QString source = writePage(QStringLiteral("page.htm"));
    const QString page = protect(source, path(QStringLiteral("SE/page.htm")));

    QDir().mkpath(path(QStringLiteral("back")));
    const CliRun run = decrypt({QStringLiteral("-o"), path(QStringLiteral("back/page.htm")), page});

    EXPECT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_EQ(bytes(path(QStringLiteral("back/page.htm"))), blowfishText(bytes(source)));
    // A decrypted page needs no decoder file.
    EXPECT_FALSE(exists(path(QStringLiteral("back/se.js"))));
    EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();

    const CliRun toStdout = decrypt({QStringLiteral("-o"), QStringLiteral("-"), page});
    EXPECT_EQ(toStdout.status, cli::Success) << toStdout.err.toStdString();
    EXPECT_EQ(toStdout.out, blowfishText(bytes(source)));
}

TEST_F(CliDecrypt, blowfishPagesOfEveryShapeBackWithDirectory)
{
    const QString source = writePage(QStringLiteral("src/page.htm"));
    const QString prompt = protect(source, path(QStringLiteral("pub/prompt.htm")));
    const QString box = protect(source, path(QStringLiteral("pub/box.htm")),
                                {QStringLiteral("--ask=box"), QStringLiteral("--once")});
    const QString inlined =
        protect(source, path(QStringLiteral("pub/inline.htm")), {QStringLiteral("--decoder=inline")});

    const CliRun run = decrypt({QStringLiteral("-d"), path(QStringLiteral("back")), prompt, box, inlined});

    EXPECT_EQ(run.status, cli::Success) << run.err.toStdString();
    for (const char* name : {"prompt.htm", "box.htm", "inline.htm"})
        EXPECT_EQ(bytes(path(QStringLiteral("back/") + QLatin1String(name))), blowfishText(bytes(source)))
            << name;
    EXPECT_EQ(QDir(path(QStringLiteral("back"))).entryList(QDir::Files).size(), 3);
    EXPECT_TRUE(run.out.contains("3 pages decrypted, 0 files copied, 0 skipped, 0 failed"))
        << run.out.toStdString();
}

TEST_F(CliDecrypt, aesPageBackToItsTextWithOutputAndDirectory)
{
    const QString source = writePage(QStringLiteral("page.htm"));
    const QString page =
        protect(source, path(QStringLiteral("pub/page.htm")),
                {QStringLiteral("--format=aes-gcm"), QStringLiteral("--kdf-iterations=100000")});

    const CliRun toFile = decrypt({QStringLiteral("-o"), path(QStringLiteral("one.htm")), page});
    const CliRun toFolder = decrypt({QStringLiteral("-d"), path(QStringLiteral("back")), page});

    EXPECT_EQ(toFile.status, cli::Success) << toFile.err.toStdString();
    EXPECT_EQ(toFolder.status, cli::Success) << toFolder.err.toStdString();
    const QString text = QString::fromUtf8(bytes(path(QStringLiteral("one.htm"))));
    EXPECT_TRUE(text.contains(QStringLiteral(u"Caf\u00e9 \u041f\u0440\u0438\u0432\u0435\u0442")))
        << text.toStdString();
    EXPECT_EQ(text, pageText(source)); // the banner this program put in taken out again
    EXPECT_EQ(bytes(path(QStringLiteral("back/page.htm"))), text.toUtf8());
    EXPECT_FALSE(exists(path(QStringLiteral("back/se-aes.js"))));
}

// Nothing is written for a page that does not open; the run says which page and why, and fails.
TEST_F(CliDecrypt, aPageThatDoesNotOpenWritesNothing_exit1)
{
    const QString source = writePage(QStringLiteral("page.htm"));
    const QString blowfish = protect(source, path(QStringLiteral("pub/blowfish.htm")));
    const QString aes =
        protect(source, path(QStringLiteral("pub/aes.htm")),
                {QStringLiteral("--format=aes-gcm"), QStringLiteral("--kdf-iterations=100000")});
    const QString damaged = protect(source, path(QStringLiteral("pub/damaged.htm")));
    damage(damaged);

    const struct
    {
        QString page;
        QByteArray password;
        const char* reason;
    } cases[] = {
        {blowfish, "Quill7moorPW\n", "wrong password"},
        {aes, "Quill7moorPW\n", "wrong password"},
        {damaged, passwordLine(), "the page is damaged"},
        {source, passwordLine(), "not a protected page"},
    };
    for (const auto& c : cases) {
        const QString out = path(QStringLiteral("out.htm"));
        const CliRun toFile = decrypt({QStringLiteral("-o"), out, c.page}, c.password);
        EXPECT_EQ(toFile.status, cli::SomeFailed) << c.reason;
        EXPECT_TRUE(toFile.err.contains(c.page) && toFile.err.contains(QLatin1String(c.reason)))
            << toFile.err.toStdString();
        EXPECT_FALSE(exists(out)) << c.reason;

        const CliRun toFolder =
            decrypt({QStringLiteral("-d"), path(QStringLiteral("back")), c.page}, c.password);
        EXPECT_EQ(toFolder.status, cli::SomeFailed) << c.reason;
        EXPECT_TRUE(toFolder.err.contains(QLatin1String(c.reason))) << toFolder.err.toStdString();
        EXPECT_TRUE(
            toFolder.err.contains(QStringLiteral("0 pages decrypted, 0 files copied, 0 skipped, 1 failed")))
            << toFolder.err.toStdString();
        EXPECT_TRUE(QDir(path(QStringLiteral("back"))).entryList(QDir::Files).isEmpty()) << c.reason;
    }
}

// The other pages of a run are still done; the run fails.
TEST_F(CliDecrypt, aBatchWritesThePagesThatOpen)
{
    const QString source = writePage(QStringLiteral("page.htm"));
    const QString good = protect(source, path(QStringLiteral("pub/good.htm")));
    const QString bad = protect(source, path(QStringLiteral("pub/bad.htm")));
    damage(bad);

    const CliRun run = decrypt({QStringLiteral("-d"), path(QStringLiteral("back")), good, bad});

    EXPECT_EQ(run.status, cli::SomeFailed);
    EXPECT_EQ(bytes(path(QStringLiteral("back/good.htm"))), blowfishText(bytes(source)));
    EXPECT_FALSE(exists(path(QStringLiteral("back/bad.htm"))));
    EXPECT_TRUE(run.err.contains(QStringLiteral("1 page decrypted, 0 files copied, 0 skipped, 1 failed")))
        << run.err.toStdString();
}

// Several passwords: each page opens with whichever of them opens it, in either format.
TEST_F(CliDecrypt, everyPasswordGivenIsTriedOnEveryPage)
{
    const QString source = writePage(QStringLiteral("page.htm"));
    const QString first = protect(source, path(QStringLiteral("pub/first.htm")));
    QDir().mkpath(path(QStringLiteral("pub")));
    const CliRun other = runCli({QStringLiteral("-q"), QStringLiteral("--format=aes-gcm"),
                                 QStringLiteral("--kdf-iterations=100000"), QStringLiteral("-o"),
                                 path(QStringLiteral("pub/second.htm")), source},
                                "Other7Password\n");
    ASSERT_EQ(other.status, cli::Success) << other.err.toStdString();
    writePage(QStringLiteral("pw1"), passwordLine());
    writePage(QStringLiteral("pw2"), "Other7Password\n");

    const CliRun run =
        decrypt({QStringLiteral("--password-file"), path(QStringLiteral("pw2")),
                 QStringLiteral("--password-file"), path(QStringLiteral("pw1")), QStringLiteral("-d"),
                 path(QStringLiteral("back")), first, path(QStringLiteral("pub/second.htm"))});

    EXPECT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_EQ(bytes(path(QStringLiteral("back/first.htm"))), blowfishText(bytes(source)));
    EXPECT_TRUE(bytes(path(QStringLiteral("back/second.htm"))).contains("Caf\xc3\xa9"));
}

// A walked folder's pages that this program did not make are skipped, not failures.
TEST_F(CliDecrypt, aWalkSkipsPagesThatAreNotProtected)
{
    const QString source = writePage(QStringLiteral("site/plain.htm"));
    protect(source, path(QStringLiteral("site/sub/protected.htm")));

    const CliRun run = decrypt({QStringLiteral("-r"), QStringLiteral("--pages-only"), QStringLiteral("-d"),
                                path(QStringLiteral("back")), path(QStringLiteral("site"))});

    EXPECT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_EQ(bytes(path(QStringLiteral("back/sub/protected.htm"))), blowfishText(bytes(source)));
    EXPECT_FALSE(exists(path(QStringLiteral("back/plain.htm"))));
    EXPECT_TRUE(run.out.contains("1 page decrypted, 1 skipped, 0 failed")) << run.out.toStdString();
}

// Over the page itself: the protected page goes to the .bak first; a .bak already there may hold the
// original, so that page is left as it is.
TEST_F(CliDecrypt, overwriteKeepsTheProtectedPageInTheBackup_neverReplacesABackup)
{
    const QString source = writePage(QStringLiteral("page.htm"));
    const QString fresh = protect(source, path(QStringLiteral("fresh.htm")));
    const QString backedUp = protect(source, path(QStringLiteral("backed.htm")));
    writePage(QStringLiteral("backed.htm.bak"), "the original");
    const QByteArray protectedBytes = bytes(fresh);

    const CliRun run = decrypt({QStringLiteral("--save=overwrite"), fresh, backedUp});

    EXPECT_EQ(run.status, cli::SomeFailed);
    EXPECT_EQ(bytes(fresh), blowfishText(bytes(source)));
    EXPECT_EQ(bytes(fresh + QStringLiteral(".bak")), protectedBytes);
    // The same source and password give the same Blowfish page.
    EXPECT_EQ(bytes(backedUp), protectedBytes);
    EXPECT_EQ(bytes(backedUp + QStringLiteral(".bak")), "the original");
    EXPECT_TRUE(run.err.contains(QStringLiteral("backed.htm.bak"))) << run.err.toStdString();
}

// Pages of both formats in folders and subfolders, each made by a run of its own (one salt each for the
// second format's): the walk decrypts every one, and only pages this program made.
TEST_F(CliDecrypt, aWalkDecryptsThePagesOfBothFormatsInEveryFolder)
{
    struct Made
    {
        const char* path;
        bool aes;
    };
    const Made made[] = {{"site/index.htm", false},    {"site/news.html", true},
                         {"site/a/old.htm", false},    {"site/a/modern.htm", true},
                         {"site/a/b/deep.html", true}, {"site/b/deeper/first.htm", false}};
    QHash<QString, QByteArray> expected;
    for (const Made& page : made) {
        const QString relative = QString::fromLatin1(page.path).mid(5);
        const QString source = writePage(QStringLiteral("src/") + relative);
        // No decoder files: the copied files of the walk are the plain page's alone.
        const QString inlined = QStringLiteral("--decoder=inline");
        protect(source, path(QString::fromLatin1(page.path)),
                page.aes ? QStringList{kAes, kFast, inlined} : QStringList{inlined});
        // An aes-gcm page comes back as it was made, without the banner; one of the first format as its
        // reader shows it.
        expected.insert(relative, page.aes ? pageText(source).toUtf8() : blowfishText(bytes(source)));
    }
    writePage(QStringLiteral("site/a/plain.htm"), "<p>never protected</p>");

    const CliRun run = decrypt({QStringLiteral("-r"), QStringLiteral("-d"), path(QStringLiteral("back")),
                                path(QStringLiteral("site"))});

    EXPECT_EQ(run.status, cli::Success) << run.err.toStdString();
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(bytes(path(QStringLiteral("back/") + it.key())), it.value()) << it.key().toStdString();
    // The page no format made is part of the site as it is.
    EXPECT_EQ(bytes(path(QStringLiteral("back/a/plain.htm"))), "<p>never protected</p>");
    EXPECT_TRUE(run.out.contains("6 pages decrypted, 1 file copied, 1 skipped, 0 failed"))
        << run.out.toStdString();
}

// The second format's pages of one run share a salt: however many there are and however many workers
// share them, the password's key is derived once for them, and once more for a page of another salt.
TEST_F(CliDecrypt, pagesSharingASaltCostOneKeyDerivation)
{
    for (int i = 0; i < 12; ++i)
        writePage(QStringLiteral("site/p%1.htm").arg(i));
    ASSERT_EQ(runCli({kAes, kFast, QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-d"),
                      path(QStringLiteral("pub")), path(QStringLiteral("site"))},
                     passwordLine())
                  .status,
              cli::Success);
    protect(writePage(QStringLiteral("other.htm")), path(QStringLiteral("pub/other.htm")), {kAes, kFast});

    const quint64 before = protect::kek_derivations();
    const CliRun run =
        decrypt({QStringLiteral("-j"), QStringLiteral("4"), QStringLiteral("-r"), QStringLiteral("-d"),
                 path(QStringLiteral("back")), path(QStringLiteral("pub"))});

    EXPECT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains("13 pages decrypted")) << run.out.toStdString();
    EXPECT_EQ(protect::kek_derivations() - before, 2U);
}

struct PlainModeCase
{
    const char* name;
    QStringList arguments; // where the text goes ({dir}: the test's folder); the page comes last
    const char* written;   // the decrypted page, below the test's folder
    unsigned pageMode;
    unsigned umask;
    unsigned expected;
    bool wideFileThere = false; // a file of mode 0666 stands where the text goes
};

class CliDecryptModes : public CliDecrypt, public ::testing::WithParamInterface<PlainModeCase>
{};

// Decrypted text is what the page's password kept private: it is never more open than the page, and the
// umask narrows it as it narrows any new file.
TEST_P(CliDecryptModes, plainTextKeepsThePagesPermissions_neverWider)
{
    const PlainModeCase& c = GetParam();
    const QString page = protect(writePage(QStringLiteral("page.htm")), path(QStringLiteral("pub/page.htm")));
    const QString written = path(QString::fromLatin1(c.written));
    if (c.wideFileThere) {
        writeFile(written, "was there");
        ASSERT_EQ(::chmod(QFile::encodeName(written).constData(), 0666), 0);
    }
    ASSERT_EQ(::chmod(QFile::encodeName(page).constData(), c.pageMode), 0);

    const mode_t umaskBefore = ::umask(c.umask);
    const CliRun run = decrypt(withPaths(c.arguments, m_dir.path()) + QStringList{page});
    ::umask(umaskBefore);

    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_TRUE(bytes(written).contains("Caf")) << c.written;
    struct stat st
    {};
    ASSERT_EQ(::stat(QFile::encodeName(written).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.expected) << std::oct << (st.st_mode & 07777);
}

INSTANTIATE_TEST_SUITE_P(
    Decrypt, CliDecryptModes,
    ::testing::Values(
        PlainModeCase{"outputFile_private", {"-o", "{dir}/out.htm"}, "out.htm", 0600, 022, 0600},
        PlainModeCase{"outputFile_group", {"-o", "{dir}/out.htm"}, "out.htm", 0640, 022, 0640},
        PlainModeCase{"outputFile_umaskNarrows", {"-o", "{dir}/out.htm"}, "out.htm", 0644, 077, 0600},
        PlainModeCase{"outputFile_overAWiderFile", {"-o", "{dir}/out.htm"}, "out.htm", 0600, 022, 0600, true},
        PlainModeCase{"directory_private", {"-d", "{dir}/back"}, "back/page.htm", 0600, 022, 0600},
        PlainModeCase{"directory_public", {"-d", "{dir}/back"}, "back/page.htm", 0644, 022, 0644},
        PlainModeCase{
            "directory_overAWiderFile", {"-d", "{dir}/back"}, "back/page.htm", 0640, 022, 0640, true},
        PlainModeCase{"directory_setIdBitsDropped", {"-d", "{dir}/back"}, "back/page.htm", 06750, 022, 0750},
        PlainModeCase{"subfolder_private", {}, "pub/SE/page.htm", 0600, 022, 0600},
        PlainModeCase{"subfolder_umaskNarrows", {}, "pub/SE/page.htm", 0666, 022, 0644},
        PlainModeCase{"overwrite_private", {"--save=overwrite"}, "pub/page.htm", 0600, 022, 0600},
        PlainModeCase{"overwrite_group", {"--save=overwrite"}, "pub/page.htm", 0660, 077, 0660}),
    [](const auto& info) { return std::string(info.param.name); });

class CliDecryptUsage : public CliUsageTable
{};

TEST_P(CliDecryptUsage, rejectedWithStatus2_writesNothing)
{
    const QString page = writePage(QStringLiteral("page.htm"));
    const QStringList before = files();

    runRefused(GetParam(), {page});

    EXPECT_EQ(files(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Options, CliDecryptUsage,
    ::testing::Values(
        UsageCase{"format", {"--decrypt", "--format=aes-gcm"}, "--format shapes protected pages"},
        UsageCase{"iterations", {"--decrypt", "--kdf-iterations=100000"}, "--kdf-iterations shapes"},
        UsageCase{
            "ask", {"--decrypt", "--ask=box"}, "--ask shapes protected pages, and --decrypt writes none"},
        UsageCase{"once", {"--decrypt", "--once"}, "--once shapes"},
        UsageCase{"decoder", {"--decrypt", "--decoder=inline"}, "--decoder shapes"},
        UsageCase{"template", {"--decrypt", "--template={dir}/page.htm"}, "--template shapes"},
        UsageCase{"shareUrl", {"--decrypt", "--share-url=https://example.org/"}, "--share-url shapes"},
        UsageCase{"readerWords", {"--decrypt", "--title=Members"}, "--title shapes"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) { return std::string(info.param.name); });

} // namespace
