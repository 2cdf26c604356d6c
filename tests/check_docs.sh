#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The man page and the bash completion name exactly the long options that --help names, so an
# option added to one and not the others fails here.
#   tests/check_docs.sh path/to/quillmoor-cli
set -euo pipefail
cd "$(dirname "$0")/.."
cli=$1

from_help=$("$cli" --help | sed -n 's/^ \{2\}\(-[a-z], \)\{0,1\}--\([a-z-]*\).*/\2/p' | sort -u)
# Option headings of the man page: the line after each .TP in the OPTIONS section.
from_man=$(awk '/^\.SH OPTIONS/{on=1; next} /^\.SH/{on=0} on && tp {print; tp=0} /^\.TP/{tp=1}' \
    docs/man/quillmoor-cli.1 | grep -o '\\-\\-[a-z\\-]*' | sed 's/\\//g; s/^--//' | sort -u)
# The words the completion offers for "-": its compgen -W list that starts with "--".
from_completion=$(sed -n "/compgen -W '--/,/'/p" resources/completion/quillmoor-cli.bash |
    grep -o -- "--[a-z][a-z-]*" | sed 's/^--//' | sort -u)

status=0
compare() {
    local what=$1 list=$2
    if [ "$from_help" != "$list" ]; then
        echo "$what and --help name different options:"
        diff <(echo "$from_help") <(echo "$list") | sed 's/^</  only in --help:/; s/^>/  only in '"$what"':/' |
            grep only || true
        status=1
    fi
}
compare "the man page" "$from_man"
compare "the completion" "$from_completion"
bash -n resources/completion/quillmoor-cli.bash
[ "$status" -eq 0 ] && echo "man page and completion name the $(echo "$from_help" | wc -l) options of --help"
exit "$status"
