// SPDX-License-Identifier: MIT
// -d over a site that holds what a careless mirror would turn into a hazard: set-user-ID files, links
// out of the site, sparse files, a file named like the decoder; links standing in the output; a full disk.
#include "CliFixture.h"
#include "cipher/Scripts.h"
#include "fileio/TextFile.h"
#include "protect/MirrorCopy.h"
#include "protect/formats/Formats.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The path is turned into the bytes the file system uses, for the POSIX calls below that take a
// char pointer.
QByteArray mirrorNative(const QString& path)
{
    return QFile::encodeName(path);
}

// What a tree holds, one line per entry, sorted: its kind, permission bits, bytes (as a digest) or link
// text, and with times its modification time. Links are not followed.
QStringList mirrorSnapshot(const QString& folder, bool withTimes = false)
{
    QStringList lines;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st
        {};
        // lstat describes a link itself instead of what it leads to. An entry that vanishes
        // between listing and lstat is recorded as "gone" instead of failing the snapshot.
        if (::lstat(mirrorNative(path).constData(), &st) != 0) {
            lines << path + QStringLiteral(" gone");
            continue;
        }
        QString line = QDir(folder).relativeFilePath(path);
        if (S_ISLNK(st.st_mode)) {
            // The line holds both Qt's resolved target and the raw link text. A link whose text
            // changes but still resolves to the same place therefore still shows as changed.
            // readlink adds no terminator, so n serves as the length, and a failed call (-1) gives
            // empty text.
            line += QStringLiteral(" link -> ") + QFile::symLinkTarget(path);
            char text[4096];
            const ssize_t n = ::readlink(mirrorNative(path).constData(), text, sizeof text);
            line += QStringLiteral(" (") + QString::fromUtf8(text, n > 0 ? n : 0) + u')';
        } else if (S_ISDIR(st.st_mode)) {
            // Masking with 07777 keeps the permission bits together with the set-user-ID,
            // set-group-ID and sticky bits, printed as four octal digits such as 4755.
            line += QStringLiteral(" folder %1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'));
        } else {
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
            // The bytes go in as a SHA-256 digest, which keeps every line short even for the 6 MB
            // sparse file. The size and mode still show on their own.
            line += QStringLiteral(" file %1 %2 bytes %3")
                        .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
                        .arg(st.st_size)
                        .arg(QString::fromLatin1(
                            QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex()));
        }
        if (withTimes)
            line += QStringLiteral(" mtime %1.%2").arg(st.st_mtim.tv_sec).arg(st.st_mtim.tv_nsec);
        lines << line;
    }
    // Sorting makes two snapshots comparable whatever order the iterator walks the tree in.
    lines.sort();
    return lines;
}

// Every entry below a folder that is not a folder, relative, sorted, links not followed.
QStringList mirrorEntries(const QString& folder)
{
    // QDir::System is included so that links leading to nothing are listed as well. Without it,
    // the comparisons would miss a dangling link left in the output.
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found << QDir(folder).relativeFilePath(it.next());
    found.sort();
    return found;
}

struct stat mirrorLstat(const QString& path)
{
    struct stat st
    {};
    // A failed lstat is recorded as a test failure, and the zeroed stat comes back, so the
    // caller's mode checks fail instead of reading garbage.
    EXPECT_EQ(::lstat(mirrorNative(path).constData(), &st), 0) << path.toStdString();
    return st;
}

// What must stand in the output: a file with these bytes ("<same>": the source's at the same path,
// "<page>": a protected page, "<decoder>": the decoder file this run writes), or a link holding them.
struct OutEntry
{
    const char* path;
    char kind;         // 'f' a regular file, 'l' a link
    // When set, this is compared with st_mode & 07777, as in 0755.
    unsigned mode = 0; // 0: not checked
    QByteArray content = "<same>";
};

struct MirrorCase
{
    // The row's name also becomes the test's name.
    const char* name;
    // Lays out more of the site (site/index.htm is there) and what lies beside it; given the test folder.
    std::function<void(const QString&)> lay;
    QStringList options;
    // This is the exit status the run must end with.
    int status;
    std::vector<OutEntry> out;                     // everything the output holds afterwards
    std::vector<const char*> said;                 // fragments of what the run says on stderr
    // This is left empty for rows that need no check beyond the output listing.
    std::function<void(const QString&)> more = {}; // further checks, given the test folder
};

