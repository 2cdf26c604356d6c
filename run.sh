#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quillmoor.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup.sh
exec build/bin/quillmoor "$@"
