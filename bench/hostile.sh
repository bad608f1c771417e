#!/usr/bin/env bash
# Hostile servers and lines: peak memory and time of `cvtool download` (and of a
# login) against stand-in answers that a download cannot take - gzip that inflates
# far past the range asked, a server that sends one byte a second, one that drips on
# every connection - next to a plain download; servers and lines that a patient client
# carries - a server busy in its first second, a per-client connection limit (nginx's
# limit_conn), answers held beyond two at once, one connection trickling, every answer
# cut, crumbs after long pauses, a real TCP line of 160 kbit/s - busy servers that name
# no pause (nginx answering 503 with a Retry-After of 0 or a date already past, the
# requests counted at the server) and slow lines that a download must take.
#
#   bench/hostile.sh [BUILD_DIR]                          (default: build)
#   CV_BENCH_BASE=/work/baseline/build bench/hostile.sh   also runs that build's cvtool
#   HOSTILE_SLOW_LINES=0 bench/hostile.sh                 skips the slow lines (~50 min)
#   HOSTILE_GROUPS="patient" bench/hostile.sh             runs only the named groups
#                                                         (cannot, patient, busy, slow)
#
# Prints per case and build the exit code, the peak resident memory (/usr/bin/time),
# the wall time, the error and, for a download that ended with exit 0, whether the file
# arrived byte-identical. The stand-in is always this build's (its switches are
# server-side); with CV_BENCH_BASE the cases of the first two groups run with the other
# build's cvtool as well ("base"), the slow lines with this build's only.
#
# Goals: every case that a download cannot take ends with exit 1 within 256 MiB; the
# drips with CVTOOL_DOWNLOAD_STALL_MS=5000 end within 90 s (the drip on every connection
# within two bounds, 10 s, past the size request); every server and line of the second
# group ends with exit 0 and the file byte-identical, except the crumbs after long
# pauses, which end with exit 1 within two bounds (120 s) of the first range request;
# the busy servers that name no pause end with exit 1 naming 503 within two bounds (20
# s at a 10 s bound) after some ten requests per range at most, not thousands;
# the slow lines end with exit 0 and the file byte-identical: 30 MB over 15,000 B/s with
# 5 workers (8 ranges each, 1.5 MiB ranges, 60 s bound), 1.5 MB over 20,000 B/s with
# 64 KiB ranges ("program/chunksize" -7) and a 5 s bound, and 5 MB over a real TCP line
# of 160 and of 64 kbit/s with the program's defaults (one worker, up to 8 ranges under
# way, 1.5 MiB ranges, 60 s bound).
#
# The real line: as root with `ip netns` and `tc`, nginx runs in a network namespace
# of its own behind a veth pair whose server side is shaped by a token bucket (tbf);
# elsewhere the stand-in's line shared by all connections (20,000 B/s) stands in for
# it. Everything lives in a temporary folder (also HOME for cvtool); nginx runs from a
# configuration there, never as the system service.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build=$(cd "${1:-$here/build}" && pwd)
standin="$build/tools/standin-server"
builds=("new:$build/tools/cvtool")
if [[ -n "${CV_BENCH_BASE:-}" ]]; then
  [[ -x "$CV_BENCH_BASE/tools/cvtool" ]] || { echo "no cvtool at $CV_BENCH_BASE/tools/cvtool" >&2; exit 2; }
  builds+=("base:$(cd "$CV_BENCH_BASE" && pwd)/tools/cvtool")
fi

