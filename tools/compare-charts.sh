#!/usr/bin/env bash
# compare-charts.sh [--reference DIR] [--out DIR] [REFERENCE_DIR]
# Renders every S-101 cell (datasets/s101) and S-164 file (datasets/s164) under $S101_DATA_DIR
# (default: ../shared/data beside the project) with s101-layers at 1600x1000: the full extent,
# then 1:50,000 and 1:20,000 centred on the middle of the file's coverage. The images go into
# --out (default: a fresh folder under the build folder). Against REFERENCE_DIR it prints one
# "image: NAME differing_pixels=N" line per image (ImageMagick "compare -metric AE"; "missing"
# when the reference has no such image, "error" when the two cannot be compared), then
# "images", "images_differing" and "pixels_differing". With --reference DIR the images are
# written into DIR as the new reference set and nothing is compared.
# The build is $VESK_BUILD_DIR, else build/ in the project. Exit status 1 when an image differs.
set -euo pipefail
shopt -s nullglob
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VESK_BUILD_DIR:-$root/build}"
data="${S101_DATA_DIR:-$root/../shared/data}"
layers="$build/bin/s101-layers"
out=""
reference=""
make_reference=0
while [ $# -gt 0 ]; do
  case "$1" in
    --reference) out="$2"; make_reference=1; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    -*) echo "usage: compare-charts.sh [--reference DIR] [--out DIR] [REFERENCE_DIR]" >&2; exit 2 ;;
    *) reference="$1"; shift ;;
  esac
done
if [ ! -x "$layers" ]; then echo "error: $layers not built" >&2; exit 2; fi
if [ "$make_reference" = 0 ] && [ -z "$reference" ]; then echo "error: no reference folder" >&2; exit 2; fi
[ -n "$out" ] || out="$(mktemp -d "$build/compare-charts.XXXXXX")"
mkdir -p "$out"

for file in "$data"/datasets/s101/*.000 "$data"/datasets/s164/*.000; do
  name="$(basename "$file" .000)"
  # The full extent first; its coverage gives the fixed centre of the zoomed images.
  area="$(S101_DATA_DIR="$data" "$layers" --size 1600x1000 --png "$out/$name-full.png" "$file" 2>/dev/null \
          | sed -n 's/^coverage.area: //p')"
  center="$(echo "$area" | awk -F'[ ,:]+' 'NF >= 4 { printf "%.6f,%.6f", ($1 + $3) / 2, ($2 + $4) / 2 }')"
  for scale in 50000 20000; do
    if [ -n "$center" ]; then
      S101_DATA_DIR="$data" "$layers" --size 1600x1000 --scale "$scale" --center "$center" --png "$out/$name-$scale.png" "$file" > /dev/null 2>&1 || true
    else
      S101_DATA_DIR="$data" "$layers" --size 1600x1000 --scale "$scale" --png "$out/$name-$scale.png" "$file" > /dev/null 2>&1 || true
    fi
  done
done

if [ "$make_reference" = 1 ]; then
  echo "reference: $out"
  echo "images: $(ls "$out"/*.png | wc -l)"
  exit 0
fi

images=0
differing=0
pixels=0
for image in "$out"/*.png; do
  name="$(basename "$image")"
  images=$((images + 1))
  if [ ! -f "$reference/$name" ]; then
    echo "image: $name missing"
    differing=$((differing + 1))
    continue
  fi
  count="$(compare -metric AE "$image" "$reference/$name" null: 2>&1 || true)"
  if ! [[ "$count" =~ ^[0-9]+$ ]]; then
    echo "image: $name error"
    differing=$((differing + 1))
    continue
  fi
  echo "image: $name differing_pixels=$count"
  if [ "$count" -gt 0 ]; then
    differing=$((differing + 1))
    pixels=$((pixels + count))
  fi
done
echo "images: $images"
echo "images_differing: $differing"
echo "pixels_differing: $pixels"
echo "output: $out"
[ "$differing" = 0 ]
