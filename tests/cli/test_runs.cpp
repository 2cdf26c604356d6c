// SPDX-License-Identifier: MIT
// quillmoor-cli -r -d over several runs: one decoder at the mirror's top, unchanged pages left alone, the
// list of written files, stale files named and removed with --delete, and runs at once.

#include "RunsFixture.h"
#include "protect/WrittenList.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

// The run uses protect's defaults, then checks the whole output tree for exactly one decoder at
// the top. Each page must point to it, and name the site's top, by the way up from its own folder:
// "./" for the top page and "../../" for a page two folders down.
TEST_F(Runs, modernFormat_oneDecoderAtTheTop_eachPageFindsItByItsRelativeWay)
{
    const CliRun run = protect({});
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    QStringList decoders;
    // Every path in the snapshot is scanned, so a decoder copied into any subfolder would become a
    // second entry and fail the equality below.
    for (const QString& file : outputSnapshot(out()).keys())
        if (file.endsWith(QStringLiteral("se-aes.js")))
            decoders << file;
    EXPECT_EQ(decoders, QStringList{QStringLiteral("se-aes.js")});
    // Each case pairs a page with the script tag and "site" field it must hold; the page's depth
    // sets the number of "../" steps.
    const struct
    {
        const char* page;
        const char* src;
        const char* site;
    } cases[] = {{"index.html", "<script src=\"se-aes.js\" defer>", "\"site\":\"./\""},
                 {"posts/first/index.html", "<script src=\"../../se-aes.js\" defer>", "\"site\":\"../../\""}};
    for (const auto& one : cases) {
        const QByteArray page = bytes(out(QString::fromLatin1(one.page)));
        EXPECT_TRUE(page.contains(one.src)) << one.page;
        EXPECT_TRUE(page.contains(one.site)) << one.page;
    }
}

// With kBlowfish and one password, se.js is written in the top folder and again beside the nested
// page. The nested page holds no "../", so it never reaches up to the top.
TEST_F(Runs, firstFormat_keepsItsDecoderInEveryFolder_andNoSiteField)
{
    const CliRun run = protect({}, {kPassword}, kBlowfish);
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_TRUE(exists(out(QStringLiteral("se.js"))));
    EXPECT_TRUE(exists(out(QStringLiteral("posts/first/se.js"))));
    EXPECT_FALSE(bytes(out(QStringLiteral("posts/first/index.html"))).contains("../"));
}

// An unchanged re-run writes nothing; one edited page changes that page and the list only.
class UnchangedRerun : public Runs, public ::testing::WithParamInterface<const char*>
{};

