// SPDX-License-Identifier: MIT
// A re-run decides an unchanged page from the list of written files without opening it (both formats): every
// change that makes another page, or that the list cannot vouch for, still rebuilds exactly the pages
// concerned.

#include "RunsFixture.h"
#include "protect/WrittenList.h"

#include <QFileInfo>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>

namespace {

const QString kAboutPage = QStringLiteral("about.html");
const QString kIndexPage = QStringLiteral("index.html");
const QString kPostPage = QStringLiteral("posts/first/index.html");
const QString kOtherPost = QStringLiteral("posts/second/index.html");

struct timespec modifiedAt(const QString& file)
{
    struct stat st
    {};
    EXPECT_EQ(::lstat(QFile::encodeName(file).constData(), &st), 0) << file.toStdString();
    return st.st_mtim;
}

void setModifiedAt(const QString& file, const struct timespec& when)
{
    const struct timespec times[2] = {when, when};
    EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Writes bytes of the same length over the file in place (same inode), its modification time kept.
void rewriteKeepingLook(const QString& file, const QByteArray& bytes)
{
    const struct timespec before = modifiedAt(file);
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::ReadWrite)) << file.toStdString();
    ASSERT_EQ(out.size(), bytes.size());
    ASSERT_EQ(out.write(bytes), bytes.size());
    out.close();
    setModifiedAt(file, before);
}

// The same bytes with one character of the text changed.
QByteArray oneLetterOff(QByteArray bytes, const QByteArray& near)
{
    const qsizetype at = bytes.indexOf(near);
    EXPECT_GE(at, 0);
    bytes[at] = bytes.at(at) == 'x' ? 'y' : 'x';
    return bytes;
}

class RerunAfterChange;

struct RerunCase
{
    const char* name;
    // What happens between the first run and the second, in the test's folder.
    std::function<void(RerunAfterChange&)> change;
    QStringList options;   // of the second run
    QStringList passwords; // of the second run; empty: the first run's
    QStringList rewritten; // the files the second run writes, below the output's top
    bool listChanged = true;
    bool listWarned = false; // the second run says the list cannot be read
    QString format = kAes;   // of both runs
};

void PrintTo(const RerunCase& change, std::ostream* os)
{
    *os << change.name;
}

class RerunAfterChange : public Runs, public ::testing::WithParamInterface<RerunCase>
{
public:
    using CliTest::bytes;
    using Runs::out;
    using Runs::path;
};

// The first run with two passwords, so that one can be taken away.
const QStringList kBothPasswords{kPassword, kOther};

TEST_P(RerunAfterChange, rewritesExactlyThePagesConcerned_andThenLeavesAllAlone)
{
    const RerunCase& change = GetParam();
    // The first format takes one password.
    const QStringList first = change.format == kAes ? kBothPasswords : QStringList{kPassword};
    ASSERT_EQ(protect({}, first, change.format).status, cli::Success);
    change.change(*this);
    const QMap<QString, SeenFile> changed = outputSnapshot(out());

    const QStringList passwords = change.passwords.isEmpty() ? first : change.passwords;
    const QStringList options = withPaths(change.options, m_dir.path());
    const CliRun again = protect(options, passwords, change.format);
    ASSERT_EQ(again.status, cli::Success) << again.err.toStdString();
    EXPECT_EQ(again.err.contains(QStringLiteral("cannot be read")), change.listWarned)
        << again.err.toStdString();
    QStringList expected = change.rewritten;
    if (change.listChanged)
        expected << protect::written_list_name();
    expected.sort();
    EXPECT_EQ(changedPaths(changed, outputSnapshot(out())), expected);

    // What the second run wrote or looked at is listed as it is now: a third run opens and writes nothing.
    const QMap<QString, SeenFile> second = outputSnapshot(out());
    const CliRun third = protect(options, passwords, change.format);
    ASSERT_EQ(third.status, cli::Success) << third.err.toStdString();
    EXPECT_EQ(changedPaths(second, outputSnapshot(out())), QStringList());
    EXPECT_TRUE(third.out.startsWith("4 pages protected (4 unchanged)")) << third.out.toStdString();
}

