#!/usr/bin/env bash
# Installs what is needed, builds, and starts the viewer on the datasets given
# (default: a real S-101 cell from ../shared/data). Without a display it runs
# under Xvfb, takes a screenshot once the window has settled and prints where
# the PNG went ($VESK_SHOT, default build/viewer.png).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/deps.sh"
"$root/scripts/build.sh"
if [ $# -eq 0 ]; then
  set -- "$root/../shared/data/datasets/s101/101FR00471530.000"
fi
demo="$root/build/bin/viewer-demo"
if [ -n "${DISPLAY:-}" ]; then
  exec "$demo" "$@"
fi
shot="${VESK_SHOT:-$root/build/viewer.png}"
xvfb-run -a -s "-screen 0 1600x1000x24" "$demo" --shot "$shot" "$@"
echo "screenshot: $shot"
