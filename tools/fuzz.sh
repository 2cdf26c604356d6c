#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the libFuzzer targets of tests/fuzz with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang-14, into build-fuzz/) and runs each for SECONDS (default 60) on its corpus. Fails on any
# crash, leak, undefined behaviour or broken invariant; the input that caused it is kept in
# build-fuzz/artifacts/. Inputs the fuzzers find go to build-fuzz/corpus/<target>; the seeds in
# tests/fuzz/<target>/ are read, never written.
#
#   tools/fuzz.sh [SECONDS]                    every target
#   FUZZ_TARGETS="spans encoding" tools/fuzz.sh 600
#   FUZZ_JOBS=2 tools/fuzz.sh 600               two processes per target (libFuzzer -fork)
#   FUZZ_KEEP=1 tools/fuzz.sh 600               then adds the found inputs that reach new code to the
#                                               seeds in tests/fuzz/<target> (libFuzzer -merge=1)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds=${1:-60}
tools/setup.sh analysis
build=${FUZZ_BUILD_DIR:-build-fuzz}
read -r -a targets <<< "${FUZZ_TARGETS:-spans text_steps encoding page_builder round_trip}"

if [ ! -f "$build/CMakeCache.txt" ]; then
    launcher=()
    command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 \
        -DQUILLMOOR_FUZZ=ON -DQUILLMOOR_BUILD_TESTS=OFF -DQUILLMOOR_BUILD_BENCHMARKS=OFF "${launcher[@]}"
fi
cmake --build "$build" --target fuzz_targets -j"$(nproc)"

source tools/sanitizer-env.sh

mkdir -p "$build/artifacts" "$build/logs"
failed=()
total=0
for target in "${targets[@]}"; do
    extra=()
    mkdir -p "$build/corpus/$target"
    options=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-")
    [ -f "tests/fuzz/$target.dict" ] && options+=(-dict="tests/fuzz/$target.dict")
    [ -f "tests/fuzz/$target.options" ] && read -r -a extra < "tests/fuzz/$target.options" && options+=("${extra[@]}")
    [ -n "${FUZZ_JOBS:-}" ] && options+=(-fork="$FUZZ_JOBS")
    log="$build/logs/$target.log"
    echo "== fuzz_$target for ${seconds}s"
    if ! "$build/bin/fuzz_$target" "${options[@]}" "$build/corpus/$target" "tests/fuzz/$target" > "$log" 2>&1; then
        failed+=("$target")
        tail -n 60 "$log"
    fi
    # libFuzzer prints its run's figures at the end; -fork prints them per job.
    runs=$({ grep -Eo 'stat::number_of_executed_units: [0-9]+' "$log" || true; } | awk '{s += $2} END {print s + 0}')
    if [ "$runs" -eq 0 ]; then
        runs=$({ grep -Eo '^#[0-9]+' "$log" || true; } | tail -n 1 | tr -d '#')
        runs=${runs:-0}
    fi
    total=$((total + runs))
    echo "   $runs executions"
    if [ -n "${FUZZ_KEEP:-}" ] && [[ ! " ${failed[*]} " =~ " $target " ]]; then
        before=$(find "tests/fuzz/$target" -type f | wc -l)
        "$build/bin/fuzz_$target" -merge=1 "${extra[@]}" "tests/fuzz/$target" "$build/corpus/$target" \
            >> "$build/logs/$target.merge.log" 2>&1
        echo "   $(($(find "tests/fuzz/$target" -type f | wc -l) - before)) inputs added to tests/fuzz/$target"
    fi
done
echo "== $total executions in all"
if ((${#failed[@]})); then
    echo "FAILED: ${failed[*]} (inputs in $build/artifacts/, logs in $build/logs/)" >&2
    exit 1
fi
