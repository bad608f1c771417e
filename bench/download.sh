#!/usr/bin/env bash
# Download benchmark: a 1 GiB file served by nginx on 127.0.0.1 and fetched, in
# turns over several rounds, by curl, aria2c -x5 -s5, aria2c -x1 and `cvtool
# download` (default settings: one worker; and five workers).
#
#   bench/download.sh [BUILD_DIR] [ROUNDS]      (defaults: build, 3)
#   CV_BENCH_SIZE_MB=256 bench/download.sh      (a smaller file)
#   CV_BENCH_BASE=/path/to/other/build bench/download.sh build 5
#
# Prints for each client the median time and throughput, the time ratio to curl and
# the peak resident memory (/usr/bin/time -v). Goal: cvtool at least as fast as
# aria2c -x1, within 1.25x of curl's time, and with a peak memory that does not grow
# with the file's size. With CV_BENCH_BASE set to another build folder, its cvtool
# (one and five workers) runs in the same turns, and this build's times are given
# as a ratio to it (goal: at most 1.05). Everything lives in a temporary folder
# (also HOME for cvtool); nginx runs from a configuration there, never as the system
# service.
#
# Latency mode: the file is fetched through bench/delayproxy.py, which adds a fixed
# round trip (40 and 100 ms; 0 goes straight to nginx; CV_BENCH_DELAYS="0 40 100")
# as a distant server would, by curl and by a one-worker `cvtool download` in
# turns; with CV_BENCH_BASE
# set to another build folder (for example one of an earlier commit), its cvtool
# runs in the same turns. Prints the medians side by side per round trip.
#
#   bench/download.sh --latency [BUILD_DIR] [ROUNDS]
#   CV_BENCH_BASE=/path/to/other/build bench/download.sh --latency build 5
#
# Goals: one worker at +40 ms within 1.3x of curl, at +100 ms within 1.5x; with no
# added delay this build within 1.05x of the base build; peak memory at most 8
# chunks (12 MiB) above the base build's.
set -euo pipefail

latency=0
if [[ "${1:-}" == "--latency" ]]; then
  latency=1
  shift
fi

