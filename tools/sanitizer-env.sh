# Sourced by tools/fuzz.sh and tools/sanitize.sh: how the sanitizers report.
# Every report ends the process with a failure; leaks are looked for at exit.
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:check_initialization_order=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export LSAN_OPTIONS="suppressions=$here/lsan.supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# Symbolized stacks in reports.
command -v llvm-symbolizer-14 > /dev/null && export ASAN_SYMBOLIZER_PATH="$(command -v llvm-symbolizer-14)"
unset here
