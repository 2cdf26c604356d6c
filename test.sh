#!/usr/bin/env bash
# Installs what is missing for the tests, builds the programs and the tests, and runs every test
# through ctest: the C++ tests (GoogleTest, QtTest offscreen) and the browser suites in headless
# Chromium and Firefox. The sanitizer build and the fuzzers are stages of their own
# (tools/sanitize.sh, tools/fuzz.sh), which CI runs after this one (.ci/run).
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh test
ctest --test-dir build --output-on-failure -j"$(nproc)"
