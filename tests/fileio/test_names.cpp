// SPDX-License-Identifier: MIT
// File names as bytes, and this program's temporary files: their names, their removal, and
// the guarantees of a replacement that rest on them.
#include "fileio/AtomicWrite.h"
#include "fileio/Folder.h"
#include "fileio/Names.h"
#include "fileio/Paths.h"
#include "fileio/Temporary.h"
#include "fileio/TextFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <latch>
#include <mutex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

QString fromBytes(const QByteArray& bytes)
{
    return fileio::decode_name(bytes);
}

} // namespace

// Each case gives the raw name bytes, the expected decoded string and the escaped display form.
// Bytes that are not valid UTF-8 decode one by one to U+DC00 plus the byte, so 0xE9 becomes
// U+DCE9. encode_name must map that back to the exact input bytes.
TEST(Names, decodeKeepsEveryByteAndEncodeGivesItBack)
{
    const struct
    {
        QByteArray bytes;
        QString decoded; // empty: only the round trip is checked
        QString shown;
    } cases[] = {
        {"plain.htm", QStringLiteral("plain.htm"), QStringLiteral("plain.htm")},
        {"caf\xc3\xa9.htm", QStringLiteral("caf\u00e9.htm"), QStringLiteral("caf\u00e9.htm")},
        {"caf\xe9.htm", QString::fromUtf16(u"caf\xdce9.htm"), QStringLiteral("caf\\xE9.htm")},
        {"\xf0\x9f\x99\x82.html", QString::fromUtf8("\xf0\x9f\x99\x82.html"),
         QString::fromUtf8("\xf0\x9f\x99\x82.html")},
        // Overlong form, an encoded surrogate, a cut sequence, past U+10FFFF: each byte escaped.
        {"\xc0\xaf", QString::fromUtf16(u"\xdcc0\xdcaf"), QStringLiteral("\\xC0\\xAF")},
        {"\xed\xb3\xa9", {}, QStringLiteral("\\xED\\xB3\\xA9")},
        {"a\xe2\x82", {}, QStringLiteral("a\\xE2\\x82")},
        {"\xf4\x90\x80\x80", {}, QStringLiteral("\\xF4\\x90\\x80\\x80")},
        {"\xff\xfe/x", {}, QStringLiteral("\\xFF\\xFE/x")},
        // What a terminal would act on: escape sequences, line ends, DEL, C1 controls, overrides.
        {"a\x1b[31mred.png", QStringLiteral("a\x1b[31mred.png"), QStringLiteral("a\\x1B[31mred.png")},
        {"p\n.htm\r\t", QStringLiteral("p\n.htm\r\t"), QStringLiteral("p\\x0A.htm\\x0D\\x09")},
        {"\x01\x7f", QStringLiteral("\x01\x7f"), QStringLiteral("\\x01\\x7F")},
        {"next\xc2\x85line", QStringLiteral("next\u0085line"), QStringLiteral("next\\u0085line")},
        {"evil\xe2\x80\xaelmth.exe", QStringLiteral("evil\u202elmth.exe"),
         QStringLiteral("evil\\u202Elmth.exe")},
        {"\xe2\x81\xa6x\xe2\x81\xa9", QStringLiteral("\u2066x\u2069"), QStringLiteral("\\u2066x\\u2069")},
    };
    // Every case checks the round trip and the display form. The decoded string is compared only
    // where a case gives one.
    for (const auto& c : cases) {
        // The failing case is identified by its bytes in hex, because the bytes themselves may not
        // print.
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        const QString name = fileio::decode_name(c.bytes);
        if (!c.decoded.isEmpty()) {
            EXPECT_EQ(name, c.decoded);
        }
        EXPECT_EQ(fileio::encode_name(name), c.bytes);
        EXPECT_EQ(fileio::shown(name), c.shown);
    }
}

TEST(Names, aWholeMessageKeepsItsLineFeedsOnly)
{
    // A message may span lines; everything else a terminal acts on is escaped.
    EXPECT_EQ(fileio::shown_text(QStringLiteral("Password not accepted!\n\nEach password")),
              QStringLiteral("Password not accepted!\n\nEach password"));
    // An escape sequence, BEL, carriage return and a right-to-left override are all escaped. Only
    // the line feeds in the first message pass through unchanged.
    EXPECT_EQ(fileio::shown_text(QStringLiteral("a\x1b]0;title\x07\r\u202e")),
              QStringLiteral("a\\x1B]0;title\\x07\\x0D\\u202E"));
    // A stray byte from a decoded name is escaped in a message just as it is by shown.
    EXPECT_EQ(fileio::shown_text(fileio::decode_name("caf\xe9")), QStringLiteral("caf\\xE9"));
}