# The benchmark's own tools (not needed to build or test the program).
BENCH_PACKAGES=(nginx-light aria2 time curl python3)
missing=()
command -v nginx >/dev/null || [[ -x /usr/sbin/nginx ]] || missing+=(nginx-light)
((latency)) || command -v aria2c >/dev/null || missing+=(aria2)
((latency == 0)) || command -v python3 >/dev/null || missing+=(python3)
[[ -x /usr/bin/time ]] || missing+=(time)
command -v curl >/dev/null || missing+=(curl)
if ((${#missing[@]})); then
  echo "installing bench tools: ${missing[*]} (of ${BENCH_PACKAGES[*]})" >&2
  if [[ $(id -u) -eq 0 ]]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >&2
  else
    sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" >&2
  fi
fi
NGINX="$(command -v nginx || echo /usr/sbin/nginx)"

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
rounds="${2:-3}"
cvtool="$build/tools/cvtool"
[[ -x "$cvtool" ]] || { echo "no cvtool at $cvtool (build first)" >&2; exit 2; }
base_cvtool=""
if [[ -n "${CV_BENCH_BASE:-}" ]]; then
  base_cvtool="$CV_BENCH_BASE/tools/cvtool"
  [[ -x "$base_cvtool" ]] || { echo "no cvtool at $base_cvtool" >&2; exit 2; }
fi
size_mb="${CV_BENCH_SIZE_MB:-1024}"
size=$((size_mb * 1024 * 1024))

work="$(mktemp -d "${TMPDIR:-/tmp}/cv-bench-download.XXXXXX")"
chmod 755 "$work"  # nginx's workers run as another user
nginx_pid=""
proxy_pids=()
cleanup() {
  if [[ -n "$nginx_pid" ]]; then kill "$nginx_pid" 2>/dev/null || true; fi
  for pid in "${proxy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [[ -n "${CV_BENCH_KEEP:-}" ]] || rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home"
mkdir -p "$HOME" "$work/www" "$work/out" "$work/nginx"
chmod 755 "$work/www"

echo "generating a ${size_mb} MiB file..." >&2
head -c "$size" /dev/urandom >"$work/www/file.bin"
chmod 644 "$work/www/file.bin"
expected="$(md5sum "$work/www/file.bin" | cut -d' ' -f1)"

port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log warn;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  types { application/octet-stream bin; }
  server {
    listen 127.0.0.1:$port;
    root $work/www;
  }
}
CONF
"$NGINX" -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
url="http://127.0.0.1:$port/file.bin"
for _ in $(seq 50); do curl -sfI "$url" >/dev/null 2>&1 && break; sleep 0.1; done
curl -sfI "$url" >/dev/null || { echo "nginx did not come up" >&2; cat "$work/nginx/error.log" >&2; exit 1; }

# The clients in the order of round $1: in even rounds each build and its base trade
# places, so that both take the turn after the same other client equally often (a
# run right after another one is measurably slower on a busy machine).
order_of_round() {
  local r="$1" name
  shift
  local all=" $* "
  for name in "$@"; do
    if ((r % 2)); then
      printf '%s\n' "$name"
    elif [[ "$name" == *" (base)" ]]; then
      printf '%s\n' "${name% (base)}"
    elif [[ "$all" == *" $name (base) "* ]]; then
      printf '%s\n' "$name (base)"
    else
      printf '%s\n' "$name"
    fi
  done
}

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }
maxof() { tr ' ' '\n' | grep -v '^$' | sort -g | tail -1; }

# One timed run of a client: sets `wall` (seconds) and `kb` (peak resident KiB).
timed_run() {
  local report="$work/time.txt"
  # The last run's file goes before the clock starts: removing a gigabyte is no part
  # of the next client's download.
  rm -f "$work/out/file.bin" "$work/out/file.bin.aria2" "$work/out/file.bin.avpart" "$work/out/avfilelog.avlog"
  sync
  /usr/bin/time -v -o "$report" bash -c "run_client '$1' '$2'" || { echo "$1 failed" >&2; exit 1; }
  local got
  got="$(md5sum "$work/out/file.bin" | cut -d' ' -f1)"
  [[ "$got" == "$expected" ]] || { echo "$1: wrong content" >&2; exit 1; }
  wall="$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,p,":"); s=0; for(i=1;i<=n;i++) s=s*60+p[i]; print s}' "$report")"
  kb="$(awk -F': ' '/Maximum resident set size/ {print $2}' "$report")"
}

if ((latency)); then
  read -r -a delays <<<"${CV_BENCH_DELAYS:-0 40 100}"
  declare -A proxied
  for delay in "${delays[@]}"; do
    ((delay == 0)) && continue
    python3 "$here/bench/delayproxy.py" "$port" "$delay" --port-file "$work/proxy-$delay.port" >/dev/null &
    proxy_pids+=($!)
  done
  for delay in "${delays[@]}"; do
    if ((delay == 0)); then
      proxied[$delay]="$url"
      continue
    fi
    for _ in $(seq 300); do [[ -s "$work/proxy-$delay.port" ]] && break; sleep 0.1; done
    [[ -s "$work/proxy-$delay.port" ]] || { echo "the delay proxy for $delay ms did not come up" >&2; exit 1; }
    proxied[$delay]="http://127.0.0.1:$(cat "$work/proxy-$delay.port")/file.bin"
  done
  clients=("curl" "cvtool")
  [[ -n "$base_cvtool" ]] && clients+=("cvtool (base)")
  run_client() {
    local name="$1" address="$2" out="$work/out/file.bin"
    rm -f "$out" "$out.avpart" "$work/out/avfilelog.avlog"
    case "$name" in
      "curl") curl -sf -o "$out" "$address" ;;
      "cvtool") "$cvtool" download "$address" "$out" >/dev/null ;;
      "cvtool (base)") "$base_cvtool" download "$address" "$out" >/dev/null ;;
    esac
  }
  export -f run_client
  export work cvtool base_cvtool
  declare -A times rss
  for ((r = 1; r <= rounds; r++)); do
    for delay in "${delays[@]}"; do
      mapfile -t turn < <(order_of_round "$r" "${clients[@]}")
      for name in "${turn[@]}"; do
        timed_run "$name" "${proxied[$delay]}"
        times["$delay|$name"]+="$wall "
        rss["$delay|$name"]+="$kb "
        printf 'round %d  +%3d ms  %-14s %7.2f s  %7d KiB\n' "$r" "$delay" "$name" "$wall" "$kb" >&2
      done
    done
  done
  echo
  echo "file: ${size_mb} MiB from nginx on 127.0.0.1 (+0: direct, else through the delay proxy), ${rounds} rounds, median wall time (s)"
  header="$(printf '%-9s %9s %9s %11s' "round trip" curl cvtool "cvtool/curl")"
  [[ -n "$base_cvtool" ]] && header+="$(printf ' %9s %11s %11s' base "base/curl" "cvtool/base")"
  header+="$(printf ' %9s' "RSS MiB")"
  [[ -n "$base_cvtool" ]] && header+="$(printf ' %9s' "base RSS")"
  echo "$header"
  goals=()
  for delay in "${delays[@]}"; do
    c="$(echo "${times[$delay|curl]}" | median)"
    n="$(echo "${times[$delay|cvtool]}" | median)"
    nm="$(echo "${rss[$delay|cvtool]}" | maxof)"
    line="$(awk -v d="$delay" -v c="$c" -v n="$n" 'BEGIN {printf "+%-3d ms   %9.2f %9.2f %11.2f", d, c, n, n / c}')"
    if [[ -n "$base_cvtool" ]]; then
      b="$(echo "${times[$delay|cvtool (base)]}" | median)"
      bm="$(echo "${rss[$delay|cvtool (base)]}" | maxof)"
      line+="$(awk -v c="$c" -v n="$n" -v b="$b" 'BEGIN {printf " %9.2f %11.2f %11.2f", b, b / c, n / b}')"
    fi
    line+="$(awk -v m="$nm" 'BEGIN {printf " %9.1f", m / 1024}')"
    [[ -n "$base_cvtool" ]] && line+="$(awk -v m="$bm" 'BEGIN {printf " %9.1f", m / 1024}')"
    echo "$line"
    case "$delay" in
      40) goals+=("$(awk -v c="$c" -v n="$n" 'BEGIN {printf "+40 ms within 1.3x of curl: %s (%.2fx)", (n <= 1.3 * c ? "yes" : "no"), n / c}')") ;;
      100) goals+=("$(awk -v c="$c" -v n="$n" 'BEGIN {printf "+100 ms within 1.5x of curl: %s (%.2fx)", (n <= 1.5 * c ? "yes" : "no"), n / c}')") ;;
      0) if [[ -n "$base_cvtool" ]]; then
           goals+=("$(awk -v b="$b" -v n="$n" 'BEGIN {printf "no delay, this build within 1.05x of the base: %s (%.3fx)", (n <= 1.05 * b ? "yes" : "no"), n / b}')")
           goals+=("$(awk -v b="$bm" -v n="$nm" 'BEGIN {printf "peak memory at most 12 MiB above the base: %s (%+.1f MiB)", (n - b <= 12 * 1024 ? "yes" : "no"), (n - b) / 1024}')")
         fi ;;
    esac
  done
  for goal in "${goals[@]}"; do echo "goal: $goal"; done
  exit 0
