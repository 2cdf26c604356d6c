#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (C++ and browser) through ctest.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
ctest --test-dir build --output-on-failure -j"$(nproc)"
