#!/usr/bin/env bash
# Builds the libraries (core, portrayal, renderer) and their tests with ASan and UBSan and runs
# those tests. Memory that QGIS's platform libraries keep until exit is listed in lsan.supp.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
VESK_BUILD_DIR="$root/build-sanitize" "$root/scripts/build.sh" -DVESK_CORE_ONLY=OFF -DVESK_SANITIZE=ON
cd "$root/build-sanitize"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --output-on-failure --parallel "$(nproc)" --timeout 900 --label-exclude no-sanitize
