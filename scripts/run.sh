#!/usr/bin/env bash
# Installs what is needed, builds, and runs the program on a dataset.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
dataset="${1:-$root/../shared/data/datasets/s101/101FR00471530.000}"
exec "$root/build/bin/s101-inspect" "$dataset"
