// SPDX-License-Identifier: MIT
// A whole site sealed with -d in the aes-gcm format: every file but the pages and the public ones sealed, the
// summary, the service worker at the top, and --decrypt restoring the site byte for byte.

#include "CliFixture.h"
#include "Sanitizers.h"
#include "cipher/Scripts.h"
#include "fileio/TextFile.h"
#include "protect/MirrorCopy.h"
#include "protect/formats/SealedFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testing_build::kUnderAddressSanitizer;

// Words of the fixture site that must not be readable anywhere in the output but its public files.
const QList<QByteArray> kSiteWords{"zanzibarquokka", "marmaladeoctopus", "Sehr geheim"};

// Fixture shared by the sealing tests: writeSite builds the input under path("site"), seal runs
// the command line into path("out") with the password line on standard input, and filesBelow lists
// what a run left so tests can compare whole folders.
class SealedMirror : public CliTest
{
protected:
    // A small documentation site: pages, a search index, a style sheet, a picture, a PDF, an empty file,
    // a file whose name is not UTF-8, and the files a site leaves public.
    void writeSite()
    {
        // The mix of CRLF and LF line ends in this page lets the later diff show that restoring
        // keeps the exact bytes and does not rewrite line ends.
        writePage(QStringLiteral("site/index.html"),
                  "<!DOCTYPE html>\r\n<html><head><title>Home</title><link rel=\"stylesheet\" "
                  "href=\"_static/site.css\"></head>\n<body class=\"x\">\n<p>zanzibarquokka</p>\n"
                  "</body></html>\n");
        // With index.html this makes the two pages of the summary; the two-byte UTF-8 sequences
        // must also survive the round trip unchanged.
        writePage(QStringLiteral("site/docs/guide.htm"),
                  "<html><body><h1>Guide</h1><p>marmaladeoctopus \xc3\xa9t\xc3\xa9</p></body></html>");
        writeFile(path(QStringLiteral("site/_static/searchindex.js")),
                  "Search.setIndex({\"terms\":{\"zanzibarquokka\":[0],\"marmaladeoctopus\":[1]}})");
        writeFile(path(QStringLiteral("site/_static/site.css")), "body { font-family: 'Sehr geheim'; }\n");
        // 200000 bytes of a pattern that does not repeat for 251 bytes (for example i = 9 gives
        // 279 % 251 = 28). The damaged-file test gets two chunks from 100000 bytes, so this
        // picture spans more than one chunk.
        QByteArray picture(200000, '\0');
        for (qsizetype i = 0; i < picture.size(); ++i)
            picture[i] = char(i * 31 % 251);
        writeFile(path(QStringLiteral("site/img/photo.png")), picture);
        writeFile(path(QStringLiteral("site/docs/manual.pdf")), "%PDF-1.4 Sehr geheim zanzibarquokka");
        // An empty file is still sealed: its output must start with the magic and have the length
        // sealed_file_size(0).
        writeFile(path(QStringLiteral("site/empty.dat")), QByteArray());
        // The folder is encoded to bytes and the raw 0xff byte is appended before decoding back,
        // so the QString holds a name that is not valid UTF-8. This is the sixth sealed file, and
        // its contents are checked only by the grep loop and the diff.
        writeFile(QFile::decodeName(QFile::encodeName(path(QStringLiteral("site/img/"))) + "odd\xff.bin"),
                  "marmaladeoctopus in an odd name");
        writeFile(path(QStringLiteral("site/robots.txt")), "User-agent: *\n");
        writeFile(path(QStringLiteral("site/favicon.ico")), "icon");
        writeFile(path(QStringLiteral("site/assets/public/font.css")), "@font-face{}");
    }

    // Three spellings the option accepts: name as the next argument, name after '=', and a glob.
    // They make robots.txt, favicon.ico and assets/public/font.css the 3 files left public.
    QStringList publicOptions() const
    {
        return {QStringLiteral("--public"), QStringLiteral("robots.txt"),
                QStringLiteral("--public=favicon.ico"), QStringLiteral("--public"),
                QStringLiteral("assets/public/*")};
    }

    CliRun seal(const QStringList& extra = {})
    {
        // Any extra options go between the output folder and the site folder, so the site path is
        // always the last argument.
        return runCli(QStringList{kAes, kFast, QStringLiteral("-r"), QStringLiteral("-d"),
                                  path(QStringLiteral("out"))} +
                          extra + QStringList{path(QStringLiteral("site"))},
                      passwordLine());
    }

