#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process figures: a site protected with -r -d into a fresh folder, then the same run again over its
# own output with nothing changed, each timed with /usr/bin/time. The second run leaves every page alone:
# it finds each page's fingerprint and its output's look as the list of written files keeps them, without
# decoding the source or reading the output (both formats). The goal is at most half the first run's time. Not part of ctest: run it by hand on an idle
# machine.
#
#   bench/rerun_unchanged.sh [BUILD_DIR]        (default: build)
#
# Settings from the environment:
#   PAGES=2000 PAGE_KB=20   how many pages, and about how large each is
#   FORMAT=aes-gcm          the page format (aes-gcm or blowfish)
#   QM_ARGS=...             more options for both runs
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cli=$build/bin/quillmoor-cli
[ -x "$cli" ] || { echo "no $cli: build the quillmoor-cli target first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "no /usr/bin/time: apt-get install time" >&2; exit 2; }

pages=${PAGES:-2000}
page_kb=${PAGE_KB:-20}
format=${FORMAT:-aes-gcm}
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-rerun-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

node "$root/bench/make_pages.mjs" "$work/pages" "$pages" "$page_kb"
echo "$pages pages, $(du -sk "$work/pages" | cut -f1) KB in all, --format=$format"
export QM_BENCH_PASSWORD=Bench4Quillmoor

run() { # $1: the file the elapsed seconds go into
    # shellcheck disable=SC2086 # QM_ARGS holds several options
    /usr/bin/time -f "%e %U %S" -o "$1" "$cli" -r --password-env=QM_BENCH_PASSWORD --format="$format" ${QM_ARGS:-} \
        -d "$work/out" "$work/pages" > "$1.out"
}
run "$work/fresh.time"
find "$work/out" -type f -printf '%P %s %T@\n' | sort > "$work/before"
run "$work/again.time"
find "$work/out" -type f -printf '%P %s %T@\n' | sort > "$work/after"
# Elapsed seconds, and the processor seconds (user + system), which a busy machine disturbs less.
read -r fresh fresh_user fresh_sys < <(tail -n 1 "$work/fresh.time")
read -r again again_user again_sys < <(tail -n 1 "$work/again.time")
fresh_cpu=$(awk -v u="$fresh_user" -v s="$fresh_sys" 'BEGIN { print u + s }')
again_cpu=$(awk -v u="$again_user" -v s="$again_sys" 'BEGIN { print u + s }')
echo "fresh run:            $fresh s, $fresh_cpu s of processor   ($(cat "$work/fresh.time.out"))"
echo "unchanged re-run:     $again s, $again_cpu s of processor   ($(cat "$work/again.time.out"))"
if cmp -s "$work/before" "$work/after"; then
    echo "files changed by the re-run: none"
else
    echo "files changed by the re-run: $(diff "$work/before" "$work/after" | grep -c '^>')"
fi
awk -v f="$fresh" -v a="$again" -v fc="$fresh_cpu" -v ac="$again_cpu" \
    'BEGIN { printf "unchanged / fresh: %.2f elapsed, %.2f processor (goal: at most 0.5)\n", a / f, ac / fc }'
