# SPDX-License-Identifier: MIT
# Man pages (compressed as Debian wants them) and shell completion, installed with the programs.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
set(quillmoor_man_pages)
foreach(page quillmoor.1 quillmoor-cli.1)
    set(compressed ${CMAKE_BINARY_DIR}/man/${page}.gz)
    add_custom_command(OUTPUT ${compressed}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
        COMMAND ${GZIP_EXECUTABLE} -9 -n -c ${PROJECT_SOURCE_DIR}/docs/man/${page} > ${compressed}
        DEPENDS ${PROJECT_SOURCE_DIR}/docs/man/${page}
        COMMENT "Compressing the man page ${page}")
    list(APPEND quillmoor_man_pages ${compressed})
endforeach()
add_custom_target(quillmoor_man_pages ALL DEPENDS ${quillmoor_man_pages})
install(FILES ${quillmoor_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/resources/completion/quillmoor-cli.bash
    DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME quillmoor-cli)
