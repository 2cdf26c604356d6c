#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Per-page CPU of quillmoor-cli with one worker beside the native floor (bench/page_floor.cpp)
# over the same pages, both writing into memory (/dev/shm): user + system time of the whole
# process divided by the number of pages, the median of RUNS runs, and their ratio.
# Not part of ctest: run it by hand on an idle machine, after building quillmoor-cli and
# page_floor (configure with -DQUILLMOOR_BUILD_BENCHMARKS=ON).
#
#   bench/page_floor.sh [BUILD_DIR]       (default: build)
#
# Settings from the environment: PAGES=2000 PAGE_KB=20 RUNS=5, QM_ARGS=... (more
# quillmoor-cli options), TMPDIR (default /dev/shm).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cli=$build/bin/quillmoor-cli
floor=$build/bin/page_floor
for program in "$cli" "$floor"; do
    [ -x "$program" ] || { echo "no $program: build quillmoor-cli and page_floor first" >&2; exit 2; }
done

pages=${PAGES:-2000}
runs=${RUNS:-5}
work=$(mktemp -d "${TMPDIR:-/dev/shm}/quillmoor-floor.XXXXXX")
trap 'rm -rf "$work"' EXIT
node "$root/bench/make_pages.mjs" "$work/pages" "$pages" "${PAGE_KB:-20}"
export QM_BENCH_PASSWORD=Bench4Quillmoor

# Median of the runs' user + system seconds, in microseconds per page.
per_page() {
    local name=$1
    shift
    local cpu=()
    for _ in $(seq "$runs"); do
        rm -rf "$work/out"
        /usr/bin/time -f '%U %S' -o "$work/time" "$@" > /dev/null
        cpu+=("$(awk -v pages="$pages" '{ printf "%.0f", ($1 + $2) * 1e6 / pages }' "$work/time")")
    done
    local median
    median=$(printf '%s\n' "${cpu[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
    echo "$name: ${cpu[*]} us/page, median $median" >&2
    echo "$median"
}

ours=$(per_page quillmoor-cli "$cli" --quiet -r -j1 --password-env=QM_BENCH_PASSWORD ${QM_ARGS:-} \
    -d "$work/out" "$work/pages")
native=$(per_page page_floor "$floor" "$QM_BENCH_PASSWORD" "$work/pages" "$work/out")
awk -v a="$ours" -v b="$native" -v n="$pages" \
    'BEGIN { printf "%d pages: quillmoor-cli -j1 %d us/page, native floor %d us/page, ratio %.2f\n", n, a, b, a / b }'
