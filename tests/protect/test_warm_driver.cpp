// SPDX-License-Identifier: MIT
// strong_encrypt on the calling thread's warm host: the same ciphertext as a fresh
// engine per page, on any thread, one engine per thread.

#include "QStringPrint.h"
#include "cipher/ScriptHost.h"
#include "cipher/Scripts.h"
#include "protect/Driver.h"
#include "protect/Spans.h"

#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>
#include <random>
#include <thread>
#include <vector>

namespace {

// One page text and the password to encrypt it with.
struct Page
{
    QString text;
    QString password;
};

// Markup the driver treats specially, prose, and any code unit at all.
QString randomPage(std::mt19937& random)
{
    // Pieces with quotes, backslashes, percent escapes, CRLF, script tags in both cases, a link
    // and UTF-8 escapes.
    static const char* const pieces[] = {"<p class=\"c\">It's (1) C:\\dir 50% off</p>\r\n",
                                         "<SCRIPT>alert('x')</script>",
                                         "<a href='x.htm'>next</a>",
                                         "caf\xc3\xa9 na\xc3\xafve",
                                         "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xf0\x9f\x98\x80",
                                         "%41%3Cb%3E",
                                         "\"quoted\" \\ back\n"};
    std::uniform_int_distribution<int> pieceCount(0, 40);
    // The inclusive range runs one past the last piece. Of its eight equally likely values, seven
    // pick a piece and the eighth adds one random UTF-16 unit, which may be 0 or a lone surrogate.
    std::uniform_int_distribution<int> pick(0, int(std::size(pieces)));
    std::uniform_int_distribution<int> unit(0, 0xFFFF);
    QString text;
    // From 0 to 40 draws, so empty pages occur.
    for (int i = pieceCount(random); i > 0; --i) {
        const int which = pick(random);
        if (which < int(std::size(pieces)))
            text += QString::fromUtf8(pieces[which]);
        else
            text += QChar(char16_t(unit(random)));
    }
    return text;
}

QString randomPassword(std::mt19937& random)
{
    // Lengths run from 0 to 60, so empty passwords occur. About one unit in four is any value from
    // 1 to 0xFFFF, never 0; the rest are printable ASCII.
    std::uniform_int_distribution<int> length(0, 60);
    std::uniform_int_distribution<int> wide(0, 3);
    std::uniform_int_distribution<int> ascii(32, 126);
    std::uniform_int_distribution<int> unit(1, 0xFFFF);
    QString password;
    for (int i = length(random); i > 0; --i)
        password += QChar(char16_t(wide(random) == 0 ? unit(random) : ascii(random)));
    return password;
}

// A fixed seed gives the same pages on every run. Page and password draw from one generator in
// turn, so changing either function shifts every later page.
std::vector<Page> randomPages(unsigned seed, int count)
{
    std::mt19937 random(seed);
    std::vector<Page> pages;
    for (int i = 0; i < count; ++i)
        pages.push_back({randomPage(random), randomPassword(random)});
    return pages;
}

// The route the driver took before engines were kept warm: a fresh QJSEngine for
// the page, the host's operations in order, the text that the driver prepares.
QString freshEngineCiphertext(const Page& page)
{
    // FreshPerReset, with reset after the call, so this engine serves this one page only.
    cipher::ScriptHost host(cipher::ScriptHost::Engine::FreshPerReset,
                            cipher::ScriptHost::Backend::QJSEngine);
    EXPECT_TRUE(host.addCode(cipher::encoding_script()).ok);
    // Builds the text in the test's expected order: prepare, then encode_char_refs, with the
    // banner script put ahead, and escape_for_script over the whole.
    const QString text = protect::escape_for_script(protect::banner_script() +
                                                    protect::encode_char_refs(protect::prepare(page.text)));
    const cipher::ScriptResult result =
        host.call(QStringLiteral("pre_encodeblowfish"), {text, page.password});
    host.reset();
    EXPECT_TRUE(result.ok) << result.error;
    // A missing value yields an empty string, which then fails the comparison with
    // strong_encrypt's ciphertext.
    return result.hasValue ? result.value : QString();
}

class WarmDriver : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // strong_encrypt also takes a template body, passed empty here, and a template file path
    // inside the fixture's temporary folder.
    protect::EncryptResult encrypt(const Page& page)
    {
        QString templateBody;
        return protect::strong_encrypt(page.text, page.password, cipher::encoding_script(), templateBody,
                                       m_dir.filePath(QStringLiteral("se_template.htm")));
    }

