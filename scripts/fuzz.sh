#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time (FUZZ_SECONDS,
# default 60), each seeded with its own inputs: the S-101 readers with the real datasets and
# their prefixes, the portrayal of whole datasets with the small real cells and the broken cells
# of the tests, the other portrayal targets with the catalogue's files and tests/fuzz/seeds.
# FUZZ_TARGETS (names, space-separated) limits the run to those targets.
# The build goes to build-fuzz/ or $VESK_FUZZ_BUILD_DIR.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${FUZZ_SECONDS:-60}"
"$root/scripts/deps.sh"
build="${VESK_FUZZ_BUILD_DIR:-$root/build-fuzz}"
CC=clang CXX=clang++ VESK_BUILD_DIR="$build" "$root/scripts/build.sh" -DVESK_CORE_ONLY=ON -DVESK_FUZZ=ON
data="${S101_DATA_DIR:-$root/../shared/data}"
pc="$data/S-101PC/PortrayalCatalog"
fc="$data/S-101FC/S-101/CATALOGUES/101_Feature_Catalogue_2.0.0.xml"
seeds="$root/tests/fuzz/seeds"

# Each real dataset and a few of its prefixes.
seed_datasets() {
  local corpus="$1" f b size n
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
}

# Whole cells for the portrayal of a dataset, below its max_len: the small real cells, excerpts
# of the large ones and the broken cells of the tests.
seed_portrayed_datasets() {
  local corpus="$1" max="$2"
  "$build/bin/broken-cells" "$corpus" "$data"/datasets/s101/*.000 > /dev/null
  cp "$data"/datasets/s164/*.000 "$corpus/" 2>/dev/null || true
  find "$corpus" -type f -size +"${max}"c -delete
}

# One seed per blank-line separated block of the instruction seeds: one feature's list each.
seed_instructions() {
  awk -v dir="$1" 'BEGIN { RS = "" } { f = sprintf( "%s/list%02d", dir, NR ); print > f; close( f ) }' \
    "$seeds/instructions.txt"
}

# A file behind the byte that selects its reader; files longer than the target's max_len go in as prefixes.
seed_with_selector() {
  local corpus="$1" selector="$2" file="$3" name="$4" n byte
  printf -v byte '\\x%02x' "$selector"
  if [ "$(stat -c %s "$file")" -le 65000 ]; then
    { printf "$byte"; cat "$file"; } > "$corpus/$name"
  else
    for n in 2000 16000 65000; do
      { printf "$byte"; head -c "$n" "$file"; } > "$corpus/$name.$n"
    done
  fi
}

# Small files in one pass (a process per file costs more than the fuzzing on a loaded machine):
# each behind a selector byte that runs from first through first + count - 1, one file after the other.
seed_small_files() {
  local corpus="$1" first="$2" count="$3" prefix="$4"
  shift 4
  [ -f "$1" ] || return 0
  awk -v dir="$corpus" -v first="$first" -v count="$count" -v prefix="$prefix" '
    FNR == 1 { if ( out ) close( out ); n = split( FILENAME, part, "/" ); out = dir "/" prefix part[n]
               printf "%c", first + ( k++ % count ) > out }
    { print > out }' "$@"
}

# The first byte selects the reader (see fuzz_catalogue_xml.cpp).
seed_catalogue_xml() {
  local corpus="$1"
  [ -f "$fc" ] && seed_with_selector "$corpus" 0 "$fc" fc
  [ -f "$pc/portrayal_catalogue.xml" ] && seed_with_selector "$corpus" 1 "$pc/portrayal_catalogue.xml" pc
  if [ -f "$pc/ColorProfiles/colorProfile.xml" ]; then
    seed_with_selector "$corpus" 2 "$pc/ColorProfiles/colorProfile.xml" colors-day
    seed_with_selector "$corpus" 7 "$pc/ColorProfiles/colorProfile.xml" colors-dusk
    seed_with_selector "$corpus" 12 "$pc/ColorProfiles/colorProfile.xml" colors-night
  fi
  seed_small_files "$corpus" 3 1 line- "$pc"/LineStyles/*.xml
  seed_small_files "$corpus" 4 1 fill- "$pc"/AreaFills/*.xml
}

# Every catalogue symbol, behind the byte that picks the rewrite, cycling through the 16 kinds
# (16 to 31: the target reads the low four bits).
seed_svg_colorizer() {
  seed_small_files "$1" 16 16 "" "$pc"/Symbols/*.svg
}

# The dataset targets judge the dangers of edition-1 data by the catalogue's bindings.
[ -f "$fc" ] && export VESK_FUZZ_FC="$fc"

status=0
for fuzzer in "$build"/bin/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name="$(basename "$fuzzer")"
  if [ -n "${FUZZ_TARGETS:-}" ] && [[ " $FUZZ_TARGETS " != *" $name "* ]]; then
    continue
  fi
  corpus="$build/corpus/$name"
  rm -rf "$corpus"; mkdir -p "$corpus"
  options=()
  case "$name" in
    fuzz_s101_*) seed_datasets "$corpus"; options+=( -max_len=400000 ) ;;
    fuzz_portrayal_dataset) seed_portrayed_datasets "$corpus" 131072; options+=( -max_len=131072 ) ;;
    fuzz_instructions) seed_instructions "$corpus"; options+=( -max_len=4096 ) ;;
    fuzz_catalogue_xml) seed_catalogue_xml "$corpus"; options+=( -max_len=65536 ) ;;
    fuzz_svg_colorizer) seed_svg_colorizer "$corpus"; options+=( -max_len=16384 ) ;;
  esac
  dict="$root/tests/fuzz/$name.dict"
  [ -f "$dict" ] && options+=( -dict="$dict" )
  echo "fuzzing $name for ${seconds}s"
  if ! "$fuzzer" -max_total_time="$seconds" "${options[@]}" -rss_limit_mb=4096 \
        -timeout=20 -print_final_stats=1 -artifact_prefix="$build/$name-" "$corpus" \
        > "$build/$name.log" 2>&1; then
    echo "FUZZER FAILED: $name"; tail -60 "$build/$name.log"; status=1
  else
    grep -E 'stat::number_of_executed_units|Done' "$build/$name.log" | tail -2 || true
  fi
done
exit $status
