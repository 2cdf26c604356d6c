#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Encrypt in the window against the command line on the same page (not a test): the window's time from the
# click of Encrypt to the window taking input again (quillmoor_window_driver encrypt, offscreen platform), and
# the whole quillmoor-cli process protecting the page into a file. Prose pages of 1 MB and 10 MB; the two
# alternate, RUNS=5 times each; prints every figure and the medians.
#
#   bench/window_encrypt.sh [BUILD_DIR]      (default: build; needs quillmoor_window_driver and quillmoor-cli)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
driver=$build/bin/quillmoor_window_driver
cli=$build/bin/quillmoor-cli
for program in "$driver" "$cli"; do
    [ -x "$program" ] || { echo "no $program: build quillmoor_window_driver and quillmoor-cli first" >&2; exit 2; }
done
runs=${RUNS:-5}
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-window-encrypt.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The prose pages of bench/window_timing.sh.
node - "$work" << 'JS'
const fs = require('fs');
const dir = process.argv[2];
let seed = 7;
const random = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
const words = ('lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor ' +
    'incididunt labore dolore magna aliqua garden committee meeting café Zürich').split(' ');
const paragraph = () => '<p>' + Array.from({ length: 20 + random(60) }, () => words[random(words.length)]).join(' ') +
    ' <a href="https://example.org/archive/page.html">archive</a></p>\r\n';
function prose(bytes) {
    const parts = ['<!DOCTYPE html>\r\n<html><head><title>Prose</title><script>var a = 1;</script></head><body>\r\n'];
    let size = parts[0].length;
    while (size < bytes) { const p = paragraph(); parts.push(p); size += p.length; }
    parts.push('</body></html>\r\n');
    return parts.join('');
}
fs.writeFileSync(`${dir}/prose-1mb.htm`, prose(1 << 20));
fs.writeFileSync(`${dir}/prose-10mb.htm`, prose(10 << 20));
JS

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
export QT_QPA_PLATFORM=offscreen QM_BENCH_PASSWORD=Marmot42x
for page in prose-1mb prose-10mb; do
    window=() command=()
    for _ in $(seq "$runs"); do
        window+=("$("$driver" encrypt "$work/$page.htm" 2> /dev/null | awk '{ print $2 }')")
        start=$(date +%s%N)
        "$cli" --quiet --password-env=QM_BENCH_PASSWORD -o "$work/out.htm" "$work/$page.htm"
        command+=($((($(date +%s%N) - start) / 1000000)))
    done
    w=$(printf '%s\n' "${window[@]}" | median)
    c=$(printf '%s\n' "${command[@]}" | median)
    echo "$page: window Encrypt ${window[*]} ms (median $w), quillmoor-cli ${command[*]} ms (median $c)," \
         "ratio $(awk -v a="$w" -v b="$c" 'BEGIN { printf "%.2f", a / b }')"
done
