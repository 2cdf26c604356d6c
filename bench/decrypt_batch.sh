#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process figures: a site of AES-GCM pages protected with -r -d, then decrypted with --decrypt -r -d,
# each timed with /usr/bin/time. A run's pages share one salt, so decrypting them costs one key derivation
# per password like protecting them did: the decrypt figure should stay within 1.5 times the protect figure.
# Not part of ctest: run it by hand on an idle machine.
#
#   bench/decrypt_batch.sh [BUILD_DIR]        (default: build)
#
# Settings from the environment:
#   PAGES=2000 PAGE_KB=20   how many pages, and about how large each is
#   QM_ARGS=...             more options for the protecting run (the default key derivation: 600,000 rounds)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cli=$build/bin/quillmoor-cli
[ -x "$cli" ] || { echo "no $cli: build the quillmoor-cli target first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "no /usr/bin/time: apt-get install time" >&2; exit 2; }

pages=${PAGES:-2000}
page_kb=${PAGE_KB:-20}
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-decrypt-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

node "$root/bench/make_pages.mjs" "$work/pages" "$pages" "$page_kb"
echo "$pages pages, $(du -sk "$work/pages" | cut -f1) KB in all"
export QM_BENCH_PASSWORD=Bench4Quillmoor

seconds() { # the elapsed seconds /usr/bin/time wrote into $1
    tail -n 1 "$1"
}
# shellcheck disable=SC2086 # QM_ARGS holds several options
/usr/bin/time -f %e -o "$work/protect.time" "$cli" --quiet -r --password-env=QM_BENCH_PASSWORD \
    --format=aes-gcm ${QM_ARGS:-} -d "$work/protected" "$work/pages"
/usr/bin/time -f %e -o "$work/decrypt.time" "$cli" --quiet --decrypt -r --password-env=QM_BENCH_PASSWORD \
    -d "$work/decrypted" "$work/protected"
protect=$(seconds "$work/protect.time")
decrypt=$(seconds "$work/decrypt.time")
echo "protect -r -d ($pages pages, aes-gcm): $protect s"
echo "--decrypt -r -d (the same pages):     $decrypt s"
awk -v p="$protect" -v d="$decrypt" 'BEGIN { printf "decrypt / protect: %.2f (target: at most 1.5)\n", d / p }'
