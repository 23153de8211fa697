#!/usr/bin/env bash
# Configures and builds into build/ (or $VESK_BUILD_DIR) with extra CMake arguments;
# builds only $VESK_BUILD_TARGETS when that is set.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VESK_BUILD_DIR:-$root/build}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${VESK_BUILD_TYPE:-RelWithDebInfo}" "$@"
cmake --build "$build" --parallel "$(nproc)" ${VESK_BUILD_TARGETS:+--target $VESK_BUILD_TARGETS}
