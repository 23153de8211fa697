#!/usr/bin/env bash
# viewer_smoke_xvfb.sh VIEWER CLOSER WORKDIR DATADIR: starts the real viewer
# under Xvfb in a folder of its own, waits for "[STARTUP COMPLETE]" in its
# start-up log, closes its window as a window manager does and checks that it
# ended with status 0 and left clean logs. Then the same in an empty folder
# (no catalogues, no proj.db). Exits 77 (skipped) without xvfb-run, and after
# the empty start alone without the real data (a failure where
# S101_DATA_REQUIRED is set).
set -euo pipefail

if [ "${1:-}" = "--inner" ]; then
  # Inside Xvfb: start, wait for the end of start-up, close, wait for the exit.
  dir="$2"; closer="$3"
  "$dir/vesk-s101-viewer" > "$dir/stdout.txt" 2> "$dir/stderr.txt" &
  pid=$!
  for _ in $(seq 1 600); do
    grep -q '^\[STARTUP COMPLETE\]' "$dir/logs/startup.log" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  grep -q '^\[STARTUP COMPLETE\]' "$dir/logs/startup.log" || { echo "no [STARTUP COMPLETE] in $dir/logs/startup.log"; kill "$pid" 2>/dev/null; exit 1; }
  # The window may be mapped a moment after the log line.
  for _ in $(seq 1 100); do
    "$closer" "Vesk S-101 Viewer" > /dev/null && break
    sleep 0.1
  done
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "the viewer did not close"; kill -9 "$pid"; exit 1
  fi
  wait "$pid"
  exit $?
fi

viewer="$1"; closer="$2"; work="$3"; data="$4"
command -v xvfb-run > /dev/null || { echo "xvfb-run is not installed: skipped"; exit 77; }
unset QT_QPA_PLATFORM
export XDG_RUNTIME_DIR
XDG_RUNTIME_DIR="$(mktemp -d)"
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT

fail() { echo "FAIL: $*"; exit 1; }

# check DIR WITH_DATA: the logs of one start.
check() {
  local dir="$1" with_data="$2"
  tail -n 1 "$dir/logs/startup.log" | grep -qx '================================================================================' || fail "startup.log does not end with its rule"
  grep -q '^\[STARTUP COMPLETE\]' "$dir/logs/startup.log" || fail "startup.log is incomplete"
  [ "$(grep -c '^\[initMainWin\] ' "$dir/logs/crash.log")" -eq 9 ] || fail "crash.log lacks the nine step lines"
  grep -q '^\[startup\] main window shown' "$dir/logs/crash.log" || fail "crash.log lacks the last breadcrumb"
  tail -n 1 "$dir/logs/crash.log" | grep -q '^\[shutdown\] Session end: .* (exit code 0)$' || fail "crash.log does not end with the clean-end line"
  grep -q 'â€”' "$dir/logs/crash.log" && fail "crash.log has a mangled dash"
  grep -qE 'Unhandled SEH exception|std::terminate\(\)|Pure virtual function call' "$dir/logs/crash.log" && fail "crash.log holds a crash report"
  if [ "$with_data" = yes ]; then
    grep -q 'proj.db status : EXISTS' "$dir/logs/startup.log" || fail "proj.db not reported"
    grep -q 'Color Profile: Valid' "$dir/logs/catalog.log" || fail "portrayal catalogue not loaded"
  else
    grep -q 'proj.db status : MISSING' "$dir/logs/startup.log" || fail "missing proj.db not reported"
    grep -q '^\[initMainWin\] Feature Catalogue FAILED' "$dir/logs/crash.log" || fail "the failed catalogue step is not named"
    [ "$(grep -c 'Status.*: FAILED' "$dir/logs/catalog.log")" -eq 2 ] || fail "catalog.log does not report both catalogues failed"
  fi
  return 0
}

run() {
  local dir="$1"
  xvfb-run -a -s "-screen 0 1280x800x24" "$0" --inner "$dir" "$closer" || fail "the viewer in $dir did not start and close cleanly (status $?): $(cat "$dir/stderr.txt" 2>/dev/null)"
}

full="$work/with-data"; empty="$work/empty"
rm -rf "$full" "$empty"
mkdir -p "$empty"
cp "$viewer" "$empty/"
run "$empty"; check "$empty" no

if [ ! -d "$data/S-101FC" ] || [ ! -d "$data/S-101PC" ]; then
  [ -n "${S101_DATA_REQUIRED:-}" ] && [ "$S101_DATA_REQUIRED" != 0 ] && fail "real IHO data required (S101_DATA_REQUIRED) but missing in $data"
  echo "REAL DATA MISSING: $data has no IHO data; the start with data is skipped"
  exit 77
fi
mkdir -p "$full"
cp "$viewer" "$full/"
ln -s "$data/S-101FC" "$full/S-101FC"
ln -s "$data/S-101PC" "$full/S-101PC"
[ -f "$(dirname "$viewer")/proj.db" ] && ln -s "$(readlink -f "$(dirname "$viewer")/proj.db")" "$full/proj.db"
run "$full"; check "$full" yes
echo "viewer started and closed under Xvfb, with and without data beside it"
