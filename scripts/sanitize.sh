#!/usr/bin/env bash
# Builds the core libraries and their tests with ASan and UBSan and runs those
# tests; then the application's sanitizer tests (whole starts and shut-downs of
# the viewer) in a second build that makes only what they need.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
VESK_BUILD_DIR="$root/build-sanitize" "$root/scripts/build.sh" -DVESK_CORE_ONLY=ON -DVESK_SANITIZE=ON
cd "$root/build-sanitize"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure --parallel "$(nproc)" --timeout 900 --label-exclude no-sanitize

VESK_BUILD_DIR="$root/build-sanitize-app" VESK_BUILD_TARGETS=app-sanitize-tests "$root/scripts/build.sh" -DVESK_SANITIZE=ON
cd "$root/build-sanitize-app"
# Full stacks, so that the suppressions can name the libraries' own one-time allocations.
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:fast_unwind_on_malloc=0 \
LSAN_OPTIONS="suppressions=$root/tests/app/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure --timeout 900 --label-regex app-sanitize