// Both later comparisons are made against the first run's snapshot. The second run must leave it
// exactly as it was, so the edited run's changed paths are counted from the same baseline.
TEST_P(UnchangedRerun, writesNothing_andOneEditChangesOnePageAndTheList)
{
    const QString format = QString::fromLatin1(GetParam());
    ASSERT_EQ(protect({}, {kPassword}, format).status, cli::Success);
    const QMap<QString, SeenFile> first = outputSnapshot(out());
    // The list must already be in the first snapshot. Otherwise it would show up as changed at
    // every later comparison.
    ASSERT_TRUE(first.contains(protect::written_list_name()));

    const CliRun again = protect({}, {kPassword}, format);
    ASSERT_EQ(again.status, cli::Success) << again.err.toStdString();
    EXPECT_EQ(changedPaths(first, outputSnapshot(out())), QStringList());
    // The fixture's site has four pages; "(4 unchanged)" means none was written again.
    EXPECT_TRUE(again.out.startsWith("4 pages protected (4 unchanged)")) << again.out.toStdString();

    writePage(QStringLiteral("site/posts/first/index.html"), samplePage("edited"));
    const CliRun edited = protect({}, {kPassword}, format);
    ASSERT_EQ(edited.status, cli::Success) << edited.err.toStdString();
    // Only the edited page and the list differ from the first run; the other three pages keep
    // their bytes and look, and the summary counts them as 3 unchanged.
    EXPECT_EQ(changedPaths(first, outputSnapshot(out())),
              QStringList({protect::written_list_name(), QStringLiteral("posts/first/index.html")}));
    EXPECT_TRUE(edited.out.startsWith("4 pages protected (3 unchanged)")) << edited.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(BothFormats, UnchangedRerun,
                         ::testing::Values("--format=aes-gcm", "--format=blowfish"));

// A new title changes every page and the list. A later run with that same title must then write
// again a page whose ciphertext was altered, while leaving the others untouched.
TEST_F(Runs, modernFormat_pageChangedInAnyOtherWay_isWrittenAgain)
{
    ASSERT_EQ(protect({}).status, cli::Success);
    const QMap<QString, SeenFile> first = outputSnapshot(out());
    // The reader's words differ: every page differs, though its text does not.
    const CliRun retitled = protect({QStringLiteral("--title=Members")});
    ASSERT_EQ(retitled.status, cli::Success) << retitled.err.toStdString();
    const QStringList pages{QStringLiteral("about.html"), QStringLiteral("index.html"),
                            QStringLiteral("posts/first/index.html"),
                            QStringLiteral("posts/second/index.html")};
    EXPECT_EQ(changedPaths(first, outputSnapshot(out())), QStringList{protect::written_list_name()} + pages);
    // A page whose ciphertext was tampered with is written again, not trusted.
    const QMap<QString, SeenFile> second = outputSnapshot(out());
    QByteArray page = bytes(out(QStringLiteral("about.html")));
    // The key "\"data\":\"" is 8 characters, so +20 lands 12 characters into the value. Flipping
    // 'A' and 'B' there changes one byte and keeps the length. The utimensat call with nullptr
    // then sets the file's times to now.
    const qsizetype data = page.indexOf("\"data\":\"") + 20;
    page[data] = page.at(data) == 'A' ? 'B' : 'A';
    writeFile(out(QStringLiteral("about.html")), page);
    ::utimensat(AT_FDCWD, QFile::encodeName(out(QStringLiteral("about.html"))).constData(), nullptr, 0);
    ASSERT_EQ(protect({QStringLiteral("--title=Members")}).status, cli::Success);
    const QMap<QString, SeenFile> third = outputSnapshot(out());
    // The third run must not keep the tampered bytes.
    EXPECT_NE(third.value(QStringLiteral("about.html")).bytes, page);
    // The whole SeenFile is compared, so index.html must be left exactly as the second run wrote
    // it.
    EXPECT_EQ(third.value(QStringLiteral("index.html")), second.value(QStringLiteral("index.html")));
}

// A password added or taken away: a fresh content key, every page written again, and a password taken away
// opens none of them.
struct PasswordChange
{
    const char* name;
    // Passwords of the first run.
    QStringList before;
    // Passwords of the second run; each one must decrypt the new output.
    QStringList after;
    QString revoked; // empty: none
};

class PasswordSetChanged : public Runs, public ::testing::WithParamInterface<PasswordChange>
{};

// Two pages, one at the top and one nested, are checked for new bytes. The summary must go
// straight on with ", " after the page count rather than with a parenthesised unchanged count.
TEST_P(PasswordSetChanged, rewritesEveryPage_andARevokedPasswordOpensNone)
{
    const PasswordChange& change = GetParam();
    ASSERT_EQ(protect({}, change.before).status, cli::Success);
    const QMap<QString, SeenFile> first = outputSnapshot(out());
    const CliRun run = protect({}, change.after);
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    const QMap<QString, SeenFile> second = outputSnapshot(out());
    for (const QString& page : {QStringLiteral("index.html"), QStringLiteral("posts/second/index.html")})
        EXPECT_NE(first.value(page).bytes, second.value(page).bytes) << page.toStdString();
    EXPECT_TRUE(run.out.startsWith("4 pages protected, ")) << run.out.toStdString();

    // Each remaining password decrypts the whole output recursively into the "opened" folder and
    // must succeed.
    for (const QString& password : change.after) {
        const CliRun opened =
            runCli(passwordArgs({password}) + QStringList{QStringLiteral("--decrypt"), QStringLiteral("-r"),
                                                          QStringLiteral("-d"),
                                                          path(QStringLiteral("opened")), out()});
        EXPECT_EQ(opened.status, cli::Success) << opened.err.toStdString();
    }
    // Only cases that take a password away go on to the refusal check.
    if (change.revoked.isEmpty())
        return;
    // The revoked password must fail with "0 pages decrypted" on standard error and must not
    // report a page opened on standard output.
    const CliRun refused = runCli(passwordArgs({change.revoked}) +
                                  QStringList{QStringLiteral("--decrypt"), QStringLiteral("-r"),
                                              QStringLiteral("-d"), path(QStringLiteral("refused")), out()});
    EXPECT_NE(refused.status, cli::Success);
    EXPECT_TRUE(refused.out.isEmpty() || !refused.out.contains("1 page")) << refused.out.toStdString();
    EXPECT_TRUE(refused.err.contains("0 pages decrypted")) << refused.err.toStdString();
}

// "added" takes nothing away, so it ends after the decryption loop. "removed" and "replaced" both
// revoke kOther.
INSTANTIATE_TEST_SUITE_P(
    Sets, PasswordSetChanged,
    ::testing::Values(PasswordChange{"removed", {kPassword, kOther}, {kPassword}, kOther},
                      PasswordChange{"added", {kPassword}, {kPassword, kOther}, {}},
                      PasswordChange{"replaced", {kOther}, {kPassword}, kOther}),
    [](const ::testing::TestParamInfo<PasswordChange>& info) { return std::string(info.param.name); });

// Only the set of passwords counts: swapping their order changes no file, not even the list.
TEST_F(Runs, samePasswordsInAnotherOrder_leaveEveryPageAlone)
{
    ASSERT_EQ(protect({}, {kPassword, kOther}).status, cli::Success);
    const QMap<QString, SeenFile> first = outputSnapshot(out());
    const CliRun run = protect({}, {kOther, kPassword});
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_EQ(changedPaths(first, outputSnapshot(out())), QStringList());
}

// Of the four source files removed, three have outputs the program wrote and still holds as
// written, so only those are stale. style.css was changed by hand and so is no longer claimed.
// mine.txt and posts/notes.html were never written by the program.
TEST_F(Runs, staleFiles_areNamed_andDeleteRemovesExactlyThem)
{
    ASSERT_EQ(protect({}).status, cli::Success);
    // The user's own files in the output, one beside the site's and one where a stale page will be.
    writeFile(out(QStringLiteral("mine.txt")), "the user's own\n");
    writeFile(out(QStringLiteral("posts/notes.html")), "the user's own page\n");
    // A file the program wrote that the user changed since is the user's now.
    writeFile(out(QStringLiteral("css/style.css")), "changed by hand\n");
    QFile::remove(path(QStringLiteral("site/posts/second/index.html")));
    QFile::remove(path(QStringLiteral("site/img/logo.png")));
    QFile::remove(path(QStringLiteral("site/css/style.css")));
    QFile::remove(path(QStringLiteral("site/css/main.css")));

    const QMap<QString, SeenFile> before = outputSnapshot(out());
    const CliRun named = protect({});
    ASSERT_EQ(named.status, cli::Success) << named.err.toStdString();
    const QStringList stale{QStringLiteral("css/main.css"), QStringLiteral("img/logo.png"),
                            QStringLiteral("posts/second/index.html")};
    // Each stale file is named by its full path in the output.
    for (const QString& file : stale)
        EXPECT_TRUE(named.err.contains(QStringLiteral("\"%1\" was written by an earlier run").arg(out(file))))
            << file.toStdString() << named.err.toStdString();
    EXPECT_FALSE(named.err.contains(QStringLiteral("mine.txt")));
    EXPECT_FALSE(named.err.contains(QStringLiteral("style.css")));
    EXPECT_TRUE(named.out.contains("; 3 files stale (--delete removes them)")) << named.out.toStdString();
    // Naming them changes nothing but the list.
    EXPECT_EQ(changedPaths(before, outputSnapshot(out())), QStringList{protect::written_list_name()});

    const CliRun deleted = protect({QStringLiteral("--delete")});
    ASSERT_EQ(deleted.status, cli::Success) << deleted.err.toStdString();
    EXPECT_TRUE(deleted.out.contains("; 3 stale files removed")) << deleted.out.toStdString();
    // Removed files count as changed, so after dropping the list the changed paths must equal the
    // stale files exactly. This proves the user's files were left as they were.
    QStringList gone = changedPaths(before, outputSnapshot(out()));
    gone.removeAll(protect::written_list_name());
    EXPECT_EQ(gone, stale);
    // The folders the program made and that are now empty go too; those still holding something stay.
    EXPECT_FALSE(QFileInfo::exists(out(QStringLiteral("posts/second"))));
    EXPECT_FALSE(QFileInfo::exists(out(QStringLiteral("img"))));
    EXPECT_TRUE(QFileInfo::exists(out(QStringLiteral("css/style.css"))));

    // Nothing is stale any more.
    const CliRun after = protect({QStringLiteral("--delete")});
    ASSERT_EQ(after.status, cli::Success) << after.err.toStdString();
    // After the removal the list claims nothing stale, so no stale count is printed.
    EXPECT_FALSE(after.out.contains("stale")) << after.out.toStdString();
}

// posts/second/index.html becomes stale when its source is removed. Its folder is swapped for a
// link to "elsewhere", which holds a copy of the old page under the same name. --delete must leave
// that copy in place. The status is only an EXPECT, so the existence check runs either way.
TEST_F(Runs, deleteNeverFollowsALinkPutInPlaceOfAFolder)
{
    ASSERT_EQ(protect({}).status, cli::Success);
    QFile::remove(path(QStringLiteral("site/posts/second/index.html")));
    // The output's folder swapped for a link to a folder outside it, holding a file of the same name.
    writeFile(path(QStringLiteral("elsewhere/index.html")),
              bytes(out(QStringLiteral("posts/second/index.html"))));
    ASSERT_TRUE(QDir(out(QStringLiteral("posts/second"))).removeRecursively());
    ASSERT_TRUE(QFile::link(path(QStringLiteral("elsewhere")), out(QStringLiteral("posts/second"))));
    const CliRun run = protect({QStringLiteral("--delete")});
    EXPECT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_TRUE(exists(path(QStringLiteral("elsewhere/index.html"))));
}

// The list's bytes must hold no fragment of any source or output name, folder or extension,
// whether of the fixture's files, the added page and PDF, or the decoder.
TEST_F(Runs, theListShowsNoName)
{
    writePage(QStringLiteral("site/secret-plans-2027.html"));
    writeFile(path(QStringLiteral("site/board/minutes.pdf")), "%PDF-1.4");
    ASSERT_EQ(protect({}).status, cli::Success);
    const QByteArray list = bytes(out(protect::written_list_name()));
    ASSERT_FALSE(list.isEmpty());
    for (const char* name : {"secret", "plans", "minutes", "board", "index", "about", "posts", "style",
                             "logo", "se-aes", ".html", ".pdf", ".css"})
        EXPECT_FALSE(list.contains(name)) << name;
}

// The list's name in the output is a link to target.txt. The run must end with SomeFailed and name
// the list, and the target keeps its bytes.
TEST_F(Runs, aListThatIsALink_isNeitherReadNorWrittenThrough)
{
    writeFile(path(QStringLiteral("target.txt")), "kept\n");
    QDir().mkpath(out());
    ASSERT_TRUE(QFile::link(path(QStringLiteral("target.txt")), out(protect::written_list_name())));
    const CliRun run = protect({});
    EXPECT_EQ(run.status, cli::SomeFailed);
    EXPECT_TRUE(run.err.contains(protect::written_list_name())) << run.err.toStdString();
    EXPECT_EQ(bytes(path(QStringLiteral("target.txt"))), "kept\n");
}

// The header line is well formed but the next line is not. The run warns that the list "cannot be
// read" and writes it anew. The later --delete run must not treat mine.html as the program's, so
// it keeps its bytes.
TEST_F(Runs, damagedList_isSaidAndWrittenAnew_andClaimsNothingOfTheUsers)
{
    writeFile(out(QStringLiteral("mine.html")), "the user's own\n");
    writeFile(out(protect::written_list_name()), "quillmoor-written 1\nsalt nonsense\n");
    const CliRun run = protect({});
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("cannot be read"))) << run.err.toStdString();
    const CliRun deleted = protect({QStringLiteral("--delete")});
    ASSERT_EQ(deleted.status, cli::Success) << deleted.err.toStdString();
    EXPECT_EQ(bytes(out(QStringLiteral("mine.html"))), "the user's own\n");
}

