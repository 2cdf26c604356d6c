// SPDX-License-Identifier: MIT
// Sealed files: written and read against an independent implementation (Python's cryptography), files that
// must not open (damaged, cut, grown, swapped, moved, foreign), a file left alone when it already holds the
// source, and the globs of the files left public.

#include "QStringPrint.h"
#include "cipher/AesGcm.h"
#include "fileio/Names.h"
#include "protect/PublicFiles.h"
#include "protect/formats/SealedFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// A fixed 32-byte key used by the sealing calls, handed to the oracle as hex, and the default of
// every damage case, so one sealed file can be checked by each of them.
const QByteArray kSealKey = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f"
                                                "f0e1d2c3b4a5968778695a4b3c2d1e0f");

// Reads a whole file. A failed open is recorded as a non-fatal failure naming the path and then
// gives an empty array, so the caller's comparison fails too.
QByteArray sealReadAll(const QString& path)
{
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Creates the parent folders, then replaces the file's contents. The ASSERTs here end only this
// helper, not the calling test, so a failed write shows up in the caller's later checks.
void sealWriteAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Bytes that differ from chunk to chunk, so a swap of two chunks changes the file.
QByteArray patterned(qsizetype size)
{
    // Each byte is i*7 plus 13 per whole 65536-byte block, kept to 8 bits. Since 65536 is a
    // multiple of 256, i*7 alone would repeat in every block; the block term breaks that: byte 0
    // is 0, while byte 65536 is (458752 + 13) & 0xFF = 13.
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 65536 * 13) & 0xFF);
    return bytes;
}

// Outcome of one oracle run: its exit code (-1 until set) and its standard output with surrounding
// whitespace trimmed.
struct OracleRun
{
    int status = -1;
    QByteArray out;
};