missing=()
command -v nginx >/dev/null || [[ -x /usr/sbin/nginx ]] || missing+=(nginx-light)
[[ -x /usr/bin/time ]] || missing+=(time)
command -v curl >/dev/null || missing+=(curl)
if ((${#missing[@]})); then
  echo "installing bench tools: ${missing[*]}" >&2
  if [[ $(id -u) -eq 0 ]]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >&2
  else
    sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >&2
  fi
fi
NGINX="$(command -v nginx || echo /usr/sbin/nginx)"

work=$(mktemp -d "${TMPDIR:-/tmp}/cv-bench-hostile.XXXXXX")
chmod 755 "$work"  # nginx's workers run as another user
server_pid=""
nginx_pids=()
netns="cvb$$"
veth="cvb$$h"
cleanup() {
  if [[ -n "$server_pid" ]]; then kill "$server_pid" 2>/dev/null || true; fi
  for pid in "${nginx_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  ip link del "$veth" 2>/dev/null || true
  ip netns del "$netns" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap "exit 143" TERM INT

mkdir -p "$work/root" "$work/home/aerovanta/cyclevane" "$work/out" "$work/nginx"
chmod 755 "$work/root"
head -c 10000000 /dev/urandom >"$work/root/ten.bin"
head -c 3000000 /dev/urandom >"$work/root/three.bin"
head -c 1000000 /dev/urandom >"$work/root/one.bin"
head -c 5000000 /dev/urandom >"$work/root/five.bin"
chmod 644 "$work/root"/*.bin
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
port=$(free_port)
base="http://127.0.0.1:$port"

# settings [CHUNKSIZE]: cvtool's settings, with "program/chunksize" when given.
settings() {
  printf '[server]\naddress=%s\n' "$base" >"$work/home/aerovanta/cyclevane/settings.conf"
  if [[ -n "${1:-}" ]]; then printf '[program]\nchunksize=%s\n' "$1" >>"$work/home/aerovanta/cyclevane/settings.conf"; fi
}
settings

# start_server SCENARIO_JSON: the stand-in with these faults, on the chosen port.
scenario=""
start_server() {
  scenario=$1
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

# measure LABEL CVTOOL STALL_MS CAP_S ARGS...: one cvtool run, ended after CAP_S seconds.
measure() {
  local name=$1 tool=$2 stall=$3 cap=$4
  shift 4
  local code=0 label=${tool%%:*}
  rm -rf "$work/home/aerovanta/cyclevane/logs"
  HOME="$work/home" TMPDIR="$work/home" CVTOOL_DOWNLOAD_STALL_MS="$stall" \
    /usr/bin/time -f "%M %e" -o "$work/time" timeout "$cap" "${tool#*:}" "$@" >"$work/out.txt" 2>&1 || code=$?
  read -r peak seconds < <(tail -n 1 "$work/time") || true
  local note
  if ((code == 124)); then
    note="still running after $cap s: ended"
  else
    note=$(grep -m1 -o 'Description: [^)]*' "$work/out.txt" | grep -v 'No error' | head -c 100 || true)
  fi
  if [[ "$1" == download && $code -eq 0 ]]; then
    if cmp -s "$work/root/$(basename "$2")" "$3"; then note="byte-identical"; else note="NOT byte-identical"; fi
  fi
  printf '%-52s %-4s exit %3d  peak %5d MiB  %7.1f s  %s\n' "$name" "$label" "$code" $((peak / 1024)) "$seconds" "$note"
}

# each LABEL STALL_MS CAP_S ARGS...: the run with every build's cvtool, each against a
# stand-in started afresh (a fault such as a busy first second counts from its start).
each() {
  local name=$1 stall=$2 cap=$3
  shift 3
  for tool in "${builds[@]}"; do
    rm -f "$work/out/"*
    if [[ -n "$server_pid" ]]; then start_server "$scenario"; fi
    measure "$name" "$tool" "$stall" "$cap" "$@"
  done
}

# nginx_conf DIR SERVERS...: a configuration in DIR serving the files, one server block
# per argument (its inside), after the http-level lines in $nginx_http; nginx runs from
# DIR, in the foreground.
nginx_http=""
nginx_conf() {
  local dir=$1
  shift
  mkdir -p "$dir"
  {
    printf 'worker_processes 2;\ndaemon off;\npid %s/nginx.pid;\nerror_log %s/error.log warn;\n' "$dir" "$dir"
    printf 'events { worker_connections 256; }\nhttp {\n  access_log off;\n  sendfile on;\n'
    printf '  keepalive_requests 100000;\n  types { application/octet-stream bin; }\n'
    for temp in client_body proxy fastcgi uwsgi scgi; do printf '  %s_temp_path %s/%s;\n' "$temp" "$dir" "$temp"; done
    printf '  limit_conn_zone $binary_remote_addr zone=client:1m;\n'
    if [[ -n "$nginx_http" ]]; then printf '  %s\n' "$nginx_http"; fi
    for server in "$@"; do printf '  server { root %s; %s }\n' "$work/root" "$server"; done
    printf '}\n'
  } >"$dir/nginx.conf"
}

# line_up RATE: the real line (nginx behind a shaped veth pair) at RATE; false when the
# machine cannot make one.
line_url=""
line_up() {
  if [[ -z "$line_url" ]]; then
    [[ $(id -u) -eq 0 ]] && command -v tc >/dev/null && command -v ip >/dev/null || return 1
    ip netns add "$netns" 2>/dev/null || return 1
    ip link add "$veth" type veth peer name "${veth%h}s" || return 1
    ip link set "${veth%h}s" netns "$netns"
    ip addr add 10.213.99.1/24 dev "$veth"
    ip link set "$veth" up
    ip netns exec "$netns" ip addr add 10.213.99.2/24 dev "${veth%h}s"
    ip netns exec "$netns" ip link set "${veth%h}s" up
    ip netns exec "$netns" ip link set lo up
    ip netns exec "$netns" tc qdisc add dev "${veth%h}s" root tbf rate "$1" burst 4kb latency 400ms
    nginx_conf "$work/nginx" "listen 10.213.99.2:8080;"
    ip netns exec "$netns" "$NGINX" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
    nginx_pids+=($!)
    line_url="http://10.213.99.2:8080"
    for _ in $(seq 50); do curl -sfI "$line_url/one.bin" >/dev/null 2>&1 && break; sleep 0.2; done
    curl -sfI "$line_url/one.bin" >/dev/null || return 1
  else
    ip netns exec "$netns" tc qdisc change dev "${veth%h}s" root tbf rate "$1" burst 4kb latency 400ms
  fi
}

groups=" ${HOSTILE_GROUPS:-cannot patient busy slow} "
[[ "${HOSTILE_SLOW_LINES:-1}" != 0 ]] || groups=${groups/ slow / }
group() { [[ "$groups" == *" $1 "* ]]; }

if group cannot; then
echo "== answers a download cannot take"
start_server '{"faults": []}'
each "plain 10 MB, one worker" 60000 600 download "$base/ten.bin" "$work/out/ten.bin"
each "plain 10 MB, four workers" 60000 600 download "$base/ten.bin" "$work/out/ten.bin" --threads 4

for inflate in 1073741824 2147483648; do
  start_server "{\"faults\": [{\"target\": \"/ten.bin\", \"gzipInflatesTo\": $inflate}]}"
  for stall in 5000 20000 60000; do
    for threads in 1 4; do
      each "gzip to $((inflate >> 30)) GiB, ${stall} ms, $threads worker(s)" "$stall" 600 \
        download "$base/ten.bin" "$work/out/ten.bin" --threads "$threads"
    done
  done
done

start_server '{"faults": [{"target": "/three.bin", "rateBytesPerSec": 1}]}'
each "one byte a second, 3 MB, 5000 ms" 5000 600 download "$base/three.bin" "$work/out/three.bin"

start_server '{"faults": [{"target": "/API/1/token", "gzipInflatesTo": 1073741824}]}'
each "login answer: gzip to 1 GiB" 60000 600 login bob pw

# 40 bytes a second for all connections together: a drip, however many answers.
start_server '{"faults": [{"target": "/three.bin", "sharedRateBytesPerSec": 40}]}'
each "40 B/s shared, 3 MB, 5 workers, 5000 ms" 5000 600 download "$base/three.bin" "$work/out/three.bin" --threads 5

fi

if group patient; then
echo "== servers and lines a patient client carries (program's defaults unless named)"
start_server '{"faults": [{"target": "/ten.bin", "busyFirstMs": 1000, "retryAfter": "1"}]}'
each "503 + Retry-After: 1 in the first second, 10 MB" 60000 600 download "$base/ten.bin" "$work/out/ten.bin"

# A per-client connection limit as nginx has it (limit_conn answers 503).
nginx_port2=$(free_port)
nginx_port6=$(free_port)
# Each answer at 500 KB/s (after its first 500 KB), so that they overlap as on any real line.
nginx_conf "$work/nginx-limit" "listen 127.0.0.1:$nginx_port2; limit_conn client 2; limit_rate 500k;" \
  "listen 127.0.0.1:$nginx_port6; limit_conn client 6; limit_rate 500k;"
"$NGINX" -p "$work/nginx-limit" -c "$work/nginx-limit/nginx.conf" &
nginx_pids+=($!)
for _ in $(seq 50); do curl -sfI "http://127.0.0.1:$nginx_port2/ten.bin" >/dev/null 2>&1 && break; sleep 0.1; done
each "nginx limit_conn 2 (503), 500 KB/s each, 10 MB" 60000 600 download "http://127.0.0.1:$nginx_port2/ten.bin" "$work/out/ten.bin"
each "nginx limit_conn 6 (503), 500 KB/s each, 10 MB" 60000 600 download "http://127.0.0.1:$nginx_port6/ten.bin" "$work/out/ten.bin"

start_server '{"faults": [{"target": "/five.bin", "holdBeyond": 2, "sharedRateBytesPerSec": 15000}]}'
each "answers held beyond two, 15,000 B/s, 5 MB" 60000 900 download "$base/five.bin" "$work/out/five.bin"

start_server '{"faults": [{"target": "/ten.bin", "rateBytesPerSec": 900, "rateRange": 3}]}'
each "one range trickling at 900 B/s, 10 MB" 60000 900 download "$base/ten.bin" "$work/out/ten.bin"

start_server '{"faults": [{"target": "/ten.bin", "cutAnswersAfter": 300000}]}'
each "every range answer cut after 300 KB, 10 MB" 60000 600 download "$base/ten.bin" "$work/out/ten.bin"

# Never ends without a rule for the whole download: capped at 300 s.
start_server '{"faults": [{"target": "/ten.bin", "pauseRangesMs": 50000, "short206Bytes": 10}]}'
each "10-byte 206 after a 50 s pause, every time" 60000 300 download "$base/ten.bin" "$work/out/ten.bin"

fi

if group patient && line_up 160kbit; then
  settings -7
  each "TCP 160 kbit/s, 1 MB, 64 KiB, 5 s, 1 worker" 5000 600 download "$line_url/one.bin" "$work/out/one.bin"
  each "TCP 160 kbit/s, 1 MB, 64 KiB, 5 s, 5 workers" 5000 600 \
    download "$line_url/one.bin" "$work/out/one.bin" --threads 5
  settings
elif group patient; then
  echo "(no real line here: the stand-in's shared line of 20,000 B/s stands in for it)"
  start_server '{"faults": [{"target": "/one.bin", "sharedRateBytesPerSec": 20000}]}'
  settings -7
  each "shared 20,000 B/s, 1 MB, 64 KiB, 5 s, 1 worker" 5000 600 download "$base/one.bin" "$work/out/one.bin"
  each "shared 20,000 B/s, 1 MB, 64 KiB, 5 s, 5 workers" 5000 600 \
    download "$base/one.bin" "$work/out/one.bin" --threads 5
  settings
fi

if group busy; then
echo "== busy servers that name no pause (nginx; requests counted at the server)"
# Every answer 503 with a Retry-After of 0 or a date already past: the size request
# alone (HEAD refused too), or the ranges (HEAD answered). A client that takes such a
# pause as none asks again at once, thousands of times a second.
busy_ports=()
busy_servers=()
for answer in "0" '"Thu, 01 Jan 1970 00:00:00 GMT"' '$answer_date'; do
  for refused in all GET; do
    busy_port=$(free_port)
    busy_ports+=("$busy_port")
    if [[ $refused == all ]]; then busy_if="return 503;"; else busy_if="if (\$request_method = GET) { return 503; }"; fi
    busy_servers+=("listen 127.0.0.1:$busy_port; access_log $work/nginx-busy/$busy_port.log;
      add_header Retry-After $answer always; $busy_if")
  done
done
# The answer's own Date in the preferred form ($date_gmt is "Friday, 18-Dec-2026 ...").
nginx_http='map $date_gmt $answer_date { "~^(\w{3})\w*, (\d+)-(\w+)-(\d+) (\S+) GMT$" "$1, $2 $3 $4 $5 GMT"; }'
nginx_conf "$work/nginx-busy" "${busy_servers[@]}"
nginx_http=""
"$NGINX" -p "$work/nginx-busy" -c "$work/nginx-busy/nginx.conf" &
nginx_pids+=($!)
for _ in $(seq 50); do curl -so /dev/null "http://127.0.0.1:${busy_ports[0]}/ten.bin" && break; sleep 0.1; done

# counted LABEL PORT ARGS...: `each` with a 10 s bound, and the requests nginx logged
# for each run (HEAD and GET apart).
counted() {
  local name=$1 log="$work/nginx-busy/$2.log" row
  shift 2
  for tool in "${builds[@]}"; do
    rm -f "$work/out/"*
    : >"$log"
    row=$(measure "$name" "$tool" 10000 120 "$@")
    printf '%s  requests %d (HEAD %d, GET %d)\n' "$row" "$(wc -l <"$log")" "$(grep -c '"HEAD ' "$log" || true)" \
      "$(grep -c '"GET ' "$log" || true)"
  done
}
i=0
for answer in "Retry-After: 0" "Retry-After: 1 Jan 1970" "Retry-After = Date"; do
  counted "503 + $answer to all, 10 MB, 10 s" "${busy_ports[i]}" download "http://127.0.0.1:${busy_ports[i]}/ten.bin" "$work/out/ten.bin"
  counted "503 + $answer to GET, 10 MB, 10 s" "${busy_ports[i + 1]}" download "http://127.0.0.1:${busy_ports[i + 1]}/ten.bin" "$work/out/ten.bin"
  i=$((i + 2))
done

fi

if group slow; then
  echo "== slow lines (this build)"
  this=("${builds[0]}")
  head -c 1500000 /dev/urandom >"$work/root/small.bin"
  start_server '{"faults": [{"target": "/small.bin", "sharedRateBytesPerSec": 20000}]}'
  settings -7
  measure "1.5 MB at 20,000 B/s, 64 KiB, 5 workers, 5 s" "${this[0]}" 5000 3600 \
    download "$base/small.bin" "$work/out/small.bin" --threads 5
  settings

  if line_up 160kbit; then
    measure "TCP 160 kbit/s, 5 MB, defaults (1 worker)" "${this[0]}" 60000 3600 \
      download "$line_url/five.bin" "$work/out/five.bin"
    line_up 64kbit
    measure "TCP 64 kbit/s, 5 MB, defaults (1 worker)" "${this[0]}" 60000 3600 \
      download "$line_url/five.bin" "$work/out/five.bin"
  fi

  head -c 30000000 /dev/urandom >"$work/root/package.bin"
  start_server '{"faults": [{"target": "/package.bin", "sharedRateBytesPerSec": 15000}]}'
  measure "30 MB at 15,000 B/s, 5 workers, 60 s" "${this[0]}" 60000 7200 \
    download "$base/package.bin" "$work/out/package.bin" --threads 5
fi
