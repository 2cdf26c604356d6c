#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process figure: quillmoor-cli -r over a folder of realistic pages (links, scripts,
# tables, non-ASCII text) into an output folder, timed beside StatiCrypt's directory mode
# on the same pages.
# Not part of ctest: run it by hand on an idle machine.
#
#   bench/cli_batch.sh [BUILD_DIR]        (default: build)
#
# Settings from the environment:
#   PAGES=200 PAGE_KB=20   how many pages, and about how large each is
#   RUNS=10                timed runs per command (hyperfine), after one warm-up
#   QM_ARGS=...            more quillmoor-cli options, e.g. QM_ARGS=--format=aes-gcm
#   STATICRYPT=1           0 skips the comparison; otherwise StatiCrypt STATICRYPT_VERSION
#                          (default 3.5.4) is installed from npm into a temporary folder,
#                          never into the project, or taken from STATICRYPT_DIR when set.
# Uses hyperfine when installed (apt-get install hyperfine), else /usr/bin/time or bash's time.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cli=$build/bin/quillmoor-cli
[ -x "$cli" ] || { echo "no $cli: build the quillmoor-cli target first" >&2; exit 2; }

pages=${PAGES:-200}
page_kb=${PAGE_KB:-20}
runs=${RUNS:-10}
work=$(mktemp -d "${TMPDIR:-/tmp}/quillmoor-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

node "$root/bench/make_pages.mjs" "$work/pages" "$pages" "$page_kb"
echo "$pages pages, $(du -sk "$work/pages" | cut -f1) KB in all, in $work/pages"

export QM_BENCH_PASSWORD=Bench4Quillmoor
names=(quillmoor-cli)
# The whole folder into an output folder, as StatiCrypt's directory mode does.
commands=("'$cli' --quiet -r --password-env=QM_BENCH_PASSWORD ${QM_ARGS:-} -d '$work/qout' '$work/pages'")
prepares=("rm -rf '$work/qout'")

if [ "${STATICRYPT:-1}" != 0 ]; then
    staticrypt_dir=${STATICRYPT_DIR:-$work/staticrypt}
    if [ ! -x "$staticrypt_dir/node_modules/.bin/staticrypt" ]; then
        npm install --no-audit --no-fund --loglevel=error --prefix "$staticrypt_dir" \
            "staticrypt@${STATICRYPT_VERSION:-3.5.4}" > /dev/null
    fi
    staticrypt=$staticrypt_dir/node_modules/.bin/staticrypt
    echo "StatiCrypt $("$staticrypt" --version)"
    names+=(staticrypt)
    commands+=("cd '$work' && '$staticrypt' '$work/pages' -r -p \$QM_BENCH_PASSWORD --short --config false -d '$work/out'")
    prepares+=("rm -rf '$work/out' '$work/qout'")
fi

if command -v hyperfine > /dev/null; then
    args=(--warmup 1 --runs "$runs" --export-markdown "$work/figures.md")
    for i in "${!names[@]}"; do
        args+=(--prepare "${prepares[$i]}" -n "${names[$i]}" "${commands[$i]}")
    done
    hyperfine "${args[@]}"
fi

# One more run each for peak memory, and to check the output is all there.
for i in "${!names[@]}"; do
    sh -c "${prepares[$i]}"
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -f "${names[$i]}: %e s elapsed, %M KB peak resident" sh -c "${commands[$i]}"
    else
        echo "${names[$i]}:"
        time sh -c "${commands[$i]}"
    fi
done
written=$(find "$work/out" -name '*.html' 2> /dev/null | wc -l)
sh -c "${prepares[0]}" && sh -c "${commands[0]}"
echo "quillmoor-cli wrote $(find "$work/qout" -name '*.html' | wc -l) pages;" \
    "staticrypt wrote $written"
[ -f "$work/figures.md" ] && cat "$work/figures.md"
exit 0