OracleRun oracle(const QStringList& arguments)
{
    // Runs the script named by the compile-time QUILLMOOR_SEALED_ORACLE under python3, with the
    // caller's arguments after the script path.
    QProcess process;
    process.start(QStringLiteral("python3"),
                  QStringList{QStringLiteral(QUILLMOOR_SEALED_ORACLE)} + arguments);
    // Waits up to two minutes. A timeout or crash is recorded but the function still returns, so
    // the caller's status check reports it as well.
    EXPECT_TRUE(process.waitForFinished(120000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << process.readAllStandardError().toStdString();
    // Trimming drops the trailing newline, so callers can compare the output with a bare word such
    // as "same".
    return {process.exitCode(), process.readAllStandardOutput().trimmed()};
}

// One round-trip vector: a plain length filled by patterned() and the relative path the file is
// sealed for.
struct VectorCase
{
    const char* name;
    qsizetype length;
    // Kept as raw bytes so a name that is not valid UTF-8 reaches the oracle exactly, as hex,
    // while the sealing side gets it through fileio::decode_name.
    QByteArray path; // below the top, as the bytes on disk
};

void PrintTo(const VectorCase& c, std::ostream* os)
{
    *os << c.name;
}

class SealedVectors : public ::testing::TestWithParam<VectorCase>
{
protected:
    // Created fresh for each parameter and removed with the fixture, so every case starts from an
    // empty folder.
    QTemporaryDir m_dir;
};

// Our file is exactly what the independent writer makes from the same bytes, key, path and nonce; and the
// files the independent writer sealed (also with other chunk sizes, which a reader accepts) open here.
TEST_P(SealedVectors, matchesAnIndependentImplementationByteForByte)
{
    const VectorCase& c = GetParam();
    // Decoded the same way names from disk are decoded, so the non-UTF-8 case still yields a
    // QString that the sealed file is tied to.
    const QString relative = fileio::decode_name(c.path);
    const QString source = m_dir.filePath(QStringLiteral("source.bin"));
    const QString sealed = m_dir.filePath(QStringLiteral("sealed.bin"));
    const QByteArray plain = patterned(c.length);
    sealWriteAll(source, plain);

    // Sealing uses the same path and key that the oracle gets below; the error is only streamed
    // when sealing fails.
    const protect::SealResult result = protect::seal_file(source, sealed, relative, kSealKey);
    ASSERT_TRUE(result.ok()) << result.error();
    // The size follows from the plain length alone, so sealed_file_size(0) must also match the
    // file written for the empty case.
    EXPECT_EQ(QFileInfo(sealed).size(), protect::sealed_file_size(c.length));
    // Chunk sizes handed to the oracle. Afterwards the loop opens one file per size, named
    // sealed.bin.<size>, which the oracle run leaves beside our sealed file.
    const QStringList chunks{QStringLiteral("1024"), QStringLiteral("65536"), QStringLiteral("16777216")};
    // Arguments in order: our sealed file, the plain source, the key and the path as hex, then the
    // chunk sizes. Exit status 0 with the output "same" is the pass.
    const OracleRun checked = oracle(QStringList{sealed, source, QString::fromLatin1(kSealKey.toHex()),
                                                 QString::fromLatin1(c.path.toHex())} +
                                     chunks);
    ASSERT_EQ(checked.status, 0);
    EXPECT_EQ(checked.out, QByteArray("same"));

    for (const QString& chunk : chunks) {
        const QString opened = m_dir.filePath(QStringLiteral("opened.bin"));
        // The key list starts with a 32-byte key that does not fit, so opening has to go on to the
        // next key. opened.bin is reused for every size, so an existing target must be replaced.
        const protect::SealResult back = protect::open_sealed_file(sealed + u'.' + chunk, opened, relative,
                                                                   {QByteArray(32, 'x'), kSealKey}, 022);
        ASSERT_TRUE(back.ok()) << back.error().toStdString() << " chunk " << chunk.toStdString();
        EXPECT_EQ(sealReadAll(opened), plain) << "chunk " << chunk.toStdString();
    }
}

// Lengths sit around the 65536-byte block (one under, exact, one over, three blocks and 5), plus
// empty and one byte. Paths include a UTF-8 é and a raw 0xFF byte. Each case is named by its name
// field.
INSTANTIATE_TEST_SUITE_P(
    Lengths, SealedVectors,
    ::testing::Values(VectorCase{"empty", 0, "a.txt"}, VectorCase{"oneByte", 1, "img/logo.png"},
                      VectorCase{"justUnderAChunk", 65535, "x"},
                      VectorCase{"exactlyOneChunk", 65536, "_static/searchindex.js"},
                      VectorCase{"oneChunkAndAByte", 65537, "img/caf\xc3\xa9.png"},
                      VectorCase{"severalChunks", 3 * 65536 + 5, "deep/er/n\xff-utf8.bin"}),
    [](const ::testing::TestParamInfo<VectorCase>& info) { return std::string(info.param.name); });

// A sealed file changed one way; what opening it must say.
struct DamageCase
{
    const char* name;
    // Edits the sealed bytes in memory before they are written back.
    std::function<void(QByteArray&)> change;
    // Text the open error must contain.
    const char* reason;
    QString openedAs = QStringLiteral("img/a.bin"); // the path it is opened for
    // The defaults match the sealing in the test, so only the last two cases open with another
    // path or key.
    QByteArray key = kSealKey;
};

void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.name;
}

class SealedDamage : public ::testing::TestWithParam<DamageCase>
{
protected:
    QTemporaryDir m_dir;
};

// Nothing is written for a file that does not open, and the error names it and says why.
TEST_P(SealedDamage, isAnErrorNamingTheFile_andWritesNothing)
{
    const DamageCase& c = GetParam();
    const QString source = m_dir.filePath(QStringLiteral("source.bin"));
    const QString sealed = m_dir.filePath(QStringLiteral("sealed.bin"));
    const QString target = m_dir.filePath(QStringLiteral("opened.bin"));
    // 3 * 65536 + 100 plain bytes: three full blocks and a last one of 100, which gives the 4
    // chunks the damage reasons count.
    sealWriteAll(source, patterned(3 * 65536 + 100));
    const protect::SealResult made =
        protect::seal_file(source, sealed, QStringLiteral("img/a.bin"), kSealKey);
    ASSERT_TRUE(made.ok()) << made.error();
    // The whole file is read, changed and rewritten, so each case sees the file exactly as sealed
    // plus its one change.
    QByteArray bytes = sealReadAll(sealed);
    c.change(bytes);
    sealWriteAll(sealed, bytes);

    // {c.key} is a key list of one.
    const protect::SealResult opened = protect::open_sealed_file(sealed, target, c.openedAs, {c.key}, 022);
    EXPECT_FALSE(opened.ok());
    EXPECT_TRUE(opened.error().contains(sealed)) << opened.error();
    EXPECT_TRUE(opened.error().contains(QLatin1String(c.reason))) << opened.error();
    EXPECT_FALSE(QFileInfo::exists(target));
    // Hidden is included so a dot-named temporary would be counted; only source.bin and sealed.bin
    // may remain.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2); // no temporary left
}

// The stride between sealed chunks as the cases below index them: 65536 plain bytes plus 16, with
// the first chunk starting at byte 32.
constexpr qsizetype kChunk = 65536 + 16;

// Each case flips one bit, or cuts, grows or reorders bytes. Flips at bytes 7, 8, 19 and 25 expect
// header reasons. Byte 32 + kChunk + 5 lies in the second stride, hence "chunk 2 of 4", and the
// last byte belongs to the fourth. lastChunkGone chops 100 + 16 bytes, the whole last chunk, and
// still expects a length complaint.
INSTANTIATE_TEST_SUITE_P(
    Damages, SealedDamage,
    ::testing::Values(
        DamageCase{"lengthChanged", [](QByteArray& b) { b[19] = char(b[19] ^ 1); }, "header calls for"},
        DamageCase{"nonceChanged", [](QByteArray& b) { b[25] = char(b[25] ^ 1); }, "key does not open it"},
        DamageCase{"textChanged", [](QByteArray& b) { b[32 + kChunk + 5] = char(b[32 + kChunk + 5] ^ 1); },
                   "chunk 2 of 4 fails its check"},
        DamageCase{"lastTagChanged", [](QByteArray& b) { b[b.size() - 1] = char(b[b.size() - 1] ^ 1); },
                   "chunk 4 of 4 fails its check"},
        DamageCase{"cutByOneByte", [](QByteArray& b) { b.chop(1); }, "header calls for"},
        DamageCase{"lastChunkGone", [](QByteArray& b) { b.chop(100 + 16); }, "header calls for"},
        DamageCase{"grownByOneByte", [](QByteArray& b) { b.append('\0'); }, "header calls for"},
        DamageCase{"chunksSwapped",
                   [](QByteArray& b) {
                       // Swaps the first two chunks whole. Each one stays intact on its own, and
                       // the expected reason is the key one, not a chunk check.
                       const QByteArray first = b.mid(32, kChunk);
                       b.replace(32, kChunk, b.mid(32 + kChunk, kChunk));
                       b.replace(32 + kChunk, kChunk, first);
                   },
                   "key does not open it"},
        DamageCase{"chunkSizeOutOfRange", [](QByteArray& b) { b[8] = char(0x7F); }, "chunk size"},
        DamageCase{"newerVersion", [](QByteArray& b) { b[7] = char(2); }, "newer version"},
        DamageCase{"notSealedAtAll", [](QByteArray& b) { b[0] = 'Q'; }, "not a sealed file"},
        DamageCase{"movedToAnotherPath", [](QByteArray&) {}, "moved from another path",
                   QStringLiteral("img/b.bin")},
        DamageCase{"anotherRunsKey", [](QByteArray&) {}, "sealed by another run", QStringLiteral("img/a.bin"),
                   QByteArray(32, '\x42')}),
    [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// Fixture for sealing again over an existing output and for sealing next to links.
class SealedAgain : public ::testing::Test
{
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Modification time in nanoseconds from st_mtim, so a rewrite within the same second still
    // changes the value.
    static qint64 mtimeNs(const QString& file)
    {
        struct stat st
        {};
        EXPECT_EQ(::stat(QFile::encodeName(file).constData(), &st), 0);
        return qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    QTemporaryDir m_dir;
};

// A sealed file that opens with the run's key and holds the source's bytes is left alone; another key, other
// bytes of the same length or other permission bits write it again.
TEST_F(SealedAgain, leftAloneOnlyWhenItOpensWithTheKeyAndHoldsTheSource)
{
    const QString source = path(QStringLiteral("s.bin"));
    const QString sealed = path(QStringLiteral("out.bin"));
    // 70000 bytes: one full 65536-byte block and a last one of 4464.
    sealWriteAll(source, patterned(70000));
    ASSERT_TRUE(protect::seal_file(source, sealed, QStringLiteral("s.bin"), kSealKey).ok());
    const QByteArray first = sealReadAll(sealed);
    const qint64 firstTime = mtimeNs(sealed);

    // Same source, path and key: the result is marked unchanged, and neither the bytes nor the
    // nanosecond mtime may move.
    const protect::SealResult same = protect::seal_file(source, sealed, QStringLiteral("s.bin"), kSealKey);
    EXPECT_TRUE(same.ok() && same->unchanged);
    EXPECT_EQ(sealReadAll(sealed), first);
    EXPECT_EQ(mtimeNs(sealed), firstTime);

    // Another path or another key each force a rewrite, even though the source is the same.
    const protect::SealResult moved = protect::seal_file(source, sealed, QStringLiteral("t.bin"), kSealKey);
    EXPECT_TRUE(moved.ok() && !moved->unchanged);
    const protect::SealResult otherKey =
        protect::seal_file(source, sealed, QStringLiteral("s.bin"), QByteArray(32, '\x07'));
    EXPECT_TRUE(otherKey.ok() && !otherKey->unchanged);
    // Seals again with the run's key, so the next checks start from a file that opens with it.
    ASSERT_TRUE(protect::seal_file(source, sealed, QStringLiteral("s.bin"), kSealKey).ok());

    // Byte 69999 flips while the length stays 70000, so only a check of the contents can tell that
    // the source changed.
    QByteArray edited = patterned(70000);
    edited[69999] = char(edited[69999] ^ 1); // the last chunk only, same length
    sealWriteAll(source, edited);
    const protect::SealResult changed = protect::seal_file(source, sealed, QStringLiteral("s.bin"), kSealKey);
    EXPECT_TRUE(changed.ok() && !changed->unchanged);
    // Opening the rewritten file shows that it holds the edited bytes, not the earlier ones.
    ASSERT_TRUE(protect::open_sealed_file(sealed, path(QStringLiteral("back.bin")), QStringLiteral("s.bin"),
                                          {kSealKey}, 022)
                    .ok());
    EXPECT_EQ(sealReadAll(path(QStringLiteral("back.bin"))), edited);

    // A change to the source's permission bits alone must also rewrite, and the sealed file then
    // carries the same 0640 bits.
    ASSERT_EQ(::chmod(QFile::encodeName(source).constData(), 0640), 0);
    const protect::SealResult mode = protect::seal_file(source, sealed, QStringLiteral("s.bin"), kSealKey);
    EXPECT_TRUE(mode.ok() && !mode->unchanged);
    struct stat st
    {};
    ASSERT_EQ(::stat(QFile::encodeName(sealed).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640U);
}

// A link standing where the sealed file goes is replaced, never written through; a link at the source is
// refused unless followed.
TEST_F(SealedAgain, neverWritesThroughALink_andRefusesALinkedSource)
{
    const QString source = path(QStringLiteral("s.bin"));
    const QString outside = path(QStringLiteral("outside.txt"));
    sealWriteAll(source, "secret bytes");
    sealWriteAll(outside, "keep me");
    // out.bin starts as a symbolic link to outside.txt.
    ASSERT_TRUE(QFile::link(outside, path(QStringLiteral("out.bin"))));
    ASSERT_TRUE(
        protect::seal_file(source, path(QStringLiteral("out.bin")), QStringLiteral("s.bin"), kSealKey).ok());
    // The link target keeps its bytes and out.bin is now a regular file, so the seal replaced the
    // link itself.
    EXPECT_EQ(sealReadAll(outside), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo(path(QStringLiteral("out.bin"))).isSymLink());

    // A source reached through a link is refused by default with an error mentioning "link", and
    // accepted with SourceLink::Follow.
    ASSERT_TRUE(QFile::link(source, path(QStringLiteral("link.bin"))));
    const protect::SealResult refused = protect::seal_file(
        path(QStringLiteral("link.bin")), path(QStringLiteral("l.out")), QStringLiteral("l"), kSealKey);
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().contains(QStringLiteral("link"))) << refused.error();
    EXPECT_TRUE(protect::seal_file(path(QStringLiteral("link.bin")), path(QStringLiteral("l.out")),
                                   QStringLiteral("l"), kSealKey, fileio::SourceLink::Follow)
                    .ok());
}

// One glob, one relative path, and whether a PublicFiles built from that glob alone matches the
// path.
struct GlobCase
{
    const char* glob;
    const char* path;
    bool matches;
};

void PrintTo(const GlobCase& c, std::ostream* os)
{
    *os << c.glob << " ~ " << c.path;
}

class PublicGlobs : public ::testing::TestWithParam<GlobCase>
{};

TEST_P(PublicGlobs, matchThePathTheNameOrAFolderAbove)
{
    const GlobCase& c = GetParam();
    EXPECT_EQ(protect::PublicFiles({QString::fromUtf8(c.glob)}).matches(QString::fromUtf8(c.path)),
              c.matches);
}

INSTANTIATE_TEST_SUITE_P(
    Globs, PublicGlobs,
    ::testing::Values(
        GlobCase{"robots.txt", "robots.txt", true}, GlobCase{"robots.txt", "sub/robots.txt", true},
        GlobCase{"robots.txt", "robots.txt.bak", false}, GlobCase{"*.txt", "a/b/notes.txt", true},
        GlobCase{"*.txt", "a/notes.txt.gz", false}, GlobCase{"/favicon.ico", "favicon.ico", true},
        GlobCase{"./favicon.ico", "favicon.ico", true},
        GlobCase{"assets/public/*", "assets/public/a.css", true},
        GlobCase{"assets/public/*", "assets/public/fonts/x.woff", true},
        GlobCase{"assets/public", "assets/public/x.png", true},
        GlobCase{"assets/public/*", "assets/private/a.css", false},
        GlobCase{"assets/*.css", "assets/sub/a.css", false}, GlobCase{"img/*.png", "img/deep/a.png", false},
        GlobCase{"img/**.png", "img/deep/a.png", true}, GlobCase{"**/logo.png", "a/b/logo.png", true},
        GlobCase{"?.js", "a.js", true}, GlobCase{"?.js", "ab.js", false}, GlobCase{"[ab].js", "b.js", true},
        GlobCase{"[!ab].js", "b.js", false}, GlobCase{"[a-c]*.js", "cat.js", true},
        GlobCase{"[x.js", "[x.js", true}, GlobCase{"Robots.txt", "robots.txt", false},
        GlobCase{"searchindex.js", "_static/searchindex.json", false},
        GlobCase{"caf\xc3\xa9*", "img/caf\xc3\xa9.png", true}),
    [](const ::testing::TestParamInfo<GlobCase>& info) { return std::to_string(info.index); });

} // namespace