// The two names decode to different lone surrogates, so they must stay distinct files through
// write, read, stat, copy and listing.
TEST(Names, aFileWhoseNameIsNotUtf8IsReadWrittenAndListed)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    const QString name = fromBytes("caf\xe9.htm");
    const QString other = fromBytes("caf\xe8.htm"); // differs only in the odd byte
    ASSERT_TRUE(fileio::write_text_file(folder + name, QStringLiteral("one")).ok());
    ASSERT_TRUE(fileio::write_text_file(folder + other, QStringLiteral("two")).ok());

    // stat is called on the raw bytes rather than a QString path. This proves the file on disk
    // carries byte 0xE9 itself, not the UTF-8 form of é.
    struct stat st
    {};
    EXPECT_EQ(::stat((QFile::encodeName(dir.path()) + "/caf\xe9.htm").constData(), &st), 0);
    // The text read back ends in "\r\n", so write_text_file ends the text with that line end.
    EXPECT_EQ(fileio::read_text_file(folder + name)->text, QStringLiteral("one\r\n"));
    EXPECT_EQ(fileio::read_text_file(folder + other)->text, QStringLiteral("two\r\n"));
    EXPECT_EQ(fileio::path_kind(folder + name), fileio::PathKind::File);
    ASSERT_TRUE(fileio::copy_file(folder + name, folder + name + QStringLiteral(".bak")).ok());

    const fileio::FolderListing listing = fileio::list_folder(dir.path());
    ASSERT_TRUE(listing.ok()) << listing.error().toStdString();
    QStringList listed;
    for (const fileio::FolderEntry& entry : listing.value())
        listed << entry.name;
    // The listing comes in this order: the 0xE8 name before the 0xE9 name, and the ".bak" copy
    // after the name it extends.
    EXPECT_EQ(listed, QStringList({other, name, name + QStringLiteral(".bak")}));
}