// Each fragment ({dir}: the test's folder) is in what the run said on stderr.
void mirrorExpectSaid(const CliRun& run, const std::vector<const char*>& said, const QString& folder)
{
    // withPaths puts the test folder in place of {dir}, so fragments can name absolute paths the
    // folder only gets at run time.
    for (const char* fragment : said)
        EXPECT_TRUE(run.err.contains(withPaths({QString::fromUtf8(fragment)}, folder).constFirst()))
            << fragment << "\n"
            << run.err.toStdString();
}

void mirrorWrite(const QString& path, const QByteArray& content, unsigned mode = 0644)
{
    // The chmod comes after writing, so the file ends with exactly the given mode, special bits
    // included: 06755 keeps set-user-ID and set-group-ID.
    writeFile(path, content);
    EXPECT_EQ(::chmod(mirrorNative(path).constData(), mode), 0) << path.toStdString();
}

void mirrorLink(const QString& text, const QString& at)
{
    // The folder that will hold the link is made first. The link text is stored as given, so
    // relative text resolves against the link's own folder, and the target need not exist.
    QDir().mkpath(QFileInfo(at).absolutePath());
    EXPECT_EQ(::symlink(mirrorNative(text).constData(), mirrorNative(at).constData()), 0) << at.toStdString();
}

QByteArray decoderBytes()
{
    // These are the bytes of the decoding script as a text file. The tests compare a written se.js
    // with them, and one row puts them into the site itself.
    return fileio::text_file_bytes(cipher::decoding_script());
}

// 6 × 1024 × 1024 = 6291456 bytes of hole.
constexpr qint64 kHole = qint64{6} * 1024 * 1024;

// A file of a 6 MB hole between a few bytes at each end: it takes a few blocks on disk.
void writeSparse(const QString& path)
{
    writeFile(path, "head");
    const int fd = ::open(mirrorNative(path).constData(), O_WRONLY);
    ASSERT_GE(fd, 0);
    // Writing four bytes at offset kHole, past the four-byte head, leaves bytes 4 to 6291455
    // unwritten. The file is then 6291460 bytes long but takes only a few blocks.
    ASSERT_EQ(::pwrite(fd, "tail", 4, kHole), 4);
    ::close(fd);
}

class MirrorSafety : public CliTest, public ::testing::WithParamInterface<MirrorCase>
{};

TEST_P(MirrorSafety, landsExactlyThisInTheOutput_andLeavesTheSourcesAlone)
{
    const MirrorCase& row = GetParam();
    // Every row starts from site/index.htm, which is why most rows expect kIndex and kDecoder.
    writePage(QStringLiteral("site/index.htm"));
    row.lay(m_dir.path());
    const QString site = path(QStringLiteral("site"));
    const QString out = path(QStringLiteral("out"));
    const QStringList sourcesBefore = mirrorSnapshot(site, true);
    // The folder beside the site is snapshotted too, with times. A run that followed a link out of
    // the site and wrote there would change it. A row that makes no private folder gives two empty
    // snapshots.
    const QStringList besideBefore = mirrorSnapshot(path(QStringLiteral("private")), true);

    const CliRun run =
        runCli(QStringList{QStringLiteral("-r"), QStringLiteral("-d"), out} + row.options + QStringList{site},
               passwordLine());

    EXPECT_EQ(run.status, row.status) << run.err.toStdString();
    mirrorExpectSaid(run, row.said, m_dir.path());
    // Sources must be left exactly as they were, modes and modification times included, whatever
    // the run did through links.
    EXPECT_EQ(mirrorSnapshot(site, true), sourcesBefore);
    EXPECT_EQ(mirrorSnapshot(path(QStringLiteral("private")), true), besideBefore);

    QStringList expected;
    for (const OutEntry& entry : row.out)
        expected << QString::fromUtf8(entry.path);
    // A run that wrote into the output keeps its list of written files there.
    if (!expected.isEmpty())
        expected << QStringLiteral(".quillmoor.written");
    expected.sort();
    EXPECT_EQ(mirrorEntries(out), expected);
    for (const OutEntry& entry : row.out) {
        const QString name = QString::fromUtf8(entry.path);
        const QString copy = out + u'/' + name;
        // isSymLink comes first because exists() follows the link, and a dangling link would be
        // skipped. An entry missing from the output has already failed the listing comparison, so
        // lstat is not run on it.
        if (!QFileInfo(copy).isSymLink() && !QFileInfo::exists(copy))
            continue; // reported above
        const struct stat st = mirrorLstat(copy);
        // For a link, only its raw text is compared: "img/logo.png" must stay exactly that, and
        // not become an absolute path.
        if (entry.kind == 'l') {
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << entry.path;
            char text[4096];
            const ssize_t n = ::readlink(mirrorNative(copy).constData(), text, sizeof text);
            EXPECT_EQ(QByteArray(text, n > 0 ? int(n) : 0), entry.content) << entry.path;
            continue;
        }
        EXPECT_TRUE(S_ISREG(st.st_mode)) << entry.path;
        if (entry.mode != 0) {
            EXPECT_EQ(st.st_mode & 07777, entry.mode) << entry.path;
        }
        // The markers pick the comparison: a protected page, the decoder's bytes, the source's
        // bytes at the same path, or else the literal bytes given.
        if (entry.content == "<page>") {
            EXPECT_TRUE(protect::is_protected_page(pageText(copy))) << entry.path;
        } else if (entry.content == "<decoder>") {
            EXPECT_EQ(bytes(copy), decoderBytes()) << entry.path;
        } else if (entry.content == "<same>") {
            EXPECT_EQ(bytes(copy), bytes(site + u'/' + name)) << entry.path;
        } else {
            EXPECT_EQ(bytes(copy), entry.content) << entry.path;
        }
    }
    // Only rows that set more, such as the sparse file row, run it.
    if (row.more)
        row.more(m_dir.path());
}