    QTemporaryDir m_dir;
};

TEST_F(WarmDriver, sameCiphertextAsAFreshEnginePerPage)
{
    // Seed 8 gives 60 pages. The warm host must give, page by page, the same ciphertext as a fresh
    // engine does.
    for (const Page& page : randomPages(8, 60)) {
        const protect::EncryptResult result = encrypt(page);
        ASSERT_TRUE(result.ok()) << result.error();
        ASSERT_EQ(result->ciphertext, freshEngineCiphertext(page))
            << "page of " << page.text.size() << " units, password of " << page.password.size();
    }
}

TEST_F(WarmDriver, everyThreadWarmsAndReleasesAHostOfItsOwn)
{
    // expected is made on the test's own thread before any worker starts.
    const std::vector<Page> pages = randomPages(11, 12);
    QStringList expected;
    for (const Page& page : pages)
        expected.append(encrypt(page)->ciphertext);

    // Each worker runs every page twice, starting at its own offset; half of them
    // release their host themselves, the others leave it to the thread's end.
    constexpr int kWorkers = 4;
    std::vector<QStringList> got(kWorkers);
    std::vector<int> engines(kWorkers, 0);
    auto work = [&](int worker) {
        for (int round = 0; round < 2; ++round) {
            for (std::size_t i = 0; i < pages.size(); ++i) {
                // Worker w starts at page 3w. With 12 pages, worker 2 runs pages 6 to 11 then 0 to
                // 5, and does so twice.
                const std::size_t at = (i + std::size_t(worker) * 3) % pages.size();
                QString templateBody;
                const protect::EncryptResult result =
                    protect::strong_encrypt(pages[at].text, pages[at].password, cipher::encoding_script(),
                                            templateBody, m_dir.filePath(QStringLiteral("se_template.htm")));
                // An error text takes the place of a ciphertext, so the comparison below shows it.
                got[std::size_t(worker)].append(result.ok() ? result->ciphertext : result.error());
            }
        }
        // Read before any release: over its 24 encryptions, each thread's host must have made
        // exactly one engine.
        engines[std::size_t(worker)] = cipher::ScriptHost::forThisThread().enginesMade();
        // Workers 0 and 2 release here. Worker 1 leaves it to its scope, and worker 3, a QThread
        // without a scope, leaves it to the thread's end.
        if (worker % 2 == 0)
            cipher::ScriptHost::releaseForThisThread();
    };
    std::vector<std::thread> threads;
    // Workers 2 and 3 run on QThreads and workers 0 and 1 on std::threads. Each worker writes only
    // its own slot of got and engines.
    std::unique_ptr<QThread> qtThreads[2] = {std::unique_ptr<QThread>(QThread::create(work, 2)),
                                             std::unique_ptr<QThread>(QThread::create(work, 3))};
    // Plain threads hold a scope, as the batch's workers do; it releases what is left.
    for (int worker = 0; worker < 2; ++worker) {
        threads.emplace_back([&work, worker] {
            const cipher::ScriptHost::ThreadScope scope;
            work(worker);
        });
    }
    for (auto& thread : qtThreads)
        thread->start();
    for (auto& thread : threads)
        thread.join();
    // Waits up to 60 seconds for each QThread.
    for (auto& thread : qtThreads)
        ASSERT_TRUE(thread->wait(60000));

    for (int worker = 0; worker < kWorkers; ++worker) {
        SCOPED_TRACE(worker);
        ASSERT_EQ(got[std::size_t(worker)].size(), qsizetype(2 * pages.size()));
        for (qsizetype i = 0; i < got[std::size_t(worker)].size(); ++i) {
            // Uses the same offset as work, since i runs over 24 entries and maps back through i %
            // 12. For example, worker 1's entry 13 is page (1 + 3) % 12 = 4.
            const std::size_t at = (std::size_t(i) % pages.size() + std::size_t(worker) * 3) % pages.size();
            EXPECT_EQ(got[std::size_t(worker)][i], expected[qsizetype(at)]);
        }
        EXPECT_EQ(engines[std::size_t(worker)], 1);
    }
}

} // namespace
