// SPDX-License-Identifier: MIT
// The whole protection driver, and span removal on a large page.
//
//   quillmoor_bench --benchmark_filter='BM_StrongEncrypt|BM_Prepare'

#include "BenchSetup.h"
#include "cipher/Scripts.h"
#include "protect/Driver.h"
#include "protect/Spans.h"

#include <QDir>
#include <QString>

#include <benchmark/benchmark.h>

namespace {

// A page with prose, links and script elements in several letter cases, cut to size.
QString realisticPage(qsizetype size)
{
    static const QString chunk = QStringLiteral(
        u"<h2>Section</h2>\r\n<p>Our caf\u00e9 opens at 9 (weekdays) and serves \u201cfresh\u201d bread; "
        u"see <a href=\"menu.htm\">the menu</a> or <A HREF='map.htm' target=_top>the map</A>.</p>\r\n"
        u"<script type=\"text/javascript\">var n = 'x'; if (n < 2) { document.title = \"a\\b\"; "
        u"}</script>\r\n"
        u"<p>\u041F\u0440\u0438\u0432\u0435\u0442 and 50% off, "
        u"C:\\files\\price.txt</p><SCRIPT>f();</SCRIPT>\r\n");
    QString page;
    // Room for one extra chunk, since the loop can overshoot the size by up to one chunk before
    // the truncate.
    page.reserve(size + chunk.size());
    while (page.size() < size)
        page += chunk;
    page.truncate(size);
    return page;
}

void BM_StrongEncrypt(benchmark::State& state)
{
    bench::ensure_application();
    const QString page = realisticPage(state.range(0));
    const QString script = cipher::encoding_script();
    const QString noTemplate = QDir::tempPath() + QStringLiteral("/quillmoor-bench-no-template.htm");
    // One empty template body reused across iterations; it is passed to every call alongside a
    // template path under the temp directory.
    QString template_body;
    for (auto _ : state) {
        const protect::EncryptResult result =
            protect::strong_encrypt(page, QStringLiteral("Bench1Pass"), script, template_body, noTemplate);
        // A failed result or an empty ciphertext marks the run skipped, and the break stops timing
        // the remaining iterations.
        if (!result.ok() || result->ciphertext.isEmpty()) {
            state.SkipWithError("strong_encrypt failed");
            break;
        }
        benchmark::DoNotOptimize(result->ciphertext.constData());
        // Overwritten each iteration, so it reports half the ciphertext length from the last run.
        state.counters["encrypted_chars"] = double(result->ciphertext.size() / 2);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
// Page sizes from 10 KB to 10 MB, reported as wall-clock time rather than CPU time.
BENCHMARK(BM_StrongEncrypt)
    ->Arg(10 * 1024)
    ->Arg(20 * 1024)
    ->Arg(100 * 1024)
    ->Arg(1024 * 1024)
    ->Arg(10 * 1024 * 1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// 10 MB with 30,000 links and 30,000 script elements, plus an address element
// near the top whose "<a" stays the first start marker for every pass.
QString markupHeavyPage()
{
    const QString head = QStringLiteral("<html><body><address>Quillmoor Lane 1</address>\r\n");
    const QString link = QStringLiteral("<p>See <a href='page.htm'>this page</a> for more.</p>\r\n");
    const QString script = QStringLiteral("<SCRIPT type='text/javascript'>counter(1);</Script>\r\n");
    const qsizetype target = 10 * 1024 * 1024;
    // Each link, prose and script group takes an even share of the space after the head: (10485760
    // − 49) / 30000 truncates to 349, minus 55 for the link and 53 for the script, leaves 241. The
    // page therefore ends just under 10 MB.
    const qsizetype fill = (target - head.size()) / 30000 - link.size() - script.size();
    // Two less, so the prose with its line break is exactly fill characters long.
    const QString prose = QString(fill - 2, u'x') + QStringLiteral("\r\n");
    QString page = head;
    page.reserve(target + 1024);
    for (int i = 0; i < 30000; ++i) {
        page += link;
        page += prose;
        page += script;
    }
    return page;
}

void BM_Prepare(benchmark::State& state)
{
    bench::ensure_application();
    const QString page = markupHeavyPage();
    for (auto _ : state) {
        const QString cleaned = protect::prepare(page);
        // Every script element holds counter(1), so any occurrence in the output means prepare
        // left at least one script element behind.
        if (cleaned.contains(QLatin1String("counter(1)"))) {
            state.SkipWithError("script elements left in the page");
            break;
        }
        benchmark::DoNotOptimize(cleaned.constData());
    }
    // Throughput counts the input page, not the shorter cleaned result.
    state.SetBytesProcessed(state.iterations() * page.size());
}
BENCHMARK(BM_Prepare)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
