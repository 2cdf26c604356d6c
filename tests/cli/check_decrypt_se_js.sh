#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# --decrypt gives, byte for byte, what the page decoding script gives the browser: pages of several shapes
# and passwords (Latin-1, beyond Latin-1, longer than the key) protected by the program, then opened by
# both.
#   tests/cli/check_decrypt_se_js.sh path/to/quillmoor-cli
set -euo pipefail
cd "$(dirname "$0")/../.."
cli=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '<html><body><p>Caf\xc3\xa9 \xd0\x9f\xd1\x80\xd0\xb8 \xe4\xb8\x96\xe7\x95\x8c \xf0\x9f\x98\x80 100%% (x) "q" \\ %%41 &#8364;</p>\r\n<pre>a\nb</pre></body></html>' >"$work/a.htm"
for i in $(seq 1 3000); do printf '<p>line %d \xc3\xa9\xe4\xb8\x96 &amp; <a href="x.htm">x</a></p>\n' "$i"; done >"$work/b.htm"
: >"$work/c.htm"
status=0
for password in 'Quill7moorPw' 'P\xc3\xa4ssw\xc3\xb6rd9X' 'Pa\xe4\xb8\x96\xe7\x95\x8cssWord1' \
    'Aa345678901234567890123456789012345678901234567890123456789012345'; do
    password=$(printf "$password")
    for page in a b c; do
        for shape in "" "--ask=box --once --decoder=inline"; do
            # shellcheck disable=SC2086
            printf '%s\n' "$password" | "$cli" -q $shape -o "$work/p.htm" "$work/$page.htm" 2>/dev/null
            printf '%s\n' "$password" | "$cli" --decrypt -q -o "$work/mine.htm" "$work/p.htm"
            node tests/cli/se_js_decrypt.mjs resources/se.js "$work/p.htm" "$password" >"$work/script.htm"
            if ! cmp -s "$work/mine.htm" "$work/script.htm"; then
                echo "page $page, shape '$shape': --decrypt and se.js differ"
                status=1
            fi
        done
    done
done
[ "$status" -eq 0 ] && echo "--decrypt gave what se.js gives for 24 pages"
exit "$status"
