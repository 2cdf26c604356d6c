# SPDX-License-Identifier: MIT
# Installs the build into a scratch prefix and checks that everything lands where
# desktops and the program look for it.
#   cmake -DBUILD_DIR=... -DPREFIX=... -P check_install.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
    RESULT_VARIABLE status OUTPUT_QUIET)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${status}")
endif()
foreach(path IN ITEMS
        bin/quillmoor
        bin/quillmoor-cli
        share/quillmoor/help.html
        share/quillmoor/hand.cur
        share/applications/quillmoor.desktop
        share/icons/hicolor/scalable/apps/quillmoor.svg
        share/man/man1/quillmoor.1.gz
        share/man/man1/quillmoor-cli.1.gz
        share/bash-completion/completions/quillmoor-cli)
    if(NOT EXISTS "${PREFIX}/${path}")
        message(FATAL_ERROR "not installed: ${path}")
    endif()
endforeach()
# The desktop entry names the installed program and icon.
file(STRINGS "${PREFIX}/share/applications/quillmoor.desktop" entry)
foreach(line IN ITEMS "Exec=quillmoor %F" "Icon=quillmoor" "Type=Application" "MimeType=text/html;application/xhtml+xml;")
    if(NOT line IN_LIST entry)
        message(FATAL_ERROR "quillmoor.desktop lacks ${line}")
    endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")
