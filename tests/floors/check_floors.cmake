# SPDX-License-Identifier: MIT
# The floors are kept by the compiler: a file compiled as a floor's library compiles it (same
# command as in compile_commands.json, the source swapped for a probe) cannot include a header of
# a higher floor or of its neighbour ("No such file"), and still includes its own and those below.
#   cmake -DBUILD_DIR=<build> -DSOURCE_DIR=<source> -DSCRATCH=<folder> -P check_floors.cmake

# room | header | expected: "denied" (must fail with "No such file", or Clang's "file not found") or "allowed" (must compile)
# The basement (src/base) is header-only and compiled only inside the rooms above it: tools/house.py keeps
# it from including them.
set(cases
    "fileio|base/Result.h|allowed"
    "cipher|base/Workers.h|allowed"
    "protect|base/Result.h|allowed"
    "fileio|fileio/Names.h|allowed"
    "fileio|cipher/Scripts.h|denied"
    "fileio|protect/Site.h|denied"
    "cipher|cipher/Scripts.h|allowed"
    "cipher|fileio/Names.h|denied"
    "cipher|protect/Site.h|denied"
    "protect|fileio/Names.h|allowed"
    "protect|cipher/Scripts.h|allowed"
    "protect|app/frmSE.h|denied"
    "protect|cli/Options.h|denied"
    "protect|<QJSEngine>|denied"
    "app|protect/Site.h|allowed"
    "app|cli/Options.h|denied"
    "cli|protect/Site.h|allowed"
    "cli|app/frmSE.h|denied")

file(READ ${BUILD_DIR}/compile_commands.json commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")
file(REMOVE_RECURSE ${SCRATCH})
file(MAKE_DIRECTORY ${SCRATCH})

# The compile command of the first source of src/<room>/, split into words.
function(room_command room out_command out_directory)
    foreach(i RANGE ${last})
        string(JSON file GET "${commands}" ${i} file)
        if(file MATCHES "^${SOURCE_DIR}/src/${room}/[^/]+\\.cpp$")
            string(JSON command GET "${commands}" ${i} command)
            string(JSON directory GET "${commands}" ${i} directory)
            separate_arguments(words UNIX_COMMAND "${command}")
            set(${out_command} "${words}" PARENT_SCOPE)
            set(${out_directory} "${directory}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "no compile command for src/${room} in ${BUILD_DIR}/compile_commands.json")
endfunction()

set(faults 0)
set(n 0)
foreach(case IN LISTS cases)
    string(REPLACE "|" ";" fields "${case}")
    list(GET fields 0 room)
    list(GET fields 1 header)
    list(GET fields 2 expected)
    if(header MATCHES "^<(.*)>$")
        set(line "#include ${header}")
        set(missing "${CMAKE_MATCH_1}")
    else()
        if(NOT EXISTS ${SOURCE_DIR}/src/${header})
            message(FATAL_ERROR "src/${header} is gone: give the floor test another header of that floor")
        endif()
        set(line "#include \"${header}\"")
        set(missing "${header}")
    endif()
    math(EXPR n "${n} + 1")
    set(probe ${SCRATCH}/${room}_${n}.cpp)
    file(WRITE ${probe} "${line}\n")

    room_command(${room} words directory)
    # Keep the flags; drop the output, the source and the dependency file, check the syntax only.
    set(command)
    set(skip FALSE)
    foreach(word IN LISTS words)
        if(skip)
            set(skip FALSE)
        elseif(word MATCHES "^-(o|c|MF|MT|MQ)$")
            set(skip TRUE)
        elseif(NOT word MATCHES "^-(MD|MMD)$")
            list(APPEND command "${word}")
        endif()
    endforeach()
    execute_process(COMMAND ${command} -fsyntax-only ${probe}
        WORKING_DIRECTORY ${directory} RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)

    if(expected STREQUAL "allowed")
        if(result EQUAL 0)
            message(STATUS "ok: src/${room} includes ${header}")
        else()
            message(SEND_ERROR "src/${room} cannot include ${header}, which its floor may use:\n${output}")
            math(EXPR faults "${faults} + 1")
        endif()
    else()
        # GCC says "<header>: No such file or directory", Clang "'<header>' file not found".
        string(FIND "${output}" "${missing}: No such file" found)
        if(found LESS 0)
            string(FIND "${output}" "'${missing}' file not found" found)
        endif()
        if(NOT result EQUAL 0 AND found GREATER_EQUAL 0)
            string(REGEX MATCH "[^\n]*(No such file|file not found)[^\n]*" error "${output}")
            message(STATUS "ok: src/${room} cannot include ${header}: ${error}")
        else()
            message(SEND_ERROR "src/${room} was not stopped from including ${header} (exit ${result}):\n${output}")
            math(EXPR faults "${faults} + 1")
        endif()
    endif()
endforeach()
if(faults)
    message(FATAL_ERROR "${faults} floor cases failed")
endif()