fi

clients=("curl" "aria2c -x5 -s5" "aria2c -x1" "cvtool" "cvtool --threads 5")
[[ -n "$base_cvtool" ]] && clients+=("cvtool (base)" "cvtool --threads 5 (base)")
run_client() {
  local name="$1" url="$2" out="$work/out/file.bin"
  rm -f "$out" "$out.aria2" "$out.avpart" "$work/out/avfilelog.avlog"
  case "$name" in
    "curl") curl -sf -o "$out" "$url" ;;
    "aria2c -x5 -s5") aria2c -q -x5 -s5 --allow-overwrite=true -d "$work/out" -o file.bin "$url" ;;
    "aria2c -x1") aria2c -q -x1 -s1 --allow-overwrite=true -d "$work/out" -o file.bin "$url" ;;
    "cvtool") "$cvtool" download "$url" "$out" >/dev/null ;;
    "cvtool --threads 5") "$cvtool" download "$url" "$out" --threads 5 >/dev/null ;;
    "cvtool (base)") "$base_cvtool" download "$url" "$out" >/dev/null ;;
    "cvtool --threads 5 (base)") "$base_cvtool" download "$url" "$out" --threads 5 >/dev/null ;;
  esac
}
export -f run_client
export work cvtool base_cvtool

declare -A times rss
for ((r = 1; r <= rounds; r++)); do
  mapfile -t turn < <(order_of_round "$r" "${clients[@]}")
  for name in "${turn[@]}"; do
    timed_run "$name" "$url"
    times[$name]+="$wall "
    rss[$name]+="$kb "
    printf 'round %d  %-20s %7.2f s  %7d KiB\n' "$r" "$name" "$wall" "$kb" >&2
  done
done

curl_t="$(echo "${times[curl]}" | median)"
echo
echo "file: ${size_mb} MiB from nginx on 127.0.0.1, ${rounds} rounds, median wall time"
printf '%-26s %9s %11s %12s %14s\n' client "time s" "MiB/s" "time/curl" "peak RSS MiB"
for name in "${clients[@]}"; do
  t="$(echo "${times[$name]}" | median)"
  m="$(echo "${rss[$name]}" | maxof)"
  awk -v n="$name" -v t="$t" -v c="$curl_t" -v s="$size_mb" -v m="$m" \
    'BEGIN {printf "%-26s %9.2f %11.1f %12.2f %14.1f\n", n, t, s / t, t / c, m / 1024}'
done
if [[ -n "$base_cvtool" ]]; then
  for name in "cvtool" "cvtool --threads 5"; do
    t="$(echo "${times[$name]}" | median)"
    b="$(echo "${times[$name (base)]}" | median)"
    awk -v n="$name" -v t="$t" -v b="$b" \
      'BEGIN {printf "goal: %s within 1.05x of the base: %s (%.3fx)\n", n, (t <= 1.05 * b ? "yes" : "no"), t / b}'
  done
fi
cv_t="$(echo "${times[cvtool]}" | median)"
a1_t="$(echo "${times[aria2c -x1]}" | median)"
awk -v cv="$cv_t" -v c="$curl_t" -v a="$a1_t" 'BEGIN {
  printf "goal: cvtool within 1.25x of curl: %s (%.2fx); at least as fast as aria2c -x1: %s\n",
    (cv <= 1.25 * c ? "yes" : "no"), cv / c, (cv <= a ? "yes" : "no") }'
