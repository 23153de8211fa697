#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need.
# Skipped where VESK_DEPS_CHECKED is set: a caller that ran it already (CI) says so.
set -euo pipefail
[ -n "${VESK_DEPS_CHECKED:-}" ] && exit 0
packages=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev libqt5svg5-dev qttools5-dev-tools
  libqgis-dev proj-data
  liblua5.1-0-dev
  clang libclang-rt-14-dev
  xvfb xauth libx11-dev
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q "${missing[@]}"
fi
