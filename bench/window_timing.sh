#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process figures of the real window on an X display (Xvfb when none is set):
#   show:  Select File to the page text painted in the text box, for a 1 MB and a 10 MB
#          page of prose and markup and a 1 MB page whose image is one unbroken run.
#   close: Select File, Encrypt, Test (the real desktop opener), Close; the time from the
#          last window closing to the process end, and to the end of its output as a
#          pipe reads it (a launcher or a terminal pipeline waits for that).
# Not part of ctest: run it by hand on an idle machine.
#
#   bench/window_timing.sh [BUILD_DIR]      (default: build)
#
# RUNS=3 runs per figure.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
driver=$build/bin/quillmoor_window_driver
[ -x "$driver" ] || { echo "no $driver: build the quillmoor_window_driver target first" >&2; exit 2; }
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s '-screen 0 1280x1024x24' "$0" "$build"
fi
runs=${RUNS:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-window.XXXXXX")
trap 'rm -rf "$work"' EXIT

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
fs.writeFileSync(`${dir}/small.htm`, prose(20000));
fs.writeFileSync(`${dir}/prose-1mb.htm`, prose(1 << 20));
fs.writeFileSync(`${dir}/prose-10mb.htm`, prose(10 << 20));
const alnum = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';
const run = Array.from({ length: 1 << 20 }, () => alnum[random(alnum.length)]).join('');
fs.writeFileSync(`${dir}/unbroken-1mb.htm`,
    `<html><body><p>A picture.</p><img src="data:image/png;base64,${run}"></body></html>\r\n`);
JS

now() { date +%s.%N; }
ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.0f", (b - a) * 1000 }'; }

echo "# Select File to text shown (ms)"
for page in prose-1mb prose-10mb unbroken-1mb; do
    figures=()
    for _ in $(seq "$runs"); do
        figures+=("$("$driver" show "$work/$page.htm" 2> /dev/null | awk '{ print $2 }')")
    done
    echo "$page: ${figures[*]}"
done

echo "# Close after Encrypt and Test: last window closed to process end / to output pipe closed (ms)"
for _ in $(seq "$runs"); do
    "$driver" close "$work/small.htm" 2> "$work/stamps"
    ended=$(now)
    closed=$(awk '$1 == "last-window-closed" { print $2 }' "$work/stamps")
    "$driver" close "$work/small.htm" 2>&1 | cat > "$work/piped"
    drained=$(now)
    closed_piped=$(awk '$1 == "last-window-closed" { print $2 }' "$work/piped")
    echo "process end $(ms "$closed" "$ended"), pipe closed $(ms "$closed_piped" "$drained")"
done
