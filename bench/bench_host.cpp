// The script host's own cost per page, apart from the cipher: the driver's host
// sequence (language, time limit, AllowUI, add the encoding script, call, reset) with
// a 20 KB page and an empty password, for which the script returns before keying or
// encrypting anything. Warm: one host serves every page; fresh: a new engine per page.
//
//   quillmoor_bench --benchmark_filter='BM_HostCycle|BM_CipherInCopy'

#include "cipher/ScriptHost.h"
#include "cipher/Scripts.h"

#include <QCoreApplication>
#include <QString>

#include <benchmark/benchmark.h>

namespace {

void ensureApplication()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "quillmoor_bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

QString pageText(qsizetype size)
{
    QString text;
    text.reserve(size);
    while (text.size() < size)
        text += QStringLiteral("<p>Members' newsletter%2C caf%E9 opening times and the garden report.</p>");
    text.truncate(size);
    return text;
}

bool hostCycle(cipher::ScriptHost& host, const QString& script, const QString& text, const QString& password,
               benchmark::State& state)
{
    (void)host.setLanguage(QStringLiteral("JScript"));
    host.setTimeout(-1);
    host.setAllowUI(false);
    const cipher::ScriptResult loaded = host.addCode(script);
    const cipher::ScriptResult result = host.call(QStringLiteral("pre_encodeblowfish"), {text, password});
    host.reset();
    if (!loaded.ok || !result.ok) {
        state.SkipWithError(qPrintable(loaded.error + result.error));
        return false;
    }
    benchmark::DoNotOptimize(result.value.constData());
    return true;
}

void BM_HostCycle(benchmark::State& state)
{
    ensureApplication();
    const bool warm = state.range(0) == 1;
    cipher::ScriptHost host(warm ? cipher::ScriptHost::Engine::Warm
                                 : cipher::ScriptHost::Engine::FreshPerReset);
    const QString script = cipher::encoding_script();
    const QString text = pageText(20 * 1024);
    for (auto _ : state) {
        if (!hostCycle(host, script, text, QString(), state))
            break;
    }
    state.SetLabel(warm ? "warm, empty password" : "fresh engine, empty password");
    state.counters["engines"] = host.enginesMade();
}
BENCHMARK(BM_HostCycle)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The whole host sequence with a real password, warm: key schedule, encryption of
// the page and the host's cost together. BM_HostCycle/1 subtracted from it leaves the
// script's cipher work.
void BM_CipherInCopy(benchmark::State& state)
{
    ensureApplication();
    cipher::ScriptHost host;
    const QString script = cipher::encoding_script();
    const QString text = pageText(state.range(0));
    for (auto _ : state) {
        if (!hostCycle(host, script, text, QStringLiteral("correct horse battery"), state))
            break;
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CipherInCopy)->Arg(20 * 1024)->Unit(benchmark::kMicrosecond);

} // namespace
