#!/usr/bin/env bash
# Installs what is missing to build and run Quillmoor (no browser, no test framework), builds the
# two programs, and starts the window. Arguments are pages for the window to open.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh run
exec build/bin/quillmoor "$@"
