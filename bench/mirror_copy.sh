#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process figure: a site of PAGES pages and ASSETS other files (images, style sheets,
# fonts, scripts of mixed small sizes) protected into a deployable copy with
# `quillmoor-cli -r -d`, beside StatiCrypt's directory mode on the same tree; then both
# again over their unchanged output. Wall time and peak memory from /usr/bin/time.
# Not part of ctest: run it by hand on an idle machine.
#
#   bench/mirror_copy.sh [BUILD_DIR]        (default: build)
#
# Settings from the environment:
#   PAGES=2000 ASSETS=48000   the tree (50,000 files by default)
#   FOLDERS=200               folders the files are spread over, two levels deep
#   QM_ARGS=...               more quillmoor-cli options, e.g. QM_ARGS=-j2
#   STATICRYPT=1              0 skips the comparison; otherwise StatiCrypt STATICRYPT_VERSION
#                             (default 3.5.4) is installed from npm into a temporary folder,
#                             never into the project, or taken from STATICRYPT_DIR when set.
#   KEEP=1                    keeps the tree and the outputs (printed at the end)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cli=$build/bin/quillmoor-cli
[ -x "$cli" ] || { echo "no $cli: build the quillmoor-cli target first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 2; }

pages=${PAGES:-2000}
assets=${ASSETS:-48000}
folders=${FOLDERS:-200}
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-mirror.XXXXXX")
[ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT

echo "generating $pages pages and $assets other files in $folders folders under $work/site"
python3 - "$work/site" "$pages" "$assets" "$folders" << 'PY'
import os, random, sys
site, pages, assets, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
random.seed(42)
dirs = [os.path.join(site, 's%02d' % (i % 20), 'f%03d' % i) if i else site for i in range(folders)]
for d in dirs:
    os.makedirs(d, exist_ok=True)
words = ('the quick brown fox jumps over lazy dog members club newsletter archive report '
         'meeting minutes budget garden café naïve résumé Zürich').split()
for i in range(pages):
    body = ''.join('<p>%s <a href="p%d.html">next</a></p>\n' % (' '.join(random.choices(words, k=12)), i + 1)
                   for _ in range(30))
    with open(os.path.join(dirs[i % folders], 'p%d.html' % i), 'w', encoding='utf-8') as f:
        f.write('<html><head><title>Page %d</title><link rel="stylesheet" href="s.css">'
                '<script>var n = %d;</script></head><body>\n%s</body></html>\n' % (i, i, body))
kinds = ['png', 'jpg', 'css', 'js', 'woff2', 'svg', 'json', 'txt']
block = os.urandom(1 << 17)
for i in range(assets):
    r = random.random()  # mostly small, as real sites' assets are
    size = random.randint(200, 4096) if r < 0.7 else random.randint(4096, 32768) if r < 0.95 \
        else random.randint(32768, 131072)
    with open(os.path.join(dirs[i % folders], 'a%d.%s' % (i, kinds[i % len(kinds)])), 'wb') as f:
        f.write(block[:size])
PY
du -sh "$work/site" | sed 's/^/tree: /'
sync

timed() { # label, then the command
    local label=$1
    shift
    sync
    /usr/bin/time -f "$label: %e s wall, %M KB peak" "$@" > "$work/last.out" 2> "$work/last.err" ||
        { echo "$label failed:" >&2; tail -5 "$work/last.err" >&2; }
    grep -h "^$label:" "$work/last.err" || true
    cat "$work/last.out" "$work/last.err" | grep -v "^$label:" | tail -2 | sed 's/^/    /' || true
}

export QM_BENCH_PW='Bench7Password'
# shellcheck disable=SC2086
timed "quillmoor-cli -r -d, fresh" "$cli" --password-env=QM_BENCH_PW ${QM_ARGS:-} -r -d "$work/qm" "$work/site"
# shellcheck disable=SC2086
timed "quillmoor-cli -r -d, unchanged output" "$cli" --password-env=QM_BENCH_PW ${QM_ARGS:-} -r -d "$work/qm" \
    "$work/site"
echo "    quillmoor-cli output: $(find "$work/qm" -type f | wc -l) files"
# The pages alone, for the share of the time the copies take.
# shellcheck disable=SC2086
timed "quillmoor-cli -r -d --pages-only, fresh" "$cli" --password-env=QM_BENCH_PW ${QM_ARGS:-} -r --pages-only \
    -d "$work/qm-pages" "$work/site"

if [ "${STATICRYPT:-1}" != 0 ]; then
    staticrypt_dir=${STATICRYPT_DIR:-}
    if [ -z "$staticrypt_dir" ]; then
        staticrypt_dir=$work/staticrypt
        mkdir -p "$staticrypt_dir"
        (cd "$staticrypt_dir" && npm init -y > /dev/null &&
            npm install --no-audit --no-fund "staticrypt@${STATICRYPT_VERSION:-3.5.4}" > /dev/null)
    fi
    staticrypt=$staticrypt_dir/node_modules/.bin/staticrypt
    mkdir -p "$work/sc-run" # StatiCrypt keeps its .staticrypt.json in the working folder
    cd "$work/sc-run"
    timed "staticrypt -r -d, fresh" "$staticrypt" "$work/site" -r -d "$work/sc" -p "$QM_BENCH_PW" --short
    timed "staticrypt -r -d, unchanged output" "$staticrypt" "$work/site" -r -d "$work/sc" -p "$QM_BENCH_PW" \
        --short
    echo "    staticrypt output: $(find "$work/sc" -type f | wc -l) files"
fi
[ "${KEEP:-0}" = 1 ] && echo "kept: $work"
exit 0
