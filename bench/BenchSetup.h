// SPDX-License-Identifier: MIT
#pragma once

#include "cipher/ScriptHost.h"

#include <QCoreApplication>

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

} // namespace bench