    // Every regular file below folder, relative.
    static QStringList filesBelow(const QString& folder)
    {
        QStringList found;
        // QDir::Hidden is needed so dot files are also listed and compared.
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            found << QDir(folder).relativeFilePath(it.next());
        // Sorting makes the result independent of directory iteration order, so it can be compared
        // with a literal QStringList.
        found.sort();
        return found;
    }
};

TEST_F(SealedMirror, sealsEveryFileButPagesAndPublicOnes_andNoWordOfTheSiteIsLeftReadable)
{
    writeSite();
    const CliRun run = seal(publicOptions());
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    const QString out = path(QStringLiteral("out"));
    // The counts follow from writeSite: 2 pages (.html and .htm), 6 sealed (searchindex.js,
    // site.css, photo.png, manual.pdf, empty.dat and the odd name), 3 public.
    EXPECT_EQ(QString::fromUtf8(run.out).trimmed(),
              QStringLiteral("2 pages protected, 6 files sealed, 3 files left public, 0 skipped, 0 failed; "
                             "written into %1; a new salt; the sealed files open only in pages served over "
                             "https or from localhost, not from file://")
                  .arg(out));

    // Public files must be copied unchanged, byte for byte.
    const QStringList publicFiles{QStringLiteral("robots.txt"), QStringLiteral("favicon.ico"),
                                  QStringLiteral("assets/public/font.css")};
    for (const QString& name : publicFiles)
        EXPECT_EQ(bytes(path(QStringLiteral("out/") + name)), bytes(path(QStringLiteral("site/") + name)))
            << name.toStdString();
    for (const QString& name :
         {QStringLiteral("_static/searchindex.js"), QStringLiteral("_static/site.css"),
          QStringLiteral("img/photo.png"), QStringLiteral("docs/manual.pdf"), QStringLiteral("empty.dat")}) {
        const QByteArray sealed = bytes(path(QStringLiteral("out/") + name));
        EXPECT_TRUE(sealed.startsWith(protect::sealed_file_magic())) << name.toStdString();
        // The length must equal sealed_file_size of the source length, so a truncated or padded
        // output fails even when the magic is right.
        EXPECT_EQ(sealed.size(),
                  protect::sealed_file_size(QFileInfo(path(QStringLiteral("site/") + name)).size()))
            << name.toStdString();
    }
    // The service worker goes at the top of the output and must equal the bytes text_file_bytes
    // makes from aes_worker_script.
    EXPECT_EQ(bytes(path(QStringLiteral("out/se-aes-worker.js"))),
              fileio::text_file_bytes(cipher::aes_worker_script()));

    // grep -r over the output: the site's words only where the user left files public.
    for (const QString& name : filesBelow(out)) {
        // The public files here hold none of the site words, so every output file must pass:
        // pages, sealed files, the worker and the odd-named file.
        const QByteArray content = bytes(out + u'/' + name);
        for (const QByteArray& word : kSiteWords)
            EXPECT_FALSE(content.contains(word)) << name.toStdString() << " holds " << word.toStdString();
    }
}

// Round trip: seal, then decrypt into "back". diff -r also reports files present on only one side,
// so an exit code of 0 shows that the worker and any other file the program writes are not brought
// back.
TEST_F(SealedMirror, decryptRestoresTheSiteByteForByte_withoutTheProgramsOwnFiles)
{
    writeSite();
    ASSERT_EQ(seal(publicOptions()).status, cli::Success);

    const CliRun run = runCli({QStringLiteral("--decrypt"), QStringLiteral("-r"), QStringLiteral("-d"),
                               path(QStringLiteral("back")), path(QStringLiteral("out"))},
                              passwordLine());
    ASSERT_EQ(run.status, cli::Success) << run.err.toStdString();
    // On decrypt the public files are counted as copied, not decrypted.
    EXPECT_TRUE(
        run.out.startsWith("2 pages decrypted, 6 files decrypted, 3 files copied, 0 skipped, 0 failed"))
        << run.out.toStdString();

    QProcess diff;
    diff.start(QStringLiteral("diff"),
               {QStringLiteral("-r"), path(QStringLiteral("site")), path(QStringLiteral("back"))});
    // An exit code of 0 from diff means no difference anywhere, including the CRLF page, the
    // accented text, the empty file and the non-UTF-8 name.
    ASSERT_TRUE(diff.waitForFinished(60000));
    EXPECT_EQ(diff.exitCode(), 0) << diff.readAllStandardOutput().toStdString();
}

