// SPDX-License-Identifier: MIT
// The encoding script in the script host against a native Blowfish floor.
//
//   quillmoor_bench --benchmark_filter='BM_EncodeScript|BM_NativeBlowfish'
//   /usr/bin/time -v quillmoor_bench --benchmark_filter='BM_EncodeScript/10485760/0'
//   QM_BENCH_ENCODE_SCRIPT=old/encode.js quillmoor_bench ...   (another version of the script, to compare)

#include "BenchSetup.h"
#include "ScriptBlowfish.h"
#include "cipher/ScriptHost.h"
#include "cipher/Scripts.h"

#include <QFile>
#include <QString>

#include <benchmark/benchmark.h>
#include <string>

namespace {

// Markup and prose with a few Latin-1 letters, as a page reaches the cipher.
QString pageLikeText(qsizetype size)
{
    static const QString chunk =
        QString::fromLatin1("<p class=\"note\">Caf\xe9 menus, na\xefve r\xe9sum\xe9s and the %20 signs of "
                            "<a href='https://quillmoor.example/'>links</a> stay as they are.</p>\r\n"
                            "<table><tr><td align=center>42</td><td>&#1055;&#1088;</td></tr></table>\r\n");
    QString text;
    text.reserve(size);
    while (text.size() < size) {
        text += chunk;
    }
    text.truncate(size);
    return text;
}

const QString password = QStringLiteral("correct horse battery");

// The built-in encoding script, or the file QM_BENCH_ENCODE_SCRIPT names.
QString encodingScript()
{
    const QString path = qEnvironmentVariable("QM_BENCH_ENCODE_SCRIPT");
    if (path.isEmpty())
        return cipher::encoding_script();
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// One page through the script host as the protection driver runs it, on a warm
// host (the engine kept from page to page): range(1) picks the engine.
void BM_EncodeScript(benchmark::State& state)
{
    bench::ensure_application();
    const auto engine = bench::engine_argument(state, 1);
    if (!engine)
        return;
    const cipher::ScriptHost::Backend backend = *engine;
    const QString text = pageLikeText(state.range(0));
    const QString script = encodingScript();
    cipher::ScriptHost host(cipher::ScriptHost::Engine::Warm, backend);
    for (auto _ : state) {
        if (!bench::encode_page(host, script, text, password, state, 2 * text.size()))
            break;
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
    state.SetLabel(cipher::ScriptHost::backendName(backend).toStdString());
}

void BM_NativeBlowfish(benchmark::State& state)
{
    const QByteArray text = pageLikeText(state.range(0)).toLatin1();
    const QByteArray key = password.toLatin1();
    static const char digits[] = "0123456789ABCDEF";
    for (auto _ : state) {
        std::string out;
        out.reserve(size_t(text.size() + 8) * 2);
        scriptOrderBlowfish(text, key, [&](const unsigned char* block) {
            for (int i = 0; i < 8; ++i) {
                out += digits[block[i] >> 4];
                out += digits[block[i] & 15];
            }
        });
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void pageSizes(benchmark::internal::Benchmark* bench)
{
    bench->Arg(1 << 10)->Arg(20 << 10)->Arg(100 << 10)->Arg(1 << 20)->Arg(10 << 20)->Unit(
        benchmark::kMillisecond);
}

// Page sizes, each with both engines (0 SpiderMonkey, 1 QJSEngine).
void pageSizesAndEngines(benchmark::internal::Benchmark* bench)
{
    for (const int64_t size :
         {int64_t(1) << 10, int64_t(20) << 10, int64_t(100) << 10, int64_t(1) << 20, int64_t(10) << 20}) {
        bench->Args({size, 0})->Args({size, 1});
    }
    bench->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(BM_EncodeScript)->Apply(pageSizesAndEngines);
BENCHMARK(BM_NativeBlowfish)->Apply(pageSizes);
