#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# All the speed figures of one round in one run (not a test): every figure puts quillmoor-cli beside
# its yardstick with the two run alternately, so both see the same load on a shared machine.
#   1. per-page CPU, first format, -j1, against the native floor (bench/page_floor.sh)
#   2. peak memory per byte of a 10 MB page, both formats (whole process, /usr/bin/time %M)
#   3. an unchanged re-run against a fresh run, modern format (bench/rerun_unchanged.sh)
#   4. copying a site's other files against `rsync -a` (processor time, the same tree)
#   5. the reader of a 1 MB page against StatiCrypt in Chromium (bench/blowfish_reader.mjs and
#      bench/aes_reader.mjs; StatiCrypt goes into a temporary folder, never into the project)
# Needs the build's quillmoor-cli and page_floor (-DQUILLMOOR_BUILD_BENCHMARKS=ON), /usr/bin/time,
# rsync (4 is skipped without it), node and Chromium (5 is skipped with READER=0).
#
#   bench/speed_round.sh [BUILD_DIR]      (default: build)
#
# Settings from the environment: RUNS=5 (alternated pairs for 1, 2 and 4), PAGE_MB=10, ASSETS=20000,
# READER=1, READER_RUNS=9, STATICRYPT_DIR (an installed staticrypt to reuse).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cli=$build/bin/quillmoor-cli
[ -x "$cli" ] || { echo "no $cli: build quillmoor-cli first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 2; }
runs=${RUNS:-5}
page_mb=${PAGE_MB:-10}
assets=${ASSETS:-20000}
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-round.XXXXXX")
trap 'rm -rf "$work"' EXIT
export QM_BENCH_PASSWORD=Bench4Quillmoor
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

echo "== 1. per-page CPU against the native floor"
RUNS=$runs "$root/bench/page_floor.sh" "$build" | tail -n 2

echo "== 2. peak memory of a ${page_mb} MB page, bytes per byte of the page"
# The page of bench/peak_memory.sh: realistic markup, scripts, links, non-ASCII text.
PAGE_MB=$page_mb RUNS=0 KEEP_PAGE="$work/page.html" "$root/bench/peak_memory.sh" "$build" > /dev/null
bytes=$(stat -c %s "$work/page.html")
declare -A peaks=()
for ((run = 0; run < runs; run++)); do
    for format in blowfish aes-gcm; do
        rm -f "$work/out.html"
        kb=$(/usr/bin/time -f %M "$cli" --quiet --format=$format --password-env=QM_BENCH_PASSWORD \
            -o "$work/out.html" "$work/page.html" 2>&1 > /dev/null | tail -1)
        peaks[$format]="${peaks[$format]:-} $kb"
    done
done
for format in blowfish aes-gcm; do
    # shellcheck disable=SC2086 # the list of runs
    kb=$(median ${peaks[$format]})
    awk -v f="$format" -v kb="$kb" -v b="$bytes" -v all="${peaks[$format]}" \
        'BEGIN { printf "%-9s median peak %d KB: %.2f bytes per page byte (goal 4) [KB:%s]\n", f, kb, kb * 1024 / b, all }'
done
rm -f "$work/page.html" "$work/out.html" "$work/se.js"

echo "== 3. unchanged re-run against a fresh run (modern format)"
FORMAT=aes-gcm "$root/bench/rerun_unchanged.sh" "$build" | tail -n 1

echo "== 4. copying $assets other files against rsync -a"
if command -v rsync > /dev/null; then
    node - "$work/assets" "$assets" << 'JS'
const fs = require('fs');
const [top, count] = [process.argv[2], Number(process.argv[3])];
let seed = 7;
const random = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
for (let i = 0; i < count; i++) {
    const folder = `${top}/f${i % 100}/g${i % 7}`;
    fs.mkdirSync(folder, { recursive: true });
    fs.writeFileSync(`${folder}/asset${i}.${['png', 'css', 'js', 'woff2'][i % 4]}`, Buffer.alloc(512 + random(16384), i));
}
fs.writeFileSync(`${top}/index.html`, '<p>the one page</p>');
JS
    cpu() { # user + system seconds of one command
        /usr/bin/time -f '%U %S' -o "$work/cpu" "$@" > /dev/null
        awk '{ printf "%.3f", $1 + $2 }' "$work/cpu"
    }
    ours=()
    theirs=()
    for ((run = 0; run < runs; run++)); do
        rm -rf "$work/qm" "$work/rs"
        ours+=("$(cpu "$cli" --quiet -r --password-env=QM_BENCH_PASSWORD -d "$work/qm" "$work/assets")")
        theirs+=("$(cpu rsync -a "$work/assets/" "$work/rs/")")
    done
    awk -v a="$(median "${ours[@]}")" -v b="$(median "${theirs[@]}")" -v qa="${ours[*]}" -v rb="${theirs[*]}" \
        'BEGIN { printf "quillmoor-cli -r -d %.3f s CPU, rsync -a %.3f s CPU: %.2fx [%s | %s]\n", a, b, a / b, qa, rb }'
    rm -rf "$work/assets" "$work/qm" "$work/rs"
else
    echo "skipped: no rsync"
fi

echo "== 5. the reader of a 1 MB page against StatiCrypt (Chromium)"
if [ "${READER:-1}" != 0 ]; then
    export STATICRYPT_DIR=${STATICRYPT_DIR:-}
    [ -n "$STATICRYPT_DIR" ] || unset STATICRYPT_DIR
    RUNS=${READER_RUNS:-9} BROWSER=chromium node "$root/bench/blowfish_reader.mjs"
    RUNS=${READER_RUNS:-9} BROWSER=chromium node "$root/bench/aes_reader.mjs" "$build"
else
    echo "skipped: READER=0"
fi
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
