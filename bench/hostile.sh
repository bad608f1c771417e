#!/usr/bin/env bash
# Hostile servers: peak memory and time of `cvtool download` (and of a login) against
# stand-in answers that a download cannot take - gzip that inflates far past the
# range asked, a server that sends one byte a second, one that drips on every
# connection - next to a plain download, and slow lines that a download must take:
# one line shared by every connection of the download.
#
#   bench/hostile.sh [BUILD_DIR]      (default: build)
#   HOSTILE_SLOW_LINES=0 bench/hostile.sh   skips the slow lines (they take ~36 min)
#
# Prints per case the exit code, the peak resident memory (/usr/bin/time), the wall
# time and, for the slow lines, whether the file arrived byte-identical. Goals: every
# hostile case ends with exit 1 within 256 MiB; the drips with
# CVTOOL_DOWNLOAD_STALL_MS=5000 end within 90 s (the drip on every connection within
# two bounds, 10 s, past the size request); the slow lines end with exit 0 and the
# file byte-identical: 30 MB over 15,000 B/s with the program's defaults (5 workers,
# 8 ranges each, 1.5 MiB ranges, 60 s bound), and 1.5 MB over 20,000 B/s with 64 KiB
# ranges ("program/chunksize" -7) and a 5 s bound. Everything lives in a temporary
# folder (also HOME for cvtool).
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

# 40 bytes a second for all connections together: a drip, however many answers.
start_server '{"faults": [{"target": "/three.bin", "sharedRateBytesPerSec": 40}]}'
measure "40 B/s shared, 3 MB, 5 workers, 5000 ms" 5000 download "$base/three.bin" "$work/out/d.bin" --threads 5

# identical NAME FILE: whether the download arrived as served.
identical() {
  if cmp -s "$work/root/$2" "$work/out/$2"; then
    printf '%-44s byte-identical\n' "$1"
  else
    printf '%-44s NOT byte-identical\n' "$1"
  fi
}

if [[ "${HOSTILE_SLOW_LINES:-1}" != 0 ]]; then
  head -c 1500000 /dev/urandom >"$work/root/small.bin"
  start_server '{"faults": [{"target": "/small.bin", "sharedRateBytesPerSec": 20000}]}'
  printf '[server]\naddress=%s\n[program]\nchunksize=-7\n' "$base" >"$work/home/aerovanta/cyclevane/settings.conf"
  measure "1.5 MB at 20,000 B/s, 64 KiB, 5 workers, 5 s" 5000 \
    download "$base/small.bin" "$work/out/small.bin" --threads 5
  identical "1.5 MB at 20,000 B/s, 64 KiB, 5 workers, 5 s" small.bin
  printf '[server]\naddress=%s\n' "$base" >"$work/home/aerovanta/cyclevane/settings.conf"

  head -c 30000000 /dev/urandom >"$work/root/package.bin"
  start_server '{"faults": [{"target": "/package.bin", "sharedRateBytesPerSec": 15000}]}'
  measure "30 MB at 15,000 B/s, defaults, 5 workers" 60000 \
    download "$base/package.bin" "$work/out/package.bin" --threads 5
  identical "30 MB at 15,000 B/s, defaults, 5 workers" package.bin
fi