// A page made with --clean comes back cleaned, as it was sealed: without the banner, its scripts out.
TEST_F(SealedMirror, decryptOfACleanedPage_givesTheCleanedTextWithoutTheBanner)
{
    writePage(QStringLiteral("site/a.htm"), "<html><body><script>alert(1)</script><p>kept</p></body></html>");
    // --clean is passed at sealing time only; the decrypt run gets no such option and still
    // returns the cleaned text.
    ASSERT_EQ(seal({QStringLiteral("--clean")}).status, cli::Success);
    ASSERT_EQ(runCli({QStringLiteral("--decrypt"), QStringLiteral("-r"), QStringLiteral("-d"),
                      path(QStringLiteral("back")), path(QStringLiteral("out"))},
                     passwordLine())
                  .status,
              cli::Success);
    const QString back = QString::fromUtf8(bytes(path(QStringLiteral("back/a.htm"))));
    EXPECT_FALSE(back.contains(QStringLiteral("alert(1)"))) << back.toStdString();
    EXPECT_TRUE(back.contains(QStringLiteral("<p>kept</p>"))) << back.toStdString();
    // The case-insensitive search for the program's name is how the test checks that no banner
    // text is left in the restored page.
    EXPECT_FALSE(back.contains(QStringLiteral("quillmoor"), Qt::CaseInsensitive)) << back.toStdString();
}

// Sealed files swapped, or one damaged: each is an error naming it, nothing is written for it, the rest is
// restored; a wrong password opens neither pages nor files.
TEST_F(SealedMirror, decryptNamesEachSwappedOrDamagedFile_andWritesNothingForIt)
{
    writePage(QStringLiteral("site/index.htm"));
    // Both texts are 21 bytes, so after the swap each file has the right length and only the key
    // tied to its path can reject it.
    writeFile(path(QStringLiteral("site/a.bin")), "first file, same size");
    writeFile(path(QStringLiteral("site/b.bin")), "other file, same size");
    writeFile(path(QStringLiteral("site/c.bin")), "left as it was");
    writeFile(path(QStringLiteral("site/d.bin")), QByteArray(100000, 'd'));
    ASSERT_EQ(seal().status, cli::Success);
    const QString a = path(QStringLiteral("out/a.bin"));
    const QString b = path(QStringLiteral("out/b.bin"));
    const QByteArray sealedA = bytes(a);
    // Swap the two sealed outputs by rewriting each with the other's bytes.
    writeFile(a, bytes(b));
    writeFile(b, sealedA);
    QByteArray d = bytes(path(QStringLiteral("out/d.bin")));
    // Flips one bit 20 bytes before the end of the 100000-byte file's sealed form, inside its
    // second and last chunk, which is the chunk the expected message names.
    d[d.size() - 20] = char(d[d.size() - 20] ^ 0x01);
    writeFile(path(QStringLiteral("out/d.bin")), d);

    const CliRun run = runCli({QStringLiteral("--decrypt"), QStringLiteral("-r"), QStringLiteral("-d"),
                               path(QStringLiteral("back")), path(QStringLiteral("out"))},
                              passwordLine());
    // A partial failure gives SomeFailed, not a total failure, because c.bin and the page still
    // open.
    EXPECT_EQ(run.status, cli::SomeFailed);
    for (const QString& file : {a, b})
        EXPECT_TRUE(
            run.err.contains(QStringLiteral("Cannot decrypt \"%1\": the site's key does not open it: it "
                                            "was changed, moved from another path")
                                 .arg(file)))
            << run.err.toStdString();
    EXPECT_TRUE(
        run.err.contains(QStringLiteral("Cannot decrypt \"%1\": the file is damaged: chunk 2 of 2 fails")
                             .arg(path(QStringLiteral("out/d.bin")))))
        << run.err.toStdString();
    // Only c.bin and the page are written; nothing for a, b or d, not even the first chunk of d
    // that would have decrypted.
    EXPECT_EQ(filesBelow(path(QStringLiteral("back"))),
              QStringList({QStringLiteral("c.bin"), QStringLiteral("index.htm")}));
    EXPECT_EQ(bytes(path(QStringLiteral("back/c.bin"))), QByteArray("left as it was"));

    // With a wrong password no page opens, so each sealed file is rejected with that reason and
    // the "wrong" folder stays empty.
    const CliRun wrong = runCli({QStringLiteral("--decrypt"), QStringLiteral("-r"), QStringLiteral("-d"),
                                 path(QStringLiteral("wrong")), path(QStringLiteral("out"))},
                                QByteArray("Another7Password\n"));
    EXPECT_EQ(wrong.status, cli::SomeFailed);
    EXPECT_TRUE(wrong.err.contains(QStringLiteral("Cannot decrypt \"%1\": no page of the run opened")
                                       .arg(path(QStringLiteral("out/c.bin")))))
        << wrong.err.toStdString();
    EXPECT_TRUE(filesBelow(path(QStringLiteral("wrong"))).isEmpty());
}

