#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Per-page CPU of quillmoor-cli with one worker beside two native floors over the same pages: page_floor
# (bench/page_floor.cpp) and the smallest one, page_floor_min (bench/page_floor_min.c, C with nothing to
# spare), all writing into memory (/dev/shm): user + system time of the whole process divided by the
# number of pages, the median of RUNS runs (the three alternate), and the ratios.
# Not part of ctest: run it by hand on an idle machine, after building quillmoor-cli, page_floor and
# page_floor_min (configure with -DQUILLMOOR_BUILD_BENCHMARKS=ON).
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
floor_min=$build/bin/page_floor_min
for program in "$cli" "$floor" "$floor_min"; do
    [ -x "$program" ] || { echo "no $program: build quillmoor-cli, page_floor and page_floor_min first" >&2; exit 2; }
done

pages=${PAGES:-2000}
runs=${RUNS:-5}
work=$(mktemp -d "${TMPDIR:-/dev/shm}/quillmoor-floor.XXXXXX")
trap 'rm -rf "$work"' EXIT
node "$root/bench/make_pages.mjs" "$work/pages" "$pages" "${PAGE_KB:-20}"
export QM_BENCH_PASSWORD=Bench4Quillmoor

# One run: user + system microseconds per page.
cpu_per_page() {
    rm -rf "$work/out"
    /usr/bin/time -f '%U %S' -o "$work/time" "$@" > /dev/null
    awk -v pages="$pages" '{ printf "%.0f", ($1 + $2) * 1e6 / pages }' "$work/time"
}

# The two alternate, so that both see the same load on the machine; medians of the runs.
ours=()
native=()
smallest=()
for _ in $(seq "$runs"); do
    ours+=("$(cpu_per_page "$cli" --quiet -r -j1 --password-env=QM_BENCH_PASSWORD ${QM_ARGS:-} -d "$work/out" "$work/pages")")
    native+=("$(cpu_per_page "$floor" "$QM_BENCH_PASSWORD" "$work/pages" "$work/out")")
    smallest+=("$(cpu_per_page "$floor_min" "$QM_BENCH_PASSWORD" "$work/pages" "$work/out")")
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
echo "quillmoor-cli -j1: ${ours[*]} us/page; page_floor: ${native[*]}; page_floor_min: ${smallest[*]}"
awk -v a="$(median "${ours[@]}")" -v b="$(median "${native[@]}")" -v c="$(median "${smallest[@]}")" -v n="$pages" \
    'BEGIN { printf "%d pages: quillmoor-cli -j1 %d us/page, page_floor %d (ratio %.2f), page_floor_min %d (ratio %.2f)\n", n, a, b, a / b, c, a / c }'
