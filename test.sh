#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (C++ and browser) through ctest; then the
# C++ tests again built with AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzzer
# briefly (QUILLMOOR_FUZZ_SECONDS each, default 30; 0 leaves the fuzzers out).
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
tools/sanitize.sh
fuzz_seconds=${QUILLMOOR_FUZZ_SECONDS:-30}
if [ "$fuzz_seconds" -gt 0 ]; then
    tools/fuzz.sh "$fuzz_seconds"
fi
