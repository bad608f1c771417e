#!/usr/bin/env bash
# Hostile servers: peak memory and time of `cvtool download` (and of a login) against
# stand-in answers that a download cannot take - gzip that inflates far past the
# range asked, a server that sends one byte a second - next to a plain download.
#
#   bench/hostile.sh [BUILD_DIR]      (default: build)
#
# Prints per case the exit code, the peak resident memory (/usr/bin/time) and the
# wall time. Goals: every hostile case ends with exit 1 within 256 MiB; the drip
# with CVTOOL_DOWNLOAD_STALL_MS=5000 ends within 90 s. Everything lives in a
# temporary folder (also HOME for cvtool).
set -euo pipefail

build=$(cd "${1:-build}" && pwd)
cvtool="$build/tools/cvtool"
standin="$build/tools/standin-server"
work=$(mktemp -d)
server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/root" "$work/home/aerovanta/cyclevane" "$work/out"
head -c 10000000 /dev/urandom >"$work/root/ten.bin"
head -c 3000000 /dev/urandom >"$work/root/three.bin"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
base="http://127.0.0.1:$port"
printf '[server]\naddress=%s\n' "$base" >"$work/home/aerovanta/cyclevane/settings.conf"

# start_server SCENARIO_JSON: the stand-in with these faults, on the chosen port.
start_server() {
  if [[ -n "$server_pid" ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  printf '%s\n' "$1" >"$work/scenario.json"
  "$standin" --root "$work/root" --port "$port" --scenario "$work/scenario.json" >"$work/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 100); do
    grep -q listening "$work/server.log" 2>/dev/null && return 0
    sleep 0.05
  done
  echo "the stand-in did not start" >&2
  exit 1
}

# measure NAME STALL_MS ARGS...: one cvtool run.
measure() {
  local name=$1 stall=$2
  shift 2
  local code=0
  HOME="$work/home" TMPDIR="$work/home" CVTOOL_DOWNLOAD_STALL_MS="$stall" \
    /usr/bin/time -f "%M %e" -o "$work/time" "$cvtool" "$@" >"$work/out.txt" 2>&1 || code=$?
  read -r peak seconds < <(tail -n 1 "$work/time") || true
  local error
  error=$(grep -m1 -o 'Description: [^)]*' "$work/out.txt" | grep -v 'No error' | head -c 90 || true)
  printf '%-44s exit %d  peak %5d MiB  %6.1f s  %s\n' "$name" "$code" $((peak / 1024)) "$seconds" "$error"
}

start_server '{"faults": []}'
measure "plain 10 MB, one worker" 60000 download "$base/ten.bin" "$work/out/a.bin"
measure "plain 10 MB, four workers" 60000 download "$base/ten.bin" "$work/out/a.bin" --threads 4

for inflate in 1073741824 2147483648; do
  start_server "{\"faults\": [{\"target\": \"/ten.bin\", \"gzipInflatesTo\": $inflate}]}"
  for stall in 5000 20000 60000; do
    for threads in 1 4; do
      measure "gzip to $((inflate >> 30)) GiB, ${stall} ms, $threads worker(s)" "$stall" \
        download "$base/ten.bin" "$work/out/g.bin" --threads "$threads"
    done
  done
done

start_server '{"faults": [{"target": "/three.bin", "rateBytesPerSec": 1}]}'
measure "one byte a second, 3 MB, 5000 ms" 5000 download "$base/three.bin" "$work/out/d.bin"

start_server '{"faults": [{"target": "/API/1/token", "gzipInflatesTo": 1073741824}]}'
measure "login answer: gzip to 1 GiB" 60000 login bob pw
