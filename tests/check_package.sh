#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from the build folder, checks it with lintian (no errors, no missing
# hardening), checks what it depends on and where its programs look for their files, unpacks it and
# runs both programs from the unpacked tree: the command line protects a page, the window starts.
#   tests/check_package.sh BUILD_DIR SCRATCH_DIR [HARDENED]
# HARDENED 0: the build left the hardening out on purpose (the sanitizer build); it is not checked.
set -euo pipefail
build=$(realpath "$1")
scratch=$2
hardened=${3:-1}
rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(realpath "$scratch")

# The package's files come from the build's own install rules, as with the package target, but
# without cpack's first step, which builds everything out of date: the suite runs right after the
# build, and a program relinked here would be missing for the tests running beside this one.
# cpack runs the script with the package's settings already read.
cat > "$scratch/install.cmake" << END
set(CMAKE_INSTALL_PREFIX "\${CPACK_PACKAGING_INSTALL_PREFIX}")
set(CMAKE_INSTALL_DO_STRIP "\${CPACK_STRIP_FILES}")
include("$build/cmake_install.cmake")
END
cat > "$scratch/config.cmake" << END
include("$build/CPackConfig.cmake")
set(CPACK_INSTALL_CMAKE_PROJECTS "")
set(CPACK_INSTALL_SCRIPTS "$scratch/install.cmake")
END
cpack -G DEB -B "$scratch" --config "$scratch/config.cmake" > "$scratch/cpack.log"
deb=$(ls "$scratch"/quillmoor_*_amd64.deb)
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"
if command -v lintian > /dev/null; then
    # The hardening tags are of the info level, shown only when asked for.
    lintian --display-info --tag-display-limit 0 "$deb" | tee "$scratch/lintian.log"
    if grep -q '^E:' "$scratch/lintian.log"; then
        echo "lintian reports errors"
        exit 1
    fi
    if [ "$hardened" = 1 ] && grep -E 'hardening-no-(fortify-functions|bindnow|relro)' "$scratch/lintian.log"; then
        echo "lintian finds the programs built without the distribution's hardening"
        exit 1
    fi
fi

dpkg-deb -x "$deb" "$scratch/root"
for path in usr/bin/quillmoor usr/bin/quillmoor-cli usr/share/quillmoor/help.html usr/share/quillmoor/hand.cur \
    usr/share/applications/quillmoor.desktop usr/share/icons/hicolor/scalable/apps/quillmoor.svg \
    usr/share/man/man1/quillmoor.1.gz usr/share/man/man1/quillmoor-cli.1.gz \
    usr/share/bash-completion/completions/quillmoor-cli usr/share/doc/quillmoor/copyright; do
    [ -e "$scratch/root/$path" ] || { echo "not in the package: $path"; exit 1; }
done
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The libraries as dpkg-shlibdeps finds them, and the SVG plugins, which the window loads for its icons.
for package in libqt6core6 libqt6widgets6 libqt6svg6 libc6; do
    [[ ", $depends," == *", $package"[\ ,]* ]] || { echo "Depends lacks $package"; exit 1; }
done

# Checked functions and an immediately bound, read-only relocation table, whether lintian is at hand or not.
for program in quillmoor quillmoor-cli; do
    file="$scratch/root/usr/bin/$program"
    # Read whole first: grep -q leaving a pipe early would fail the reader under pipefail.
    dynamic=$(readelf -d "$file")
    headers=$(readelf -lW "$file")
    symbols=$(readelf --dyn-syms -W "$file")
    if [ "$hardened" = 1 ]; then
        grep -Eq 'BIND_NOW|FLAGS.*NOW' <<< "$dynamic" || { echo "$program is not bound at start (BIND_NOW)"; exit 1; }
        grep -q GNU_RELRO <<< "$headers" || { echo "$program has no read-only relocations (RELRO)"; exit 1; }
        grep -Eq '__[a-z_]+_chk@' <<< "$symbols" || { echo "$program uses no checked functions"; exit 1; }
        grep -q '__stack_chk_fail@' <<< "$symbols" || { echo "$program has no stack protector"; exit 1; }
    fi
    # The data folder compiled in is the package's: the manual and the cursor are found there from
    # wherever the program is started.
    # (a Qt string literal, so in UTF-16)
    texts=$(strings -a -e l "$file")
    grep -qx '/usr/share/quillmoor/' <<< "$texts" || { echo "$program does not look in /usr/share/quillmoor"; exit 1; }
    if grep -q '/usr/local/share/quillmoor' <<< "$texts"; then
        echo "$program looks for its files under /usr/local, where the package puts nothing"
        exit 1
    fi
done

cli="$scratch/root/usr/bin/quillmoor-cli"
version=$("$cli" --version)
[[ $version == "quillmoor-cli "* ]] || { echo "unexpected --version: $version"; exit 1; }
printf '<html><body><p>Packaged page</p></body></html>\n' > "$scratch/page.htm"
QM_PW='Secret99' "$cli" --password-env=QM_PW -q -o "$scratch/out.htm" "$scratch/page.htm"
grep -q "OO00O0O='" "$scratch/out.htm" || { echo "the unpacked command line wrote no protected page"; exit 1; }
[ -s "$scratch/se.js" ] || { echo "no se.js beside the page"; exit 1; }

# The window starts and keeps running until it is stopped.
status=0
QT_QPA_PLATFORM=offscreen timeout 5 "$scratch/root/usr/bin/quillmoor" > "$scratch/window.log" 2>&1 || status=$?
if [ "$status" -ne 124 ]; then
    echo "the unpacked window ended by itself (status $status):"
    cat "$scratch/window.log"
    exit 1
fi
rm -rf "$scratch"
echo "package checked: $version"
