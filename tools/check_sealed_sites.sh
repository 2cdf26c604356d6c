#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Seals real documentation sites that nobody here wrote (Debian's python3-doc: Sphinx; rust-doc: an mdBook
# book and rustdoc's std) with `quillmoor-cli --format=aes-gcm -r -d`, then looks through every byte of the
# output for words of the site's own search index and page text: none may be found outside the decoder's
# public files. Prints each site's figures and the words' hits; exits 1 on any hit.
# Not part of ctest (it needs the doc packages: apt-get install python3-doc rust-doc).
#
#   tools/check_sealed_sites.sh [BUILD_DIR]        (default: build)
#
#   WORDS=40   words sampled from each site
#   KEEP=1     keeps the outputs (printed at the end)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cli=$build/bin/quillmoor-cli
[ -x "$cli" ] || { echo "no $cli: build the quillmoor-cli target first" >&2; exit 2; }
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-sealed-sites.XXXXXX")
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
export QM_CHECK_PASSWORD=Sealed-Sites-7

# name, site folder, its search index (words are sampled from it and from one page)
sites=(
    "sphinx|/usr/share/doc/python3/html|searchindex.js|tutorial/classes.html"
    "mdbook|/usr/share/doc/rust-doc/html/book|searchindex.js|ch04-01-what-is-ownership.html"
    "rustdoc|/usr/share/doc/rust-doc/html|search-index1.63.0.js|std/vec/struct.Vec.html"
)
status=0
for entry in "${sites[@]}"; do
    IFS='|' read -r name site index page <<< "$entry"
    if [ ! -f "$site/$index" ]; then
        echo "$name: $site/$index missing, skipped"
        continue
    fi
    out=$work/$name
    start=$(date +%s.%N)
    "$cli" --quiet --format=aes-gcm --kdf-iterations=100000 --password-env=QM_CHECK_PASSWORD --copy-links \
        -r -d "$out" "$site" 2> "$work/$name.err" || { echo "$name: the run failed"; cat "$work/$name.err"; status=1; continue; }
    seconds=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.1f", e - s }')
    # Long words of the index and of the page's text (tags taken out), the same sample each time.
    { grep -oE '[A-Za-z_]{9,}' "$site/$index" | sort -u | awk 'NR % 97 == 1' | head -n "${WORDS:-40}"
      sed 's/<[^>]*>/ /g' "$site/$page" | grep -oE '[A-Za-z]{9,}' | sort -u | head -n 20; } > "$work/$name.words"
    hits=$(grep -rlF -f "$work/$name.words" "$out" | grep -vE '/(se-aes|se-aes-worker)\.js$' || true)
    files=$(find "$out" -type f | wc -l)
    count=$(printf '%s' "$hits" | grep -c . || true)
    echo "$name: $files files in $(du -sh "$out" | cut -f1), $seconds s; $(wc -l < "$work/$name.words") words;" \
        "files holding one: $count"
    [ -z "$hits" ] || printf '%s\n' "$hits" | head -n 5 | sed 's/^/  /'
    [ -z "$hits" ] || status=1
done
[ "${KEEP:-0}" = 1 ] && echo "outputs kept in $work"
exit $status