const QStringList kEveryPage{kAboutPage, kIndexPage, kPostPage, kOtherPost};
// A new content key seals the site's other files anew too.
const QStringList kEveryFile =
    kEveryPage + QStringList{QStringLiteral("css/style.css"), QStringLiteral("img/logo.png")};

const RerunCase kRerunCases[] = {
    {"nothingChanged", [](RerunAfterChange&) {}, {}, {}, {}, false},
    {"sourceEditedKeepingSizeAndTime",
     [](RerunAfterChange& t) {
         const QString source = t.path(QStringLiteral("site/about.html"));
         rewriteKeepingLook(source, oneLetterOff(t.bytes(source), "Caf"));
     },
     {},
     {},
     {kAboutPage}},
    {"readerTextChanged", [](RerunAfterChange&) {}, {QStringLiteral("--title=Members")}, {}, kEveryPage},
    {"optionChanged", [](RerunAfterChange&) {}, {QStringLiteral("--no-banner")}, {}, kEveryPage},
    {"templateChanged",
     [](RerunAfterChange& t) {
         // The body is looked for from the 300th character on.
         writeFile(t.path(QStringLiteral("templates/members.htm")),
                   "<html><head><title>Members</title><!--" + QByteArray(300, '-') +
                       "--></head><body><p>Members of the club only</p></body></html>\n");
     },
     {QStringLiteral("--template=") + QStringLiteral("{dir}/templates/members.htm")},
     {},
     kEveryPage},
    {"pageMovedDeeper",
     [](RerunAfterChange& t) {
         const QString from = t.path(QStringLiteral("site/about.html"));
         const QString to = t.path(QStringLiteral("site/posts/about.html"));
         ASSERT_EQ(::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()), 0);
     },
     {},
     {},
     {QStringLiteral("posts/about.html")}},
    {"passwordAdded",
     [](RerunAfterChange&) {},
     {},
     {kPassword, kOther, QStringLiteral("Third5Password")},
     kEveryFile},
    {"passwordRemoved", [](RerunAfterChange&) {}, {}, {kPassword}, kEveryFile},
    {"outputRewrittenInPlaceKeepingSize",
     [](RerunAfterChange& t) {
         // In place, at a time of its own: a time stamp's grain may be coarser than the runs are apart.
         const QString page = t.out(kIndexPage);
         struct timespec later = modifiedAt(page);
         rewriteKeepingLook(page, oneLetterOff(t.bytes(page), "\"data\":\""));
         ++later.tv_sec;
         setModifiedAt(page, later);
     },
     {},
     {},
     {kIndexPage}},
    {"outputReplacedKeepingSizeAndTime",
     [](RerunAfterChange& t) {
         const QString page = t.out(kIndexPage);
         const struct timespec before = modifiedAt(page);
         const QByteArray bytes = t.bytes(page);
         ASSERT_TRUE(QFile::remove(page));
         writeFile(page, oneLetterOff(bytes, "\"data\":\""));
         setModifiedAt(page, before);
     },
     {},
     {},
     {kIndexPage}},
    // Still exactly the page: compared and left alone, and listed again as it looks now.
    {"outputTouched",
     [](RerunAfterChange& t) {
         ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(t.out(kIndexPage)).constData(), nullptr, 0), 0);
     },
     {},
     {},
     {}},
    {"listDeleted",
     [](RerunAfterChange& t) { ASSERT_TRUE(QFile::remove(t.out(protect::written_list_name()))); },
     {},
     {},
     {}},
    {"listDamaged",
     [](RerunAfterChange& t) {
         const QString list = t.out(protect::written_list_name());
         QByteArray bytes = t.bytes(list);
         bytes.truncate(bytes.indexOf("\np ") + 10); // cut short
         writeFile(list, bytes);
     },
     {},
     {},
     {},
     true,
     true},
    // A list of the version before fingerprints: every page is opened and compared, then listed anew.
    {"listOfTheEarlierVersion",
     [](RerunAfterChange& t) {
         const QString list = t.out(protect::written_list_name());
         QList<QByteArray> lines = t.bytes(list).split('\n');
         ASSERT_EQ(lines.first(), "quillmoor-written 2");
         lines.first() = "quillmoor-written 1";
         for (qsizetype i = 2; i < lines.size(); ++i)
             if (!lines.at(i).isEmpty())
                 lines[i] = lines.at(i).split(' ').mid(0, 6).join(' ');
         writeFile(list, lines.join('\n'));
     },
     {},
     {},
     {}},
};

