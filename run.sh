#!/usr/bin/env bash
# Installs what is missing, builds the program and the stand-in server into build/,
# and opens the program.
#
# By default the program runs against the demo world: the stand-in server writes
# it into build/demo (afresh on every run) and serves it on 127.0.0.1, and the
# program runs with HOME=build/demo/home, whose settings point it at that server
# and at the demo simulator folders. Log in as "demo" with the password "demo-pilot".
# CV_DEMO=0 ./run.sh opens the program with your own home folder and settings;
# CV_DEMO_SCENARIO=slow-packages ./run.sh serves the packages slowly.
set -euo pipefail
top="$(cd "$(dirname "$0")" && pwd)"
source "$top/scripts/setup.sh"
cv_install_packages
# The program and the stand-in server it runs against; not the tests.
CV_BUILD_TARGETS="cyclevane standin-server" cv_build "$top"
build="${CV_BUILD_DIR:-$top/build}"

run_gui() {
  if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
    echo "No display found: running under Xvfb."
    xvfb-run -a "$@"
    return
  fi
  "$@"
}

if [ "${CV_DEMO:-1}" = 0 ]; then
  run_gui "$build/cyclevane" "$@"
  exit
fi

demo="$build/demo"
server_out="$build/demo-server.out"
access_log="$build/demo-access.log"
: > "$server_out"
: > "$access_log"
server_args=(--demo "$demo" --access-log "$access_log")
# CV_DEMO_SCENARIO=slow-packages (or a file) makes the server misbehave as the
# scenario says; see tools/standin-server/scenarios.
if [ -n "${CV_DEMO_SCENARIO:-}" ]; then
  scenario="$CV_DEMO_SCENARIO"
  [ -f "$scenario" ] || scenario="$top/tools/standin-server/scenarios/$CV_DEMO_SCENARIO.json"
  server_args+=(--scenario "$scenario")
fi
"$build/tools/standin-server" "${server_args[@]}" > "$server_out" 2>&1 &
server_pid=$!
stop_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
}
trap stop_server EXIT

address=""
for _ in $(seq 1 150); do
  address="$(sed -n 's/^listening on //p' "$server_out" | head -n 1)"
  [ -n "$address" ] && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "The stand-in server did not start:" >&2
    cat "$server_out" >&2
    exit 1
  fi
  sleep 0.1
done
if [ -z "$address" ]; then
  echo "The stand-in server did not say where it listens." >&2
  exit 1
fi

cat <<INFO
Demo server:   $address (requests logged to $access_log)
Demo world:    $demo
  simulators:  $demo/sims (FSX, P3D v4, X-Plane 11)
  home folder: $demo/home
Log in with user name "demo" and password "demo-pilot".
The server stops when the program closes.
INFO

status=0
HOME="$demo/home" run_gui "$build/cyclevane" "$@" || status=$?
exit "$status"
