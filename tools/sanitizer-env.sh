# SPDX-License-Identifier: MIT
# Sourced by tools/fuzz.sh and tools/sanitize.sh: how the sanitizers report. Every report
# ends the process with a failure; leaks are looked for at exit. Nothing is suppressed:
# QJSEngine's JIT and collector, Qt and ICU run clean under these settings.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:check_initialization_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
# Symbolized stacks in reports.
if command -v llvm-symbolizer-14 > /dev/null; then
    ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer-14)"
    export ASAN_SYMBOLIZER_PATH
fi