// Only a hidden name with the fixed tag and exactly twelve lowercase letters or digits before
// ".tmp" counts as an own temporary. Uppercase, eleven characters, no leading dot, or the older
// short suffixes all count as the user's.
TEST(Temporaries, ownNamesAreKnownAndNoOthers)
{
    const struct
    {
        const char* name;
        bool own;
    } cases[] = {
        {".index.html.quillmoor-0a1b2c3d4e5f.tmp", true},
        {".index.html.bak.quillmoor-zzzzzzzzzzzz.tmp", true},
        {".se.js.quillmoor-000000000000.tmp", true},
        // A user's files, named like the temporary files of earlier versions.
        {".p129.html.bak.qm2y34nd16ab", false},
        {".se.js.qm1a2b3c4d5e6f", false},
        {".index.html.qmbackup2024", false},
        {".config.js.qmsettings01", false},
        {"index.html.quillmoor-0a1b2c3d4e5f.tmp", false}, // not hidden
        {".index.html.quillmoor-0A1B2C3D4E5F.tmp", false},
        {".index.html.quillmoor-0a1b2c3d4e5.tmp", false},
        {".htaccess", false},
        {".notes.txt.qm2y34nd16ab", false},
        {".page.html.qmx", false},
        {".page.html.qm-2y34nd16ab", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileio::is_own_temporary(QString::fromLatin1(c.name)), c.own) << c.name;

    // The file name is 300 'a's plus é, which encodes to 302 bytes, over the 255-byte limit.
    // temporary_name must shorten it, keep the folder and the leading dot, and still produce a
    // name is_own_temporary accepts.
    const QString made = fileio::temporary_name(QStringLiteral("/x/") + QString(300, u'a') + u'\u00e9');
    EXPECT_TRUE(made.startsWith(QStringLiteral("/x/.aaa")));
    // mid(3) drops "/x/" so only the file name part is checked.
    EXPECT_TRUE(fileio::is_own_temporary(made.mid(3)));
    EXPECT_LE(fileio::encode_name(made.mid(3)).size(), 255);
    // A bare name with no folder also yields a temporary whose file name part is recognised.
    EXPECT_TRUE(
        fileio::is_own_temporary(fileio::file_name_of(fileio::temporary_name(QStringLiteral("se.js")))));
}

// What a killed run left is removed, but not what a live run is writing, nor a file of the user's.
TEST(Temporaries, leftoversAreRemovedButNotLiveOnesOrOthers)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    // These two match the temporary pattern and nothing holds their lock, so they stand for a
    // killed run's leftovers.
    const QStringList left = {QStringLiteral(".a.htm.quillmoor-abcdefghijkl.tmp"),
                              QStringLiteral(".a.htm.bak.quillmoor-0123456789ab.tmp")};
    const QStringList kept = {QStringLiteral("a.htm"), QStringLiteral(".htaccess"),
                              QStringLiteral(".a.htm.bak.qm2y34nd16ab"),
                              QStringLiteral(".b.htm.quillmoor-live00000000.tmp")};
    for (const QString& name : left + kept)
        ASSERT_TRUE(fileio::write_text_file(folder + name, QStringLiteral("original text")).ok());
    // A live writer holds the lock of temporary files on its file, closed or not.
    fileio::TemporaryLock lock;
    {
        // The descriptor is closed at the end of this block, while the lock is kept in the outer
        // scope. This shows the lock outlives the descriptor it was taken on.
        const fileio::Descriptor live(
            ::open(QFile::encodeName(folder + kept.last()).constData(), O_WRONLY | O_CLOEXEC));
        ASSERT_GE(live.get(), 0);
        lock = fileio::lock_temporary(live.get());
        ASSERT_TRUE(lock.held());
    }

    // Only the two unlocked own temporaries may go. The user's files, including look-alikes, and
    // the locked live file must stay.
    const fileio::LeftoverResult result = fileio::remove_own_leftovers(folder);
    EXPECT_EQ(result.removed, 2);
    EXPECT_TRUE(result.error.isEmpty()) << result.error.toStdString();
    QStringList expected = kept;
    expected.sort();
    // Sorting the expected list matches the name-sorted listing, so the folder must hold exactly
    // the kept files.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
    EXPECT_EQ(fileio::leftovers_note(folder, result),
              QStringLiteral("removed 2 temporary files that an interrupted run left in \"%1\"").arg(folder));
    // A default-constructed result, with nothing removed, gives no note at all.
    EXPECT_TRUE(fileio::leftovers_note(folder, {}).isEmpty());
}

