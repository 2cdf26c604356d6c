// SPDX-License-Identifier: MIT
// The script host's own cost per page, apart from the cipher: the driver's host
// sequence (add the encoding script, call, reset) with a 20 KB page and an empty
// password, for which the script returns before keying or encrypting anything. Warm: one host serves every
// page; fresh: a new engine per page.
//
//   quillmoor_bench --benchmark_filter='BM_HostCycle'

#include "BenchSetup.h"
#include "cipher/ScriptHost.h"
#include "cipher/Scripts.h"

#include <QString>

#include <benchmark/benchmark.h>

namespace {

QString pageText(qsizetype size)
{
    QString text;
    text.reserve(size);
    while (text.size() < size)
        text += QStringLiteral("<p>Members' newsletter%2C caf%E9 opening times and the garden report.</p>");
    text.truncate(size);
    return text;
}

// range(0): 0 SpiderMonkey, 1 QJSEngine; range(1): 1 warm, 0 a fresh engine per page.
void BM_HostCycle(benchmark::State& state)
{
    bench::ensure_application();
    const auto engine = bench::engine_argument(state, 0);
    if (!engine)
        return;
    const cipher::ScriptHost::Backend backend = *engine;
    const bool warm = state.range(1) == 1;
    cipher::ScriptHost host(
        warm ? cipher::ScriptHost::Engine::Warm : cipher::ScriptHost::Engine::FreshPerReset, backend);
    const QString script = cipher::encoding_script();
    const QString text = pageText(20 * 1024);
    for (auto _ : state) {
        if (!bench::encode_page(host, script, text, QString(), state))
            break;
    }
    state.SetLabel(cipher::ScriptHost::backendName(backend).toStdString() +
                   (warm ? ", warm" : ", fresh engine per page"));
    state.counters["engines"] = host.enginesMade();
}
BENCHMARK(BM_HostCycle)
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMicrosecond);

} // namespace
