#!/usr/bin/env bash
# Builds the libraries, the viewer and their tests with ASan and UBSan (no fuzzers, tools or
# benchmarks: viewer-demo alone, which the start-up test runs) and runs the tests of the libraries
# (core, portrayal, renderer), then the application's sanitizer tests (whole starts and
# shut-downs of the viewer). Memory that the platform libraries keep until exit is listed in
# scripts/lsan.supp and tests/app/lsan.supp.
# The build is a Debug build, unoptimised: the build type that no other build of CI compiles, where
# Qt's headers take other paths (and assertions hold), at no build of its own. Line tables are all
# that the sanitizers' stacks read.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
VESK_BUILD_TYPE=Debug VESK_BUILD_DIR="$root/build-sanitize" "$root/scripts/build.sh" -DVESK_CORE_ONLY=OFF -DVESK_SANITIZE=ON -DVESK_PROGRAMS=OFF \
  -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1"
cd "$root/build-sanitize"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure --parallel "$(nproc)" --timeout 900 --label-exclude "no-sanitize|app"

# Full stacks, so that the suppressions can name the libraries' own one-time allocations.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0 \
LSAN_OPTIONS="suppressions=$root/tests/app/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure --parallel "$(nproc)" --timeout 900 --label-regex app-sanitize