// A signal ignored by whoever started the program (nohup's SIGHUP) stays ignored; the others are
// caught. In a child process of its own, since the handlers stay for good.
TEST(Temporaries, signalsIgnoredAtStartStayIgnored)
{
    // The test forks because the installed handlers stay for the life of the process. Keeping them
    // in the child leaves the test runner's own signal handling untouched.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        (void)::signal(SIGHUP, SIG_IGN);
        // SIGHUP is ignored before the handlers are installed. This imitates a program started
        // under nohup.
        fileio::remove_temporaries_on_signals();
        struct sigaction hup
        {};
        struct sigaction interrupt
        {};
        (void)::sigaction(SIGHUP, nullptr, &hup);
        (void)::sigaction(SIGINT, nullptr, &interrupt);
        (void)::raise(SIGHUP); // ignored: the child goes on to say what it found
        // SIGHUP must still be ignored, and SIGINT must now have a real handler, neither default
        // nor ignored.
        const bool kept =
            hup.sa_handler == SIG_IGN && interrupt.sa_handler != SIG_DFL && interrupt.sa_handler != SIG_IGN;
        ::_exit(kept ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // If the raised SIGHUP had reached a handler or the default action, the child would end by
    // signal instead of exiting.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

namespace {

// The observer is a plain function, so the recorded steps live in globals. The mutex serialises
// appends in case the observer is called from several threads.
std::mutex g_stepsMutex;
std::vector<std::pair<fileio::DiskStep, QString>> g_steps;

void recordStep(fileio::DiskStep step, const QString& target)
{
    std::lock_guard lock(g_stepsMutex);
    g_steps.emplace_back(step, target);
}

// Both ways a temporary file is made: unnamed (O_TMPFILE) and named.
class Replacement : public ::testing::TestWithParam<bool>
{
protected:
    // The parameter chooses unnamed temporaries when true and named ones when false. Each test
    // starts with an empty step record.
    void SetUp() override
    {
        fileio::set_unnamed_temporaries(GetParam());
        g_steps.clear();
    }
    // The unnamed mode is put back and the observer removed, so later tests run with the default
    // setup and never call recordStep.
    void TearDown() override
    {
        fileio::set_unnamed_temporaries(true);
        fileio::set_disk_step_observer(nullptr);
    }
    QStringList hidden() const
    {
        // Temporary files are hidden dot names. An empty list after a test means no temporary was
        // left behind.
        return QDir(m_dir.path()).entryList(QStringList{QStringLiteral(".*")}, QDir::Files | QDir::Hidden);
    }
    QTemporaryDir m_dir;
};

} // namespace

// The bytes are on disk before the file takes the name, and the name before the call returns.
TEST_P(Replacement, syncsTheFileBeforeItTakesTheNameAndTheFolderAfter)
{
    const QString target = m_dir.filePath(QStringLiteral("page.htm"));
    fileio::set_disk_step_observer(recordStep);
    // The first pass creates the file and the second replaces it. Both must show the same three
    // steps in this order.
    for (const bool exists : {false, true}) {
        g_steps.clear();
        ASSERT_TRUE(fileio::replace_file(target, exists ? "second" : "first").ok());
        const std::vector<std::pair<fileio::DiskStep, QString>> expected = {
            {fileio::DiskStep::SyncFile, target},
            {fileio::DiskStep::TakeName, target},
            {fileio::DiskStep::SyncFolder, target}};
        EXPECT_EQ(g_steps, expected) << "existing: " << exists;
    }
    g_steps.clear();
    fileio::ReplaceOptions unsynced;
    unsynced.sync = false;
    // With sync off, both syncs are skipped and only the rename step remains.
    ASSERT_TRUE(fileio::replace_file(target, "third", unsynced).ok());
    EXPECT_EQ(g_steps,
              (std::vector<std::pair<fileio::DiskStep, QString>>{{fileio::DiskStep::TakeName, target}}));
    EXPECT_TRUE(hidden().isEmpty()) << hidden().join(u' ').toStdString();
}

// Writers of one se.js at the same moment: one wins, every other one is told it kept the winner's.
TEST_P(Replacement, writersRacingForOneNameLeaveExactlyOneWinner)
{
    constexpr int kWriters = 8;
    for (int round = 0; round < 20; ++round) {
        const QString target = m_dir.filePath(QStringLiteral("se%1.js").arg(round));
        // Each slot starts as a failure, so a writer that never stored its result fails the ok()
        // check below.
        std::vector<fileio::ReplaceResult> results(kWriters, base::failure(QStringLiteral("not written")));
        // The latch releases all eight threads together, which maximises the chance of a real race
        // on the name.
        std::latch start(kWriters);
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&, w] {
                fileio::ReplaceOptions options;
                // With keepExisting set, a writer that finds the name already taken leaves the
                // file alone and reports kept.
                options.keepExisting = true;
                options.sync = false;
                start.arrive_and_wait();
                results[size_t(w)] = fileio::replace_file(target, QByteArray::number(w), options);
            });
        }
        for (std::thread& writer : writers)
            writer.join();
        int winners = 0;
        QByteArray winner;
        for (int w = 0; w < kWriters; ++w) {
            ASSERT_TRUE(results[size_t(w)].ok()) << results[size_t(w)].error().toStdString();
            // A result that is not kept is a winner. Exactly one must exist, and the file must
            // hold that writer's number.
            if (!results[size_t(w)]->kept) {
                ++winners;
                winner = QByteArray::number(w);
            }
        }
        ASSERT_EQ(winners, 1) << "round " << round;
        QFile file(target);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), winner);
    }
    EXPECT_TRUE(hidden().isEmpty()) << hidden().join(u' ').toStdString();
}

// The replacement keeps the owner's permissions, and the temporary file never shows them as another's.
TEST_P(Replacement, keepsTheModeOfTheFileItReplaces)
{
    const QString target = m_dir.filePath(QStringLiteral("private.htm"));
    ASSERT_TRUE(fileio::replace_file(target, "old").ok());
    // The mode is set to 0600 after the first write, and the second write must carry it over to
    // the new file.
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0600), 0);
    ASSERT_TRUE(fileio::replace_file(target, "new").ok());
    struct stat st
    {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    // The mask drops the file-type bits so only the permission bits are compared.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_TRUE(hidden().isEmpty());
}

// The instances are named "unnamed" and "named" after the parameter, instead of by index.
INSTANTIATE_TEST_SUITE_P(Ways, Replacement, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "unnamed" : "named";
                         });
