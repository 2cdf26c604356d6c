// SPDX-License-Identifier: MIT
#pragma once

#include "cipher/ScriptHost.h"

#include <QCoreApplication>
#include <QString>

#include <benchmark/benchmark.h>
#include <optional>

namespace bench {

// The script engine needs an application object; the benchmark main makes none.
inline void ensure_application()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "quillmoor_bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

// The engine an argument of the benchmark picks (0 SpiderMonkey, 1 QJSEngine), or
// nothing, with the benchmark marked skipped, when this build lacks it.
inline std::optional<cipher::ScriptHost::Backend> engine_argument(benchmark::State& state, int argument)
{
    const auto backend = state.range(argument) == 0 ? cipher::ScriptHost::Backend::SpiderMonkey
                                                    : cipher::ScriptHost::Backend::QJSEngine;
    if (!cipher::ScriptHost::backends().contains(backend)) {
        state.SkipWithError("engine not in this build");
        return std::nullopt;
    }
    return backend;
}

// One page through the host as the protection driver runs it: load the encoding script, call it,
// reset. False, with the benchmark marked failed, when either step failed or the ciphertext is
// shorter than least.
inline bool encode_page(cipher::ScriptHost& host, const QString& script, const QString& text,
                        const QString& password, benchmark::State& state, qsizetype least = 0)
{
    const cipher::ScriptResult loaded = host.addCode(script);
    const cipher::ScriptResult result = host.call(QStringLiteral("pre_encodeblowfish"), {text, password});
    host.reset();
    if (!loaded.ok || !result.ok || result.value.size() < least) {
        state.SkipWithError(qPrintable(loaded.error + result.error));
        return false;
    }
    benchmark::DoNotOptimize(result.value.constData());
    return true;
}

} // namespace bench
