#!/usr/bin/env bash
# Shared by run.sh and test.sh: install what is missing, then configure and build into build/.
set -euo pipefail

CV_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev qtbase5-private-dev libqt5xml5 libqt5network5 libqt5test5
  libquazip1-qt5-dev libgcrypt20-dev zlib1g-dev
  libcpp-httplib-dev libssl-dev clang-format
  xvfb xauth zip unzip curl
  fonts-dejavu-core
)

cv_install_packages() {
  local missing=()
  for p in "${CV_PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    if [ "$(id -u)" -ne 0 ]; then
      echo "Missing packages and not root: run as root, or install them: ${missing[*]}" >&2
      exit 1
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

cv_build() {
  local top="$1"; shift
  local build="${CV_BUILD_DIR:-$top/build}"
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${CV_BUILD_TYPE:-RelWithDebInfo}" "$@" >/dev/null
  # Sources are globbed: a header that arrived since the last build must still get
  # its moc run, so let Qt's code generator check every target again (it only
  # regenerates what changed).
  find "$build" -path '*_autogen/timestamp' -delete 2>/dev/null || true
  # CV_BUILD_TARGETS names what to build (everything when empty).
  local targets=()
  [ -n "${CV_BUILD_TARGETS:-}" ] && read -r -a targets <<< "$CV_BUILD_TARGETS"
  cmake --build "$build" -j "$(nproc)" ${targets[@]:+--target "${targets[@]}"}
}