// The files of a mirror sealed twice under the same run key: the second time every one is left alone.
TEST_F(SealedMirror, sameKeyTwice_leavesEverySealedFileAlone_bytesAndTime)
{
    writeSite();
    QStringList sources;
    QStringList outs;
    QStringList relatives;
    for (const QString& name : {QStringLiteral("_static/site.css"), QStringLiteral("img/photo.png"),
                                QStringLiteral("empty.dat"), QStringLiteral("robots.txt")}) {
        sources << path(QStringLiteral("site/") + name);
        outs << path(QStringLiteral("out/") + name);
        relatives << name;
    }
    // One copier is reused for both runs, so the key and sealing settings are exactly the same the
    // second time.
    protect::MirrorCopy copier(path(QStringLiteral("out")), QStringLiteral("se-aes.js"), 2);
    protect::FileSealing sealing;
    sealing.mode = protect::FileSealing::Mode::Seal;
    sealing.key = QByteArray(32, '\x5a');
    sealing.publicFiles = protect::PublicFiles({QStringLiteral("robots.txt")});
    copier.setSealing(sealing);
    // The test calls MirrorCopy directly without the command line, so it has to create the output
    // folder itself.
    QDir().mkpath(path(QStringLiteral("out")));
    // The three lists are matched by index: source, output and relative path of the same file.
    const QList<protect::CopiedFile> first = copier.run(sources, outs, {}, relatives);
    QList<QByteArray> written;
    QList<qint64> times;
    for (const QString& out : outs) {
        written << bytes(out);
        times << QFileInfo(out).lastModified().toMSecsSinceEpoch();
    }
    ::usleep(20000); // a rewrite would show in the times
    const QList<protect::CopiedFile> second = copier.run(sources, outs, {}, relatives);
    ASSERT_EQ(second.size(), 4);
    for (qsizetype i = 0; i < 4; ++i) {
        EXPECT_TRUE(first.at(i).ok && !first.at(i).unchanged) << first.at(i).error.toStdString();
        EXPECT_TRUE(second.at(i).ok && second.at(i).unchanged) << relatives.at(i).toStdString();
        EXPECT_EQ(bytes(outs.at(i)), written.at(i));
        EXPECT_EQ(QFileInfo(outs.at(i)).lastModified().toMSecsSinceEpoch(), times.at(i));
        // Index 3 is robots.txt, which is public and so copied; the other three, empty.dat
        // included, are sealed.
        EXPECT_EQ(second.at(i).way, i == 3 ? protect::FileWay::Copied : protect::FileWay::Sealed);
    }
}

// Each case has a test name, arguments in which {dir} stands for the test folder, and a fragment
// the refusal message must contain.
const UsageCase kSealUsage[] = {
    {"publicWithoutDirectory",
     {"--format=aes-gcm", "--public", "robots.txt", "{dir}/a.htm"},
     "--public goes with -d"},
    {"publicInTheFirstFormat",
     {"-r", "-d", "{dir}/out", "--public", "robots.txt", "{dir}/site"},
     "--public needs --format=aes-gcm"},
    {"publicWithPagesOnly",
     {"--format=aes-gcm", "-r", "-d", "{dir}/out", "--pages-only", "--public", "x", "{dir}/site"},
     "--public and --pages-only cannot be used together"},
    {"publicWithDecrypt",
     {"--decrypt", "-r", "-d", "{dir}/out", "--public", "x", "{dir}/site"},
     "--public shapes protected pages"},
    {"emptyGlob",
     {"--format=aes-gcm", "-r", "-d", "{dir}/out", "--public=", "{dir}/site"},
     "--public needs a file name or glob"},
    {"globAboveTheTop",
     {"--format=aes-gcm", "-r", "-d", "{dir}/out", "--public", "../x", "{dir}/site"},
     "without '..'"},
    {"siteFileNamedLikeTheWorker",
     {"--format=aes-gcm", "-r", "-d", "{dir}/out", "{dir}/site"},
     "{dir}/site/se-aes-worker.js has the name of the service worker se-aes-worker.js"},
};

class SealedMirrorUsage : public CliUsageTable
{};

