# SPDX-License-Identifier: MIT
# A Debian package of the two programs and everything they look for (cpack -G DEB, or the
# package target): /usr/bin, the manual, cursor, desktop entry, icon, man pages, completion.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmoor)
set(CPACK_PACKAGE_VENDOR "Quillmoor")
set(CPACK_PACKAGE_CONTACT "Quillmoor developers <developers@quillmoor.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "turn HTML pages into password-protected pages")
set(CPACK_PACKAGE_DESCRIPTION
    "Quillmoor turns ordinary HTML pages into password-protected pages that\n"
    "decrypt themselves in the reader's browser. It has a desktop window for one\n"
    "page or a few dropped pages, and a command line for whole sites.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX ${QUILLMOOR_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${QUILLMOOR_SITE}")
# The libraries the programs link, as dpkg-shlibdeps finds them, and the Qt plugins they load at run
# time, which no linker sees: without the SVG ones every icon of the window is blank. The platform
# plugins come with libqt6gui6. xdg-mime names the web browser that Help and Test open.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)

# The licence and the changes, where Debian keeps them for every package.
set(doc_folder ${CMAKE_BINARY_DIR}/package-doc)
configure_file(${PROJECT_SOURCE_DIR}/cmake/copyright.in ${doc_folder}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/changelog.Debian.in ${doc_folder}/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${doc_folder}/changelog.Debian.gz
    COMMAND ${GZIP_EXECUTABLE} -9 -n -f -k ${doc_folder}/changelog.Debian
    DEPENDS ${doc_folder}/changelog.Debian)
add_custom_target(quillmoor_package_doc ALL DEPENDS ${doc_folder}/changelog.Debian.gz)
install(FILES ${doc_folder}/copyright ${doc_folder}/changelog.Debian.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillmoor)

include(CPack)
