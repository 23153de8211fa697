#!/usr/bin/env bash
# compare-dumps.sh BEFORE_BIN AFTER_BIN: portray-inspect --dump of every S-101 cell
# (datasets/s101) and S-164 file (datasets/s164) under $S101_DATA_DIR (default: ../shared/data
# beside the project) with the portray-inspect of each bin folder; the timing lines left out.
# Prints "file: NAME same|differs|error" per file (error: a dump came out empty), then "files" and "files_differing". Exit status 1
# when a dump differs: a change meant to be faster only must leave every rule result as it was.
set -euo pipefail
shopt -s nullglob
root="$(cd "$(dirname "$0")/../.." && pwd)"
data="${S101_DATA_DIR:-$root/../shared/data}"
if [ $# -ne 2 ]; then echo "usage: compare-dumps.sh BEFORE_BIN AFTER_BIN" >&2; exit 2; fi
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
dump() { S101_DATA_DIR="$data" "$1/portray-inspect" --dump "$2" 2>/dev/null | grep -Ev '^(seconds|features_per_s|[a-z_.]*_ms):' || true; }
files=0
differing=0
for file in "$data"/datasets/s101/*.000 "$data"/datasets/s164/*.000; do
  name="$(basename "$file")"
  dump "$1" "$file" > "$work/before"
  dump "$2" "$file" > "$work/after"
  files=$((files + 1))
  if [ ! -s "$work/before" ] || [ ! -s "$work/after" ]; then
    echo "file: $name error"
    differing=$((differing + 1))
  elif cmp -s "$work/before" "$work/after"; then
    echo "file: $name same"
  else
    echo "file: $name differs"
    differing=$((differing + 1))
  fi
done
echo "files: $files"
echo "files_differing: $differing"
[ "$differing" = 0 ]
