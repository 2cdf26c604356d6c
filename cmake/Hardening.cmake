# SPDX-License-Identifier: MIT
# The hardening a Debian package is built with (checked functions, a stack protector, a read-only
# relocation table bound at start), taken from dpkg-buildflags so the programs carry what the
# distribution's own packages carry. Included from src/, so it covers the libraries and the programs
# (the tests run the same library code) but not the test code. The build type keeps its own -O and -g.
option(QUILLMOOR_HARDENING "Build with the distribution's hardening flags (dpkg-buildflags)" ON)
if(NOT QUILLMOOR_HARDENING OR QUILLMOOR_SANITIZE OR QUILLMOOR_FUZZ)
    # The sanitizers check every access themselves, and checked functions hide accesses from them.
    return()
endif()

find_program(DPKG_BUILDFLAGS_EXECUTABLE dpkg-buildflags)
if(DPKG_BUILDFLAGS_EXECUTABLE)
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
        execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${DPKG_BUILDFLAGS_EXECUTABLE} --get ${kind}
            OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed: ${status}")
        endif()
        separate_arguments(flags UNIX_COMMAND "${flags}")
        set(quillmoor_hardening_${kind} ${flags})
    endforeach()
    # Optimisation and debug information are the build type's; a prefix map of the folder cmake ran in
    # would name the wrong folder.
    list(FILTER quillmoor_hardening_CXXFLAGS EXCLUDE REGEX "^-(O.*|g.*|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
else()
    # The same set where dpkg is not at hand.
    set(quillmoor_hardening_CPPFLAGS -D_FORTIFY_SOURCE=2)
    set(quillmoor_hardening_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
    set(quillmoor_hardening_LDFLAGS -Wl,-z,relro -Wl,-z,now)
endif()

# Checked functions need an optimising build: without -O the C library warns, and warnings are errors.
add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${quillmoor_hardening_CPPFLAGS}>" ${quillmoor_hardening_CXXFLAGS})
add_link_options(${quillmoor_hardening_LDFLAGS})
string(JOIN " " shown ${quillmoor_hardening_CPPFLAGS} ${quillmoor_hardening_CXXFLAGS} ${quillmoor_hardening_LDFLAGS})
message(STATUS "Hardening: ${shown}")
