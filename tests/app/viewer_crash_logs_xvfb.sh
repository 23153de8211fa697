#!/usr/bin/env bash
# viewer_crash_logs_xvfb.sh VIEWER_DEMO WORKDIR DATADIR: the logs of a killed viewer
# outlive its restart. Under Xvfb, in a folder of its own, the real viewer (viewer-demo)
# loads 101FR00471520 and ends by itself: the next start keeps nothing and empties the
# channel logs. Then it loads the cell again and is killed (SIGKILL): the next start
# keeps that session's channel logs as NAME.previous.log beside crash.previous.log and
# says so in startup.log. The same again with the logs in the user's folder (a file
# stands in the way of the one beside the program). Exits 77 (skipped) without xvfb-run,
# and without the real data unless S101_DATA_REQUIRED is set.
set -euo pipefail

channels="catalog enc_parse portrayal render"

if [ "${1:-}" = "--inner" ]; then
  # Inside Xvfb: start with the cell, wait until it is loaded, copy the channel logs as they
  # are, then kill the viewer outright.
  dir="$2"; cell="$3"; logs="$4"
  "$dir/viewer-demo" "$cell" > "$dir/killed.out" 2>&1 &
  pid=$!
  for _ in $(seq 1 1200); do
    grep -q '^loaded: ' "$dir/killed.out" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q '^loaded: ' "$dir/killed.out"; then
    echo "the cell did not load: $(cat "$dir/killed.out")"; kill -9 "$pid" 2>/dev/null; exit 1
  fi
  mkdir -p "$dir/at-kill"
  for name in $channels; do cp "$logs/$name.log" "$dir/at-kill/"; done
  kill -9 "$pid"
  wait "$pid" 2>/dev/null || true
  exit 0
fi

demo="$1"; work="$2"; data="$3"
command -v xvfb-run > /dev/null || { echo "xvfb-run is not installed: skipped"; exit 77; }
cell="$data/datasets/s101/101FR00471520.000"
if [ ! -f "$cell" ] || [ ! -d "$data/S-101FC" ] || [ ! -d "$data/S-101PC" ]; then
  [ -n "${S101_DATA_REQUIRED:-}" ] && [ "$S101_DATA_REQUIRED" != 0 ] && { echo "FAIL: real IHO data required (S101_DATA_REQUIRED) but missing in $data"; exit 1; }
  echo "REAL DATA MISSING: $data has no IHO data: skipped"
  exit 77
fi
unset QT_QPA_PLATFORM
export XDG_RUNTIME_DIR XDG_DATA_HOME
XDG_RUNTIME_DIR="$(mktemp -d)"
trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
rm -rf "$work"
XDG_DATA_HOME="$work/data"

fail() { echo "FAIL: $*"; exit 1; }
xrun() { xvfb-run -a -s "-screen 0 1280x800x24" "$@"; }

# start DIR NAME [DATASET]: one run that ends by itself.
start() {
  local dir="$1" name="$2"; shift 2
  xrun "$dir/viewer-demo" --quit-after-ms 300 "$@" > "$dir/$name.out" 2>&1 || fail "the $name run in $dir did not end cleanly: $(cat "$dir/$name.out")"
}

# cycle DIR LOGS: a clean end and the start after it, a killed run and the start after it.
cycle() {
  local dir="$1" logs="$2"
  start "$dir" clean "$cell"
  grep -q '101FR00471520\.000' "$logs/enc_parse.log" || fail "enc_parse.log of the clean run lacks the cell"
  start "$dir" after-clean
  compgen -G "$logs/*.previous.log" > /dev/null && fail "a clean end left kept logs: $(ls "$logs")"
  grep -q '101FR00471520' "$logs/enc_parse.log" && fail "enc_parse.log still holds the lines of a session that ended cleanly"
  grep -qE '^  (Previous log|Channel logs) ' "$logs/startup.log" && fail "startup.log speaks of kept logs after a clean end"

  xrun "$0" --inner "$dir" "$cell" "$logs" || fail "the killed run in $dir"
  start "$dir" after-kill
  grep -q "^  Previous log   : $logs/crash.previous.log (kept: the previous session did not end cleanly)$" "$logs/startup.log" \
    || fail "startup.log does not name the kept crash log: $(cat "$logs/startup.log")"
  grep -qx '  Channel logs   : kept as catalog.previous.log, enc_parse.previous.log, portrayal.previous.log, render.previous.log' "$logs/startup.log" \
    || fail "startup.log does not name the kept channel logs: $(cat "$logs/startup.log")"
  # Each kept log holds what its channel held at the kill (the viewer may have written on since).
  for name in $channels; do
    cmp -s -n "$(stat -c %s "$dir/at-kill/$name.log")" "$dir/at-kill/$name.log" "$logs/$name.previous.log" \
      || fail "$name.previous.log is not the killed session's $name.log"
  done
  cmp -s "$dir/at-kill/enc_parse.log" "$logs/enc_parse.previous.log" || fail "enc_parse.previous.log differs from the killed session's enc_parse.log"
  grep -q '101FR00471520\.000' "$logs/enc_parse.previous.log" || fail "enc_parse.previous.log lacks the cell"
  grep -q '101FR00471520' "$logs/enc_parse.log" && fail "the new enc_parse.log holds the killed session's lines"
  for name in $channels; do
    echo "$dir: $name.log at the kill $(stat -c %s "$dir/at-kill/$name.log") bytes, $name.previous.log $(stat -c %s "$logs/$name.previous.log") bytes, new $name.log $(stat -c %s "$logs/$name.log") bytes"
  done
}

# app DIR: a folder with the viewer, the catalogues and proj.db.
app() {
  local dir="$1"
  mkdir -p "$dir"
  cp "$demo" "$dir/"
  ln -s "$data/S-101FC" "$dir/S-101FC"
  ln -s "$data/S-101PC" "$dir/S-101PC"
  [ -f "$(dirname "$demo")/proj.db" ] && ln -s "$(readlink -f "$(dirname "$demo")/proj.db")" "$dir/proj.db"
  return 0
}

app "$work/beside"
cycle "$work/beside" "$work/beside/logs"

# The logs in the user's folder: a file named "logs" beside the program.
app "$work/user"
touch "$work/user/logs"
cycle "$work/user" "$XDG_DATA_HOME/vesk-s101-viewer/logs"
echo "a killed viewer's channel logs were kept at the next start, beside the program and in the user's folder"
