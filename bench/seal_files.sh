#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process figures: what sealing a site's other files costs per MB against copying them. One page and
# FILES files of FILE_KB each (random bytes, so nothing compresses) go through `quillmoor-cli
# --format=aes-gcm -r -d` three ways, alternated RUNS times into fresh outputs: every file sealed, every file
# left public (--public '*': copied as before) and `cp -a` of the same tree; medians of wall and CPU time.
# Not part of ctest: run it by hand on an idle machine.
#
#   bench/seal_files.sh [BUILD_DIR]        (default: build)
#
# Settings from the environment:
#   FILES=256 FILE_KB=1024 RUNS=5   the tree and the rounds
#   TMPDIR=/dev/shm                 where the tree and outputs go (memory by default: the disk's own speed
#                                   is not what is measured)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cli=$build/bin/quillmoor-cli
[ -x "$cli" ] || { echo "no $cli: build the quillmoor-cli target first" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "no /usr/bin/time: apt-get install time" >&2; exit 2; }

files=${FILES:-256}
file_kb=${FILE_KB:-1024}
runs=${RUNS:-5}
work=$(mktemp -d "${TMPDIR:-/dev/shm}/quillmoor-seal-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/site/media"
printf '<!DOCTYPE html><html><head><title>Album</title></head><body><p>Album</p></body></html>\n' \
    > "$work/site/index.html"
for ((i = 0; i < files; i++)); do
    head -c $((file_kb * 1024)) /dev/urandom > "$work/site/media/f$i.bin"
done
mb=$(awk -v n="$files" -v k="$file_kb" 'BEGIN { printf "%.1f", n * k / 1024 }')
echo "$files files of $file_kb KB ($mb MB) and one page, in $work"
export QM_BENCH_PASSWORD=Bench4Quillmoor
run=("$cli" --quiet --format=aes-gcm --kdf-iterations=100000 --password-env=QM_BENCH_PASSWORD -r)

for ((r = 0; r < runs; r++)); do
    rm -rf "$work/sealed" "$work/public" "$work/copied"
    /usr/bin/time -f '%e %U %S' -a -o "$work/sealed.time" "${run[@]}" -d "$work/sealed" "$work/site"
    /usr/bin/time -f '%e %U %S' -a -o "$work/public.time" "${run[@]}" --public '*' -d "$work/public" "$work/site"
    /usr/bin/time -f '%e %U %S' -a -o "$work/copied.time" cp -a "$work/site" "$work/copied"
done

# The median wall and CPU (user + system) seconds of a way.
median() {
    local wall cpu
    wall=$(awk '{ print $1 }' "$1" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    cpu=$(awk '{ print $2 + $3 }' "$1" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')
    echo "$wall $cpu"
}
read -r sealed_wall sealed_cpu < <(median "$work/sealed.time")
read -r public_wall public_cpu < <(median "$work/public.time")
read -r copied_wall copied_cpu < <(median "$work/copied.time")
report() { # name wall cpu
    awk -v name="$1" -v w="$2" -v c="$3" -v mb="$mb" \
        'BEGIN { printf "%-28s wall %6.3f s  cpu %6.3f s  %7.1f MB/s  %6.2f ms CPU per MB\n", name, w, c, mb / w, 1000 * c / mb }'
}
echo "medians of $runs runs, alternated:"
report "sealed (aes-gcm -r -d)" "$sealed_wall" "$sealed_cpu"
report "public (--public '*')" "$public_wall" "$public_cpu"
report "cp -a" "$copied_wall" "$copied_cpu"
awk -v s="$sealed_cpu" -v p="$public_cpu" -v c="$copied_cpu" -v sw="$sealed_wall" -v pw="$public_wall" \
    'BEGIN { printf "sealing / copying: %.2fx CPU, %.2fx wall; copying / cp -a: %.2fx CPU\n", s / p, sw / pw, p / c }'