INSTANTIATE_TEST_SUITE_P(Changes, RerunAfterChange, ::testing::ValuesIn(kRerunCases),
                         [](const ::testing::TestParamInfo<RerunCase>& info) {
                             return std::string(info.param.name);
                         });

// The first format keeps a fingerprint too (keyed from the password): what changes its pages still rebuilds
// exactly them.
const RerunCase kClassicCases[] = {
    {"nothingChanged", [](RerunAfterChange&) {}, {}, {}, {}, false, false, kBlowfish},
    {"sourceEditedKeepingSizeAndTime",
     [](RerunAfterChange& t) {
         const QString source = t.path(QStringLiteral("site/about.html"));
         rewriteKeepingLook(source, oneLetterOff(t.bytes(source), "Caf"));
     },
     {},
     {},
     {kAboutPage},
     true,
     false,
     kBlowfish},
    {"askChanged",
     [](RerunAfterChange&) {},
     {QStringLiteral("--ask=box")},
     {},
     kEveryPage,
     true,
     false,
     kBlowfish},
    {"decoderInThePage",
     [](RerunAfterChange&) {},
     {QStringLiteral("--decoder=inline")},
     {},
     kEveryPage,
     true,
     false,
     kBlowfish},
    {"passwordChanged",
     [](RerunAfterChange&) {},
     {},
     {QStringLiteral("Changed8Password")},
     kEveryPage,
     true,
     false,
     kBlowfish},
    {"outputReplacedKeepingSizeAndTime",
     [](RerunAfterChange& t) {
         const QString page = t.out(kIndexPage);
         const struct timespec before = modifiedAt(page);
         QByteArray bytes = t.bytes(page);
         ASSERT_TRUE(QFile::remove(page));
         const qsizetype digit = bytes.indexOf("OO00O0O='") + 12;
         bytes[digit] = bytes.at(digit) == 'A' ? 'B' : 'A';
         writeFile(page, bytes);
         setModifiedAt(page, before);
     },
     {},
     {},
     {kIndexPage},
     true,
     false,
     kBlowfish},
    {"listDeleted",
     [](RerunAfterChange& t) { ASSERT_TRUE(QFile::remove(t.out(protect::written_list_name()))); },
     {},
     {},
     {},
     true,
     false,
     kBlowfish},
};

INSTANTIATE_TEST_SUITE_P(FirstFormat, RerunAfterChange, ::testing::ValuesIn(kClassicCases),
                         [](const ::testing::TestParamInfo<RerunCase>& info) {
                             return std::string(info.param.name);
                         });

// A page read with a warning is opened on every run, so the warning is told every time.
TEST_F(Runs, aPageReadWithAWarning_warnsOnEveryRun)
{
    writePage(QStringLiteral("site/about.html"),
              "<html><head><meta charset=\"utf-8\"><title>A</title></head><body>Caf\xe9</body></html>\n");
    for (int run = 0; run < 2; ++run) {
        const CliRun done = protect({});
        ASSERT_EQ(done.status, cli::Success) << done.err.toStdString();
        EXPECT_TRUE(done.err.contains(QStringLiteral("could not be decoded")))
            << run << done.err.toStdString();
    }
}

} // namespace