// The setup writes what every case needs: a.htm for the case without -d, and a site with a
// top-level se-aes-worker.js, which only the last case rejects. The copy in sub/ is allowed,
// because the check applies only at the top.
TEST_P(SealedMirrorUsage, isRefusedBeforeAnythingIsWritten)
{
    writePage(QStringLiteral("a.htm"));
    writePage(QStringLiteral("site/index.htm"));
    writeFile(path(QStringLiteral("site/se-aes-worker.js")), "// the site's own");
    writeFile(path(QStringLiteral("site/sub/se-aes-worker.js")), "// fine below the top");
    runRefused(GetParam());
    // Every refusal must come before the output folder is created.
    EXPECT_FALSE(exists(path(QStringLiteral("out"))));
}

INSTANTIATE_TEST_SUITE_P(Cases, SealedMirrorUsage, ::testing::ValuesIn(kSealUsage),
                         [](const ::testing::TestParamInfo<UsageCase>& info) {
                             // The test name is taken from the case name, so a failure shows which
                             // row failed.
                             return std::string(info.param.name);
                         });

// A file far larger than the memory sealing may take: sealed and restored a chunk at a time by the real
// program, whose peak memory stays far below the file's size.
TEST_F(SealedMirror, largeSparseFile_isSealedAndRestoredWithLittleMemory)
{
    // 768 MiB, that is 805306368 bytes; the memory limit below is a quarter of this, 192 MiB.
    constexpr qint64 kSize = qint64(768) << 20;
    writePage(QStringLiteral("site/index.htm"));
    const QString big = path(QStringLiteral("site/video/big.bin"));
    writeFile(big, "start");
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // Seeking past the end and writing the last 3 bytes makes the file kSize long while the
        // gap between "start" and "end" is left unwritten, so little disk space is used.
        ASSERT_TRUE(file.seek(kSize - 3));
        ASSERT_EQ(file.write("end"), 3);
    }
    // The test forks and execs the program itself, so wait4 reports the resource use of this one
    // child and not of the test process.
    const auto runProgram = [&](const QStringList& arguments) {
        // held owns the encoded arguments so the char pointers in argv stay valid until execv;
        // argv ends with nullptr as execv requires.
        std::vector<QByteArray> held;
        held.push_back(QByteArray(QUILLMOOR_CLI_PATH));
        for (const QString& argument : arguments)
            held.push_back(QFile::encodeName(argument));
        std::vector<char*> argv;
        for (QByteArray& one : held)
            argv.push_back(one.data());
        argv.push_back(nullptr);
        // In the child the password is passed through the environment, standard output goes to
        // /dev/null, and if execv fails _exit(127) gives a nonzero status that the parent's check
        // reports.
        const pid_t child = ::fork();
        if (child == 0) {
            ::setenv("QM_SEAL_TEST_PASSWORD", kPassword.toUtf8().constData(), 1);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        struct rusage usage
        {};
        EXPECT_EQ(::wait4(child, &status, 0, &usage), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        // ru_maxrss is the peak resident size of the child.
        return qint64(usage.ru_maxrss) * 1024; // kilobytes on Linux
    };
    const QString env = QStringLiteral("--password-env=QM_SEAL_TEST_PASSWORD");
    const qint64 sealing =
        runProgram({kAes, kFast, env, QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-d"),
                    path(QStringLiteral("out")), path(QStringLiteral("site"))});
    // The sealed length must match the formula for the full 768 MiB, so holes are sealed as data
    // like any other bytes.
    EXPECT_EQ(QFileInfo(path(QStringLiteral("out/video/big.bin"))).size(), protect::sealed_file_size(kSize));
    const qint64 opening =
        runProgram({QStringLiteral("--decrypt"), env, QStringLiteral("-q"), QStringLiteral("-r"),
                    QStringLiteral("-d"), path(QStringLiteral("back")), path(QStringLiteral("out"))});
    // AddressSanitizer's shadow memory and quarantine make the peak say nothing of the program's own use.
    if (!kUnderAddressSanitizer) {
        EXPECT_LT(sealing, kSize / 4);
        EXPECT_LT(opening, kSize / 4);
    }
    QProcess cmp;
    // cmp checks the restored file byte for byte against the source, holes included, with a 120 s
    // limit for files this large.
    cmp.start(QStringLiteral("cmp"), {big, path(QStringLiteral("back/video/big.bin"))});
    ASSERT_TRUE(cmp.waitForFinished(120000));
    EXPECT_EQ(cmp.exitCode(), 0) << cmp.readAllStandardOutput().toStdString();
}

} // namespace
