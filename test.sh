#!/usr/bin/env bash
# Installs what is missing, builds into build/ and runs every test through CTest.
set -euo pipefail
top="$(cd "$(dirname "$0")" && pwd)"
source "$top/scripts/setup.sh"
cv_install_packages
cv_build "$top" "$@"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${CV_BUILD_DIR:-$top/build}" --output-on-failure --no-tests=error -j "$(nproc)"