const OutEntry kIndex{"index.htm", 'f', 0, "<page>"};
// se.js is the decoder file name a default run writes beside its pages.
const OutEntry kDecoder{"se.js", 'f', 0, "<decoder>"};

void sparseStaysSparse(const QString& dir)
{
    // st_blocks counts 512-byte units. A filled copy of 6 MB would take 12288 of them, so allowing
    // the source's blocks plus 64 (32 KB of slack) tells a sparse copy from a filled one.
    const struct stat source = mirrorLstat(dir + QStringLiteral("/site/big.bin"));
    const struct stat copy = mirrorLstat(dir + QStringLiteral("/out/big.bin"));
    EXPECT_EQ(copy.st_size, kHole + 4);
    // A filled copy takes the whole 6 MB; the source's few blocks, and a little slack.
    EXPECT_LE(copy.st_blocks, source.st_blocks + 64) << "blocks of 512 bytes";
}

// In the rows, a site file named like the decoder is refused before anything is written, unless it
// already holds exactly the decoder's bytes or the decoder goes inline. In that last case se.js is
// copied as the site's own file.
INSTANTIATE_TEST_SUITE_P(
    Cli, MirrorSafety,
    ::testing::Values(
        MirrorCase{
            "linksOutOfTheSite_areLeftOutWithAWarning",
            [](const QString& dir) {
                mirrorWrite(dir + QStringLiteral("/private/diary.txt"), "private thoughts");
                mirrorWrite(dir + QStringLiteral("/private/secret.htm"), "<p>private page</p>");
                // Four links leave the site in different ways: relative text going up, an absolute
                // path, a system file, and text that leads to nothing. None of them is copied.
                // Each gets a warning, and the run still succeeds.
                mirrorLink(QStringLiteral("../private/diary.txt"), dir + QStringLiteral("/site/diary.txt"));
                mirrorLink(dir + QStringLiteral("/private/secret.htm"),
                           dir + QStringLiteral("/site/docs/secret.htm"));
                mirrorLink(QStringLiteral("/etc/passwd"), dir + QStringLiteral("/site/notes"));
                mirrorLink(QStringLiteral("gone.css"), dir + QStringLiteral("/site/dangling.css"));
            },
            {},
            cli::Success,
            {kIndex, kDecoder},
            {"warning: {dir}/site/diary.txt: a link to ../private/diary.txt, outside {dir}/site; not "
             "copied (--copy-links copies what it leads to)",
             "warning: {dir}/site/docs/secret.htm: a link to {dir}/private/secret.htm, outside",
             "warning: {dir}/site/notes: a link to /etc/passwd, outside",
             "warning: {dir}/site/dangling.css: a link to gone.css, which leads to nothing; not copied"}},
        MirrorCase{"linksOutOfTheSite_withCopyLinks_areCopiedAndPagesProtected",
                   [](const QString& dir) {
                       mirrorWrite(dir + QStringLiteral("/private/diary.txt"), "private thoughts");
                       mirrorWrite(dir + QStringLiteral("/private/secret.htm"), "<p>private page</p>");
                       // With --copy-links, each link's target lands as a regular file. The linked
                       // page is protected like any other and gets its own decoder beside it in
                       // docs/.
                       mirrorLink(QStringLiteral("../private/diary.txt"),
                                  dir + QStringLiteral("/site/diary.txt"));
                       mirrorLink(QStringLiteral("../../private/secret.htm"),
                                  dir + QStringLiteral("/site/docs/secret.htm"));
                   },
                   {QStringLiteral("--copy-links")},
                   cli::Success,
                   {kIndex,
                    kDecoder,
                    {"diary.txt", 'f', 0644, "private thoughts"},
                    {"docs/secret.htm", 'f', 0, "<page>"},
                    {"docs/se.js", 'f', 0, "<decoder>"}},
                   {}},
        MirrorCase{"linksInsideTheSite_stayLinks_toThePagesProtectedCopy",
                   [](const QString& dir) {
                       mirrorWrite(dir + QStringLiteral("/site/img/logo.png"), "\x89PNG");
                       // Links whose targets lie in the site stay links with their own text, so
                       // docs/alias.htm leads to the protected copy of index.htm.
                       mirrorLink(QStringLiteral("img/logo.png"), dir + QStringLiteral("/site/logo.png"));
                       mirrorLink(QStringLiteral("../index.htm"),
                                  dir + QStringLiteral("/site/docs/alias.htm"));
                       // Through a link that leaves the site and comes back: still the site's own file.
                       mirrorLink(dir + QStringLiteral("/site/img"), dir + QStringLiteral("/private/img"));
                       // From site/img/deep/, the text climbs to the test folder, then goes
                       // through private/img, which leads back to site/img. The target is
                       // site/img/logo.png, so the output link is rewritten to "../logo.png",
                       // relative to img/deep in the output.
                       mirrorLink(QStringLiteral("../../../private/img/logo.png"),
                                  dir + QStringLiteral("/site/img/deep/again.png"));
                       // A link to what the copy leaves out is left out too.
                       mirrorWrite(dir + QStringLiteral("/site/index.htm.bak"), "an old backup");
                       // index.htm.bak is not expected in the output, so the copy leaves it out.
                       // The link old.txt leads to it, and is left out with a warning.
                       mirrorLink(QStringLiteral("index.htm.bak"), dir + QStringLiteral("/site/old.txt"));
                   },
                   {},
                   cli::Success,
                   {kIndex,
                    kDecoder,
                    {"img/logo.png", 'f', 0644, "\x89PNG"},
                    {"logo.png", 'l', 0, "img/logo.png"},
                    {"docs/alias.htm", 'l', 0, "../index.htm"},
                    {"img/deep/again.png", 'l', 0, "../logo.png"}},
                   {"warning: {dir}/site/old.txt: a link to index.htm.bak, which this copy leaves out"}},
        MirrorCase{"setUserIdFile_isCopiedWithPermissionBitsOnly",
                   [](const QString& dir) {
                       // The copy keeps only the permission bits: 06755 lands as 0755, and the
                       // sticky 01777 lands as 0777.
                       mirrorWrite(dir + QStringLiteral("/site/bin/tool"), "#!/bin/sh\nid\n", 06755);
                       mirrorWrite(dir + QStringLiteral("/site/shared"), "sticky", 01777);
                   },
                   {},
                   cli::Success,
                   {kIndex, kDecoder, {"bin/tool", 'f', 0755}, {"shared", 'f', 0777}},
                   {}},
        MirrorCase{"sparseFile_staysSparse",
                   [](const QString& dir) { writeSparse(dir + QStringLiteral("/site/big.bin")); },
                   {},
                   cli::Success,
                   {kIndex, kDecoder, {"big.bin", 'f', 0644}},
                   {},
                   sparseStaysSparse},
        MirrorCase{"siteFileNamedLikeTheDecoder_isAUsageError_beforeAnythingIsWritten",
                   [](const QString& dir) {
                       // The page in docs/ means the run would write docs/se.js beside it, which
                       // would clash with the site's own file. The run is refused before writing,
                       // so the output stays empty, with no list of written files either.
                       mirrorWrite(dir + QStringLiteral("/site/docs/se.js"), "// the site's own search");
                       writeFile(dir + QStringLiteral("/site/docs/guide.htm"), samplePage("guide"));
                   },
                   {},
                   cli::UsageError,
                   {},
                   {"-d: {dir}/site/docs/se.js has the name of the decoder file se.js that this run writes "
                    "beside its pages in {dir}/out; rename it, or use --decoder=inline"}},
        MirrorCase{
            "siteFileNamedLikeTheAesDecoder_isAUsageError",
            [](const QString& dir) { mirrorWrite(dir + QStringLiteral("/site/se-aes.js"), "// mine"); },
            {kAes, kFast},
            cli::UsageError,
            {},
            {"{dir}/site/se-aes.js has the name of the decoder file se-aes.js"}},
        MirrorCase{
            "siteFileHoldingExactlyTheDecoder_isPartOfTheSite",
            [](const QString& dir) { mirrorWrite(dir + QStringLiteral("/site/se.js"), decoderBytes()); },
            {},
            cli::Success,
            {kIndex, kDecoder},
            {}},
        MirrorCase{"siteFileNamedLikeTheDecoder_withTheDecoderInline_isCopied",
                   [](const QString& dir) { mirrorWrite(dir + QStringLiteral("/site/se.js"), "// mine"); },
                   {QStringLiteral("--decoder=inline")},
                   cli::Success,
                   {kIndex, {"se.js", 'f', 0644, "// mine"}},
                   {}},
        MirrorCase{"userDotFilesNamedLikeOldTemporaries_areCopiedAndKept",
                   [](const QString& dir) {
                       // Dot files whose names carry these suffixes are the site's own, and are
                       // copied with their bytes like any other file.
                       mirrorWrite(dir + QStringLiteral("/site/.index.html.qmbackup2024"), "my backup");
                       mirrorWrite(dir + QStringLiteral("/site/.config.js.qmsettings01"), "my settings");
                   },
                   {},
                   cli::Success,
                   {kIndex,
                    kDecoder,
                    {".index.html.qmbackup2024", 'f', 0644, "my backup"},
                    {".config.js.qmsettings01", 'f', 0644, "my settings"}},
                   {}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- links standing in the output before the run ---

struct StandingLink
{
    const char* name;
    // The link is placed at this path inside out/ before the run.
    const char* at;     // below out/
    const char* target; // the link's text; {dir}: the test folder
    int status;
    std::vector<const char*> said; // fragments of stderr
    // When false, the row only needs every target to stay untouched.
    bool replaced = false;         // the link gives way to the file, a copy of the source's
};

class MirrorStandingLink : public CliTest, public ::testing::WithParamInterface<StandingLink>
{};

TEST_P(MirrorStandingLink, isRefusedOrReplaced_neverWrittenThrough)
{
    const StandingLink& row = GetParam();
    writePage(QStringLiteral("site/index.htm"));
    writePage(QStringLiteral("site/docs/guide.htm"));
    mirrorWrite(path(QStringLiteral("site/docs/a.css")), "a {}");
    mirrorWrite(path(QStringLiteral("site/docs/b.css")), "b {}");
    mirrorWrite(path(QStringLiteral("site/logo.png")), "\x89PNG");
    // What the links lead to: a sibling of the output and a folder elsewhere, each holding files of the
    // names the run writes, and single files.
    for (const char* folder : {"out2", "elsewhere"}) {
        // Both targets hold files named like those the run writes into docs/, so writing through
        // the link would land on them.
        for (const char* name : {"guide.htm", "a.css", "b.css", "se.js"})
            mirrorWrite(path(QString::fromUtf8(folder) + u'/' + QString::fromUtf8(name)),
                        "not to be touched");
    }
    mirrorWrite(path(QStringLiteral("victim.htm")), "not to be touched");
    mirrorWrite(path(QStringLiteral("victim.png")), "not to be touched");
    // The targets get a fixed old modification time. A write through a link then shows in the
    // snapshot even when it leaves the same bytes.
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    for (const char* victim : {"out2/guide.htm", "out2/a.css", "out2/b.css", "elsewhere/a.css",
                               "elsewhere/b.css", "elsewhere/guide.htm", "victim.htm", "victim.png"})
        ASSERT_EQ(::utimensat(AT_FDCWD, mirrorNative(path(QString::fromUtf8(victim))).constData(), old, 0),
                  0);
    const QString out = path(QStringLiteral("out"));
    QDir().mkpath(out);
    // The link is placed in out/ after the site is laid out and before the snapshot, so only the
    // run can change what it leads to.
    mirrorLink(withPaths({QString::fromUtf8(row.target)}, m_dir.path()).constFirst(),
               out + u'/' + QString::fromUtf8(row.at));
    // Only the test folder's top-level victim files are kept from its snapshot. Everything else
    // there, the output included, is expected to change.
    const QStringList before =
        mirrorSnapshot(path(QStringLiteral("out2")), true) +
        mirrorSnapshot(path(QStringLiteral("elsewhere")), true) +
        mirrorSnapshot(m_dir.path(), true).filter(QRegularExpression(QStringLiteral("^victim")));

    // One copier at a time: the second file into a refused folder comes after the first is refused.
    const CliRun run = runCli({QStringLiteral("-r"), QStringLiteral("-j1"), QStringLiteral("-d"), out,
                               path(QStringLiteral("site"))},
                              passwordLine());

    EXPECT_EQ(run.status, row.status) << run.err.toStdString();
    mirrorExpectSaid(run, row.said, m_dir.path());
    const QStringList after =
        mirrorSnapshot(path(QStringLiteral("out2")), true) +
        mirrorSnapshot(path(QStringLiteral("elsewhere")), true) +
        mirrorSnapshot(m_dir.path(), true).filter(QRegularExpression(QStringLiteral("^victim")));
    EXPECT_EQ(after, before);
    // A link standing where a copied file goes is swapped for a regular file holding the source's
    // bytes, instead of being written through.
    if (row.replaced) {
        const QString at = out + u'/' + QString::fromUtf8(row.at);
        EXPECT_TRUE(S_ISREG(mirrorLstat(at).st_mode));
        EXPECT_EQ(bytes(at), bytes(path(QStringLiteral("site/")) + QString::fromUtf8(row.at)));
    }
}

// In the rows, each file bound for a linked folder is refused on its own, which the failure count
// shows. A link at a page's output path is refused. A link at a copied file's path is replaced,
// and that run succeeds.
INSTANTIATE_TEST_SUITE_P(
    Cli, MirrorStandingLink,
    ::testing::Values(
        // out2 begins with out's name, and is not inside it.
        StandingLink{"folderLinkToASibling",
                     "docs",
                     "../out2",
                     cli::SomeFailed,
                     {"{dir}/out/docs/guide.htm\": its folder leads out of {dir}/out (to {dir}/out2)",
                      "{dir}/out/docs/a.css\": its folder leads out of",
                      "{dir}/out/docs/b.css\": its folder "
                      "leads out of"}},
        StandingLink{"linkedFolderHoldingSeveralOutputs",
                     "docs",
                     "{dir}/elsewhere",
                     cli::SomeFailed,
                     {"{dir}/out/docs/guide.htm\": its folder leads out of",
                      "{dir}/out/docs/a.css\": its folder leads out of",
                      "{dir}/out/docs/b.css\": its folder "
                      "leads out of",
                      "3 failed"}},
        StandingLink{"linkAtAPagesOwnOutputPath",
                     "index.htm",
                     "../victim.htm",
                     cli::SomeFailed,
                     {"{dir}/out/index.htm"}},
        StandingLink{"linkAtACopiedFilesOutputPath", "logo.png", "../victim.png", cli::Success, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CliTest, mirrorFolderCheck_isNotAPrefixOfNames_andARefusedFolderIsCheckedAgain)
{
    QDir().mkpath(path(QStringLiteral("x/out")));
    QDir().mkpath(path(QStringLiteral("x/out2/docs")));
    const QString root = path(QStringLiteral("x/out"));
    // docs does not exist yet and is accepted. An empty string means the folder is fine, and any
    // message means it is refused.
    EXPECT_TRUE(protect::prepare_mirror_folder(root, root + QStringLiteral("/docs/a.css")).isEmpty());
    // out2 begins with out's name, so a check that compares text prefixes would take sib for a
    // folder inside the output.
    mirrorLink(QStringLiteral("../out2/docs"), root + QStringLiteral("/sib"));
    EXPECT_TRUE(protect::prepare_mirror_folder(root, root + QStringLiteral("/sib/a.css"))
                    .contains(QStringLiteral("its folder leads out of")));

    const QString a = path(QStringLiteral("a.css"));
    const QString b = path(QStringLiteral("b.css"));
    mirrorWrite(a, "a");
    mirrorWrite(b, "b");
    const protect::MirrorCopy copier(root, QStringLiteral("se.js"), 1);
    const QList<protect::CopiedFile> copies =
        copier.run({a, b}, {root + QStringLiteral("/sib/a.css"), root + QStringLiteral("/sib/b.css")});
    ASSERT_EQ(copies.size(), 2);
    EXPECT_FALSE(copies.at(0).ok);
    EXPECT_FALSE(copies.at(1).ok);
    // The second file gets the same refusal as the first. The folder is checked again for each
    // file, not only once.
    EXPECT_TRUE(copies.at(1).error.contains(QStringLiteral("its folder leads out of")))
        << copies.at(1).error.toStdString();
    // Nothing may have landed in the sibling through the link.
    EXPECT_EQ(mirrorEntries(path(QStringLiteral("x/out2"))), QStringList());
}

TEST_F(CliTest, mirror_aCopyWhoseModeChanged_isCopiedAgain)
{
    writePage(QStringLiteral("site/index.htm"));
    mirrorWrite(path(QStringLiteral("site/run.sh")), "#!/bin/sh\n", 0755);
    const QString out = path(QStringLiteral("out"));
    const QStringList arguments{QStringLiteral("-r"), QStringLiteral("-d"), out,
                                path(QStringLiteral("site"))};
    ASSERT_EQ(runCli(arguments, passwordLine()).status, cli::Success);
    const QString copy = out + QStringLiteral("/run.sh");
    EXPECT_EQ(mirrorLstat(copy).st_mode & 07777, 0755u);

    // Size and time stay; the mode alone changes.
    ASSERT_EQ(::chmod(mirrorNative(path(QStringLiteral("site/run.sh"))).constData(), 0700), 0);
    const CliRun again = runCli(arguments, passwordLine());
    ASSERT_EQ(again.status, cli::Success) << again.err.toStdString();
    EXPECT_TRUE(again.out.contains("1 file copied")) << again.out.toStdString();
    EXPECT_EQ(mirrorLstat(copy).st_mode & 07777, 0700u);

    // A copy an earlier version left with a set-user-ID bit is no copy of the source's permission bits.
    ASSERT_EQ(::chmod(mirrorNative(copy).constData(), 04700), 0);
    const CliRun healed = runCli(arguments, passwordLine());
    ASSERT_EQ(healed.status, cli::Success) << healed.err.toStdString();
    EXPECT_TRUE(healed.out.contains("1 file copied")) << healed.out.toStdString();
    EXPECT_EQ(mirrorLstat(copy).st_mode & 07777, 0700u);
}

TEST_F(CliTest, mirror_linksOnASecondRun_areLeftAloneOrPutRight)
{
    writePage(QStringLiteral("site/index.htm"));
    mirrorWrite(path(QStringLiteral("site/img/logo.png")), "\x89PNG");
    mirrorLink(QStringLiteral("img/logo.png"), path(QStringLiteral("site/logo.png")));
    mirrorLink(QStringLiteral("../index.htm"), path(QStringLiteral("site/docs/home.htm")));
    const QString out = path(QStringLiteral("out"));
    const QStringList arguments{QStringLiteral("-r"), QStringLiteral("-d"), out,
                                path(QStringLiteral("site"))};
    const CliRun first = runCli(arguments, passwordLine());
    ASSERT_EQ(first.status, cli::Success) << first.err.toStdString();
    // One page, one copied file and two links made on the first run.
    EXPECT_TRUE(first.out.startsWith("1 page protected, 1 file copied, 2 links made, 0 skipped"))
        << first.out.toStdString();

    // One link is there as it should be; a file stands where the other goes.
    ASSERT_EQ(::unlink(mirrorNative(out + QStringLiteral("/docs/home.htm")).constData()), 0);
    mirrorWrite(out + QStringLiteral("/docs/home.htm"), "a stale copy");
    // The inode of logo.png is kept, to show that the second run leaves the correct link as it is
    // instead of making it again.
    const ino_t kept = mirrorLstat(out + QStringLiteral("/logo.png")).st_ino;
    const CliRun again = runCli(arguments, passwordLine());
    ASSERT_EQ(again.status, cli::Success) << again.err.toStdString();
    EXPECT_TRUE(again.out.startsWith(
        "1 page protected (1 unchanged), 0 files copied, 1 link made (2 already up to date)"))
        << again.out.toStdString();
    EXPECT_EQ(mirrorLstat(out + QStringLiteral("/logo.png")).st_ino, kept);
    // symLinkTarget gives the resolved absolute path, so this only checks where the restored link
    // leads, not its text.
    EXPECT_EQ(QFile::symLinkTarget(out + QStringLiteral("/docs/home.htm")),
              out + QStringLiteral("/index.htm"));
    EXPECT_EQ(mirrorEntries(out), QStringList({".quillmoor.written", "docs/home.htm", "img/logo.png",
                                               "index.htm", "logo.png", "se.js"}));
}

// A small file system of its own for the output, full after the first megabyte.
class MirrorFullDisk : public CliTest
{
protected:
    void SetUp() override
    {
        m_out = path(QStringLiteral("out"));
        QDir().mkpath(m_out);
        // Both skips happen before m_mounted is set, so TearDown only unmounts what SetUp mounted.
        if (geteuid() != 0) {
            GTEST_SKIP() << "mounting a small file system takes root";
        }
        // A 1 MB tmpfs is mounted over the output folder, with set-user-ID and device files
        // disabled.
        if (::mount("quillmoor-test", mirrorNative(m_out).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                    "size=1m") != 0) {
            GTEST_SKIP() << "mount is not allowed here: " << std::strerror(errno);
        }
        m_mounted = true;
    }
    void TearDown() override
    {
        if (m_mounted) {
            // MNT_DETACH unmounts even while something still holds the mount.
            EXPECT_EQ(::umount2(mirrorNative(m_out).constData(), MNT_DETACH), 0);
        }
    }

    QString m_out;
    bool m_mounted = false;
};

TEST_F(MirrorFullDisk, failureToWrite_namesTheOutputFile_andLeavesNothingHalfWritten)
{
    writePage(QStringLiteral("site/index.htm"));
    mirrorWrite(path(QStringLiteral("site/a.txt")), "small");
    // 3 MB is more than the 1 MB file system can hold. It is filled with a pattern instead of
    // zeros, so the copy cannot be made sparse.
    QByteArray big(3 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 7919) >> 5);
    mirrorWrite(path(QStringLiteral("site/b.bin")), big);

    const CliRun run = runCli(
        {QStringLiteral("-r"), QStringLiteral("-d"), m_out, path(QStringLiteral("site"))}, passwordLine());

    EXPECT_EQ(run.status, cli::SomeFailed);
    // The error must name the output file that could not be written, and not the source, as the
    // next check confirms.
    EXPECT_TRUE(run.err.contains(QStringLiteral("Cannot write \"") + m_out +
                                 QStringLiteral("/b.bin\": No space left on device")))
        << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(path(QStringLiteral("site/b.bin")))) << run.err.toStdString();
    // The small files fit and land. b.bin must not stand in the output at all, not even
    // part-written.
    EXPECT_EQ(mirrorEntries(m_out), QStringList({".quillmoor.written", "a.txt", "index.htm", "se.js"}));
    // The source must still hold all of its bytes after the failed copy.
    EXPECT_EQ(bytes(path(QStringLiteral("site/b.bin"))), big);
}

TEST_F(CliTest, mirror_failureToRead_namesTheSource)
{
    writePage(QStringLiteral("site/index.htm"));
    // With mode 0 the file cannot be read without override privileges. The run happens while the
    // AsOrdinaryUser object lives, and the checks come after it ends.
    mirrorWrite(path(QStringLiteral("site/locked.bin")), "secret", 0);
    const QString out = path(QStringLiteral("out"));
    CliRun run;
    {
        const AsOrdinaryUser user(m_dir.path(), true);
        run = runCli({QStringLiteral("-r"), QStringLiteral("-d"), out, path(QStringLiteral("site"))},
                     passwordLine());
    }
    EXPECT_EQ(run.status, cli::SomeFailed);
    EXPECT_TRUE(run.err.contains(QStringLiteral("Cannot read \"") + path(QStringLiteral("site/locked.bin")) +
                                 QStringLiteral("\": Permission denied")))
        << run.err.toStdString();
    // A read failure must name the source and not the output path.
    EXPECT_FALSE(run.err.contains(out + QStringLiteral("/locked.bin"))) << run.err.toStdString();
}

} // namespace
