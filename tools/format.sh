#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# clang-format-14 over every C++ file of the project, by .clang-format.
#   tools/format.sh --check   lists the files that differ from their formatted form; fails if any do
#   tools/format.sh --fix     rewrites them
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
mode=${1:---check}
formatter=$(command -v clang-format-14 || command -v clang-format || true)
[ -n "$formatter" ] || { echo "clang-format-14 is not installed (tools/setup.sh test installs it)" >&2; exit 2; }

mapfile -t files < <(git ls-files -- '*.cpp' '*.h' | grep -v '^tests/fuzz/.*/')
case "$mode" in
--fix) "$formatter" -i "${files[@]}" ;;
--check)
    report=$(mktemp)
    trap 'rm -f "$report"' EXIT
    if ! "$formatter" --dry-run -Werror "${files[@]}" 2> "$report"; then
        grep -o '^[^: ]*\.\(cpp\|h\):[0-9]' "$report" | sed 's/:[0-9]$//' | sort -u | sed 's/^/not formatted (tools\/format.sh --fix): /'
        exit 1
    fi
    echo "${#files[@]} files formatted as .clang-format says"
    ;;
*)
    echo "usage: tools/format.sh --check|--fix" >&2
    exit 2
    ;;
esac
