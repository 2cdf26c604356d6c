#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs what a fresh Debian 12 machine lacks for one purpose, then builds what that purpose needs.
# Safe to run again: it installs nothing twice and rebuilds only what changed.
#
#   tools/setup.sh run        build and run: Qt, OpenSSL, SpiderMonkey, CMake, a compiler; builds the
#                             two programs only (no browser, no clang, no test framework)
#   tools/setup.sh test       the above, plus GoogleTest, Google Benchmark, Chromium, Firefox ESR, the
#                             npm packages of the browser tests, clang-format-14 and clang-tidy-14
#                             (tools/format.sh, tools/tidy.sh); builds the programs and every test
#   tools/setup.sh analysis   clang-14 with its sanitizer runtimes and libFuzzer (tools/sanitize.sh,
#                             tools/fuzz.sh); installs only, they build in folders of their own
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

purpose=${1:-run}
run_packages=(cmake g++ make pkg-config qt6-base-dev qt6-declarative-dev qt6-svg-dev libgl-dev libssl-dev
    libmozjs-102-dev)
test_packages=(libgtest-dev libbenchmark-dev clang-format-14 clang-tidy-14 python3 lintian dpkg-dev file strace
    chromium firefox-esr fonts-dejavu-core fonts-liberation xvfb xauth)
analysis_packages=(clang-14 libclang-rt-14-dev llvm-14)

case "$purpose" in
run) packages=("${run_packages[@]}") ;;
test)
    packages=("${run_packages[@]}" "${test_packages[@]}")
    command -v node > /dev/null || packages+=(nodejs)
    command -v npm > /dev/null || packages+=(npm)
    ;;
analysis) packages=("${analysis_packages[@]}") ;;
*)
    echo "usage: tools/setup.sh run|test|analysis" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2> /dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    as_root=()
    [ "$(id -u)" -eq 0 ] || as_root=(sudo)
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
    "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
[ "$purpose" = analysis ] && exit 0

launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
if [ "$purpose" = run ]; then
    # A build folder that already holds the tests keeps them; a new one is made for the programs alone.
    [ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUILLMOOR_BUILD_TESTS=OFF -DQUILLMOOR_BUILD_BENCHMARKS=OFF "${launcher[@]}"
    cmake --build build -j"$(nproc)" --target quillmoor quillmoor-cli quillmoor_program_files
    exit 0
fi

# npm packages live in the project, pinned by package-lock.json.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    npm ci --no-audit --no-fund --loglevel=error
fi
# The benchmarks are left to a build folder that asks for them (.ci/run does).
bench=()
[ -f build/CMakeCache.txt ] || bench=(-DQUILLMOOR_BUILD_BENCHMARKS=OFF)
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLMOOR_BUILD_TESTS=ON "${bench[@]}" "${launcher[@]}" > /dev/null
cmake --build build -j"$(nproc)"