// An empty source folder, even with --delete, must succeed without creating the output folder.
TEST_F(Runs, siteWithNothingToWrite_makesNoOutputAndNoList)
{
    QDir().mkpath(path(QStringLiteral("empty")));
    const CliRun run = runCli({QStringLiteral("-r"), QStringLiteral("--delete"), QStringLiteral("-d"), out(),
                               path(QStringLiteral("empty"))},
                              passwordLine());
    EXPECT_EQ(run.status, cli::Success) << run.err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(out()));
}

// Without -d there is no output folder to clean, so --delete is a usage error with its own
// message.
TEST_F(Runs, deleteGoesWithDirectoryOnly)
{
    const CliRun run = runCli(
        {QStringLiteral("--delete"), QStringLiteral("-r"), path(QStringLiteral("site"))}, passwordLine());
    EXPECT_EQ(run.status, cli::UsageError);
    EXPECT_TRUE(run.err.contains(QStringLiteral("--delete goes with -d"))) << run.err.toStdString();
}

// Two processes writing one output at once: both succeed, and the list they leave claims every file, so a
// third run finds everything unchanged and removes exactly the one file the site no longer gives.
TEST_F(Runs, process_twoRunsAtOnce_leaveOneWholeList)
{
    // The fixture's 4 pages plus these 40 make 44. Removing page7 later leaves 43.
    for (int i = 0; i < 40; ++i)
        writePage(QStringLiteral("site/many/page%1.html").arg(i));
    // The password comes from a file, because the two processes started below are given nothing on
    // standard input.
    const QString passwordFile = m_scratch.filePath(QStringLiteral("pw.txt"));
    writeFile(passwordFile, passwordLine());
    const QStringList arguments{kAes,
                                kFast,
                                QStringLiteral("--password-file=") + passwordFile,
                                QStringLiteral("-r"),
                                QStringLiteral("-d"),
                                out(),
                                path(QStringLiteral("site"))};
    // This first run writes the list and the content key that both later runs keep.
    ASSERT_EQ(runCli(arguments).status, cli::Success);
    // Every page edited, so both runs below write them all, under the one content key they both keep.
    for (int i = 0; i < 40; ++i)
        writePage(QStringLiteral("site/many/page%1.html").arg(i),
                  samplePage(QByteArray::number(i) + " edited"));
    // Both processes are started before either is waited on, so their writes to the one output may
    // overlap. waitForFinished(-1) waits with no timeout.
    QProcess first;
    QProcess second;
    first.start(QStringLiteral(QUILLMOOR_CLI_PATH), arguments);
    second.start(QStringLiteral(QUILLMOOR_CLI_PATH), arguments);
    ASSERT_TRUE(first.waitForFinished(-1));
    ASSERT_TRUE(second.waitForFinished(-1));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    EXPECT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();

    // With page7's source gone, its output is the only stale file. "43 unchanged" shows that the
    // list left by the two runs at once vouches for every remaining page as written.
    QFile::remove(path(QStringLiteral("site/many/page7.html")));
    const CliRun third = runCli(arguments + QStringList{QStringLiteral("--delete")});
    ASSERT_EQ(third.status, cli::Success) << third.err.toStdString();
    EXPECT_TRUE(third.out.startsWith("43 pages protected (43 unchanged)")) << third.out.toStdString();
    EXPECT_TRUE(third.out.contains("; 1 stale file removed")) << third.out.toStdString();
    EXPECT_FALSE(exists(out(QStringLiteral("many/page7.html"))));
}

} // namespace
