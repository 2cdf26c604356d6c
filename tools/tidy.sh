#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# clang-tidy-14 over every source of src/ that the build compiles, with the checks of .clang-tidy
# and the build's own compile commands; fails on any finding. Takes minutes: CI runs it as a stage
# of its own (.ci/run), after the test command has built everything.
#   tools/tidy.sh [build folder, default build]     TIDY_JOBS sets the processes (default 2)
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${1:-build}
tidy=$(command -v clang-tidy-14 || true)
[ -n "$tidy" ] || { echo "clang-tidy-14 is not installed (tools/setup.sh test installs it)" >&2; exit 2; }
[ -f "$build/compile_commands.json" ] || {
    echo "$build/compile_commands.json is missing: configure the build first (cmake -S . -B $build)" >&2
    exit 2
}

# The sources of src/ in the compile commands (MozJsBackend.cpp only in builds with SpiderMonkey),
# their commands copied without the compiler's parsed headers: clang cannot read GCC's, and each
# file then has to include what it uses.
commands=$build/tidy
mkdir -p "$commands"
mapfile -t files < <(python3 - "$build/compile_commands.json" "$PWD/src/" "$commands/compile_commands.json" << 'PY'
import json, re, sys
entries = [e for e in json.load(open(sys.argv[1])) if e["file"].startswith(sys.argv[2])]
for e in entries:
    e["command"] = re.sub(r" -Winvalid-pch| -include \S*cmake_pch\.hxx", "", e["command"])
json.dump(entries, open(sys.argv[3], "w"), indent=1)
print("\n".join(sorted({e["file"] for e in entries})))
PY
)
((${#files[@]})) || { echo "no source of src/ in $build/compile_commands.json" >&2; exit 2; }

# clang-tidy 14 reports __has_builtin(__builtin_clz) as false (clang itself does not), so the
# SpiderMonkey headers stop at their "#error A clang providing __builtin_c[lt]z"; the rest of
# the file is still checked. That one compiler error is not ours and is let through.
export TIDY_BUILD=$commands TIDY=$tidy
export TIDY_KNOWN='/mozjs-[0-9]+/mozilla/MathAlgorithms\.h:[0-9]+:[0-9]+: error: "A clang providing __builtin_c\[lt\]z is required to build"'
tidy_one() {
    local output code=0
    output=$("$TIDY" -p "$TIDY_BUILD" --quiet "$1" 2>&1) || code=$?
    output=$(grep -v -E "$TIDY_KNOWN|^[0-9]+ (warning|error)s?( and [0-9]+ (warning|error)s?)? generated\.$|^Error while processing |^Found compiler error" <<< "$output" || true)
    # A finding is a line "file:line:col: warning|error: ..."; above 1 the tool itself failed.
    if grep -q -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error): ' <<< "$output" || ((code > 1)); then
        printf '%s\n' "$output"
        return 1
    fi
}
export -f tidy_one

start=$SECONDS
if ! printf '%s\n' "${files[@]}" | xargs -P "${TIDY_JOBS:-2}" -I{} bash -c 'tidy_one "$1"' _ {}; then
    echo "tidy: findings above (fix them, or NOLINT(check) on the line with the reason)" >&2
    exit 1
fi
echo "tidy: ${#files[@]} sources of src/ clean in $((SECONDS - start)) s"
