# SPDX-License-Identifier: MIT
# Configures the project where pkg-config finds no SpiderMonkey and checks that the build falls
# back to QJSEngine with one clear message instead of failing.
#   cmake -DSOURCE_DIR=... -DSCRATCH=... -P check_engine_fallback.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${SCRATCH}")
execute_process(
    COMMAND "${CMAKE_COMMAND}" -E env PKG_CONFIG_LIBDIR=${SCRATCH}/no-pkgconfig PKG_CONFIG_PATH=
            "${CMAKE_COMMAND}" -S "${SOURCE_DIR}" -B "${SCRATCH}" -DQUILLMOOR_BUILD_TESTS=OFF
            -DQUILLMOOR_BUILD_BENCHMARKS=OFF
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "configuring without SpiderMonkey failed (${status}):\n${out}\n${err}")
endif()
string(FIND "${out}" "Script engine: QJSEngine, as no SpiderMonkey" at)
if(at EQUAL -1)
    message(FATAL_ERROR "no fallback message:\n${out}")
endif()
file(STRINGS "${SCRATCH}/CMakeCache.txt" engine REGEX "^QUILLMOOR_SCRIPT_ENGINE")
if(NOT engine STREQUAL "QUILLMOOR_SCRIPT_ENGINE:INTERNAL=QJSEngine")
    message(FATAL_ERROR "the build still names another engine: ${engine}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
