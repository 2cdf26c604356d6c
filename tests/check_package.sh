#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the Debian package from the build folder, checks it with lintian (no errors), unpacks it
# and runs both programs from the unpacked tree: the command line protects a page, the window starts.
#   tests/check_package.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
build=$(realpath "$1")
scratch=$2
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
    lintian --tag-display-limit 0 "$deb" | tee "$scratch/lintian.log"
    if grep -q '^E:' "$scratch/lintian.log"; then
        echo "lintian reports errors"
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
dpkg-deb -f "$deb" Depends | grep -q libqt6core6 || { echo "Depends lacks the Qt libraries"; exit 1; }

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
