#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (FUZZ_SECONDS, default 60), seeded with the real datasets and their prefixes.
# The build goes to build-fuzz/ or $VESK_FUZZ_BUILD_DIR.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${FUZZ_SECONDS:-60}"
"$root/scripts/deps.sh"
build="${VESK_FUZZ_BUILD_DIR:-$root/build-fuzz}"
CC=clang CXX=clang++ VESK_BUILD_DIR="$build" "$root/scripts/build.sh" -DVESK_CORE_ONLY=ON -DVESK_FUZZ=ON
data="${S101_DATA_DIR:-$root/../shared/data}"
status=0
for fuzzer in "$build"/bin/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name="$(basename "$fuzzer")"
  corpus="$build/corpus/$name"
  rm -rf "$corpus"; mkdir -p "$corpus"
  # Seeds: each real file and a few of its prefixes.
  for f in "$data"/datasets/s101/*.000 "$data"/datasets/s164/*.000 "$data"/datasets/s57/*.000; do
    [ -f "$f" ] || continue
    b="$(basename "$f")"
    size=$(stat -c %s "$f")
    head -c 65536 "$f" > "$corpus/$b.64k"
    for n in 24 200 1000 5000; do
      [ "$n" -lt "$size" ] && head -c "$n" "$f" > "$corpus/$b.$n"
    done
    [ "$size" -le 400000 ] && cp "$f" "$corpus/$b"
  done
  echo "fuzzing $name for ${seconds}s"
  if ! "$fuzzer" -max_total_time="$seconds" -max_len=400000 -rss_limit_mb=4096 \
        -timeout=20 -print_final_stats=1 -artifact_prefix="$build/" "$corpus" \
        > "$build/$name.log" 2>&1; then
    echo "FUZZER FAILED: $name"; tail -60 "$build/$name.log"; status=1
  else
    grep -E 'stat::number_of_executed_units|Done' "$build/$name.log" | tail -2 || true
  fi
done
exit $status
