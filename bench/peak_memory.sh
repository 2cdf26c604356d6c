#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Peak memory of one large page, whole process: quillmoor-cli protects a generated page of
# realistic markup (links, scripts, tables, non-ASCII text) with each script engine the
# build has, and prints the peak resident size per byte of the page.
# Not part of ctest: run it by hand.
#
#   bench/peak_memory.sh [BUILD_DIR]      (default: build)
#
# Settings from the environment: PAGE_MB=10 (the page's size), RUNS=3 (runs per engine;
# the smallest peak is shown), KEEP_PAGE=FILE (the page is also copied there).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cli=$build/bin/quillmoor-cli
[ -x "$cli" ] || { echo "no $cli: build the quillmoor-cli target first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 2; }

page_mb=${PAGE_MB:-10}
runs=${RUNS:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-peak.XXXXXX")
trap 'rm -rf "$work"' EXIT

node - "$work/page.html" "$page_mb" << 'JS'
const fs = require('fs');
const [file, mb] = [process.argv[2], Number(process.argv[3])];
const words = ('the quick brown fox jumps over lazy dog members club newsletter archive report ' +
    'meeting minutes budget garden café naïve résumé Zürich København Привет мир').split(' ');
let seed = 42;
const random = (n) => { seed = (seed * 1103515245 + 12345) % 2147483648; return seed % n; };
const sentence = () => Array.from({ length: 8 + random(12) }, () => words[random(words.length)]).join(' ');
const parts = ['<html><body>\r\n'];
let size = 20;
while (size < mb * 1024 * 1024 - 400) {
    let piece;
    switch (random(6)) {
    case 0: piece = `<h2>${sentence()}</h2>\r\n`; break;
    case 1: piece = `<p>${sentence()} <a href="https://example.org/${random(1000)}">${sentence()}</a> ${sentence()}.</p>\r\n`; break;
    case 2: piece = `<table><tr><td>${sentence()}</td><td>${random(100000) / 100}%</td></tr></table>\r\n`; break;
    case 3: piece = `<SCRIPT type="text/javascript">document.getElementById('c${random(99)}') && track('view');</SCRIPT>\r\n`; break;
    default: piece = `<p>${sentence()} (${sentence()}) "${sentence()}" it's C:\\docs\\${random(50)}.</p>\r\n`;
    }
    parts.push(piece);
    size += Buffer.byteLength(piece);
}
parts.push('</body></html>\r\n');
fs.writeFileSync(file, parts.join(''));
JS
bytes=$(stat -c %s "$work/page.html")
[ -z "${KEEP_PAGE:-}" ] || cp "$work/page.html" "$KEEP_PAGE"
echo "page of $bytes bytes"

export QM_BENCH_PASSWORD=Bench4Quillmoor
for engine in spidermonkey qjsengine; do
    best=
    for ((run = 0; run < runs; run++)); do
        rm -f "$work/out.html"
        kb=$(QUILLMOOR_SCRIPT_ENGINE=$engine /usr/bin/time -f %M "$cli" --quiet \
            --password-env=QM_BENCH_PASSWORD -o "$work/out.html" "$work/page.html" 2>&1 > /dev/null | tail -1)
        [ -z "$best" ] || [ "$kb" -lt "$best" ] && best=$kb
    done
    awk -v e="$engine" -v kb="$best" -v b="$bytes" \
        'BEGIN { printf "%-12s peak %d KB, %.1f bytes per byte of the page\n", e, kb, kb * 1024 / b }'
done
