#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the program and its C++ tests with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang-14, into build-asan/) and runs every C++ test entry of ctest (the browser suites,
# which drive node and real browsers, are left to the normal build). Any memory error, leak
# or undefined behaviour fails the test it happens in.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

tools/setup.sh analysis
build=${SANITIZE_BUILD_DIR:-build-asan}
if [ ! -f "$build/CMakeCache.txt" ]; then
    launcher=()
    command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
        -DQUILLMOOR_SANITIZE=ON -DQUILLMOOR_BUILD_BENCHMARKS=OFF "${launcher[@]}"
fi
cmake --build "$build" -j"$(nproc)"

source tools/sanitizer-env.sh
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" -E '^browser\.' "$@"
