#!/usr/bin/env bash
# Installs what is missing, builds into build/, and opens the program.
set -euo pipefail
top="$(cd "$(dirname "$0")" && pwd)"
source "$top/scripts/setup.sh"
cv_install_packages
cv_build "$top"
build="${CV_BUILD_DIR:-$top/build}"

run_gui() {
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
    echo "No display found: running under Xvfb."
    exec xvfb-run -a "$@"
  fi
  exec "$@"
}

run_gui "$build/cyclevane" "$@"
