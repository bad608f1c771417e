#!/usr/bin/env bash
# Download benchmark: a 1 GiB file served by nginx on 127.0.0.1 and fetched, in
# turns over several rounds, by curl, aria2c -x5 -s5, aria2c -x1 and `cvtool
# download` (default settings: one worker; and five workers).
#
#   bench/download.sh [BUILD_DIR] [ROUNDS]      (defaults: build, 3)
#   CV_BENCH_SIZE_MB=256 bench/download.sh      (a smaller file)
#
# Prints for each client the median time and throughput, the time ratio to curl and
# the peak resident memory (/usr/bin/time -v). Goal: cvtool at least as fast as
# aria2c -x1, within 1.25x of curl's time, and with a peak memory that does not grow
# with the file's size. Everything lives in a temporary folder (also HOME for
# cvtool); nginx runs from a configuration there, never as the system service.
set -euo pipefail

# The benchmark's own tools (not needed to build or test the program).
BENCH_PACKAGES=(nginx-light aria2 time curl)
missing=()
command -v nginx >/dev/null || [[ -x /usr/sbin/nginx ]] || missing+=(nginx-light)
command -v aria2c >/dev/null || missing+=(aria2)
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
size_mb="${CV_BENCH_SIZE_MB:-1024}"
size=$((size_mb * 1024 * 1024))

work="$(mktemp -d "${TMPDIR:-/tmp}/cv-bench-download.XXXXXX")"
chmod 755 "$work"  # nginx's workers run as another user
nginx_pid=""
cleanup() {
  if [[ -n "$nginx_pid" ]]; then kill "$nginx_pid" 2>/dev/null || true; fi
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

clients=("curl" "aria2c -x5 -s5" "aria2c -x1" "cvtool" "cvtool --threads 5")
run_client() {
  local name="$1" out="$work/out/file.bin"
  rm -f "$out" "$out.aria2" "$out.avpart" "$work/out/avfilelog.avlog"
  case "$name" in
    "curl") curl -sf -o "$out" "$url" ;;
    "aria2c -x5 -s5") aria2c -q -x5 -s5 --allow-overwrite=true -d "$work/out" -o file.bin "$url" ;;
    "aria2c -x1") aria2c -q -x1 -s1 --allow-overwrite=true -d "$work/out" -o file.bin "$url" ;;
    "cvtool") "$cvtool" download "$url" "$out" >/dev/null ;;
    "cvtool --threads 5") "$cvtool" download "$url" "$out" --threads 5 >/dev/null ;;
  esac
}
export -f run_client
export work url cvtool

declare -A times rss
for ((r = 1; r <= rounds; r++)); do
  for name in "${clients[@]}"; do
    sync
    report="$work/time.txt"
    /usr/bin/time -v -o "$report" bash -c "run_client '$name'" || { echo "$name failed" >&2; exit 1; }
    got="$(md5sum "$work/out/file.bin" | cut -d' ' -f1)"
    [[ "$got" == "$expected" ]] || { echo "$name: wrong content" >&2; exit 1; }
    wall="$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,p,":"); s=0; for(i=1;i<=n;i++) s=s*60+p[i]; print s}' "$report")"
    kb="$(awk -F': ' '/Maximum resident set size/ {print $2}' "$report")"
    times[$name]+="$wall "
    rss[$name]+="$kb "
    printf 'round %d  %-20s %7.2f s  %7d KiB\n' "$r" "$name" "$wall" "$kb" >&2
  done
done

median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else print (a[NR/2]+a[NR/2+1])/2}'; }
maxof() { tr ' ' '\n' | grep -v '^$' | sort -g | tail -1; }

curl_t="$(echo "${times[curl]}" | median)"
echo
echo "file: ${size_mb} MiB from nginx on 127.0.0.1, ${rounds} rounds, median wall time"
printf '%-20s %9s %11s %12s %14s\n' client "time s" "MiB/s" "time/curl" "peak RSS MiB"
for name in "${clients[@]}"; do
  t="$(echo "${times[$name]}" | median)"
  m="$(echo "${rss[$name]}" | maxof)"
  awk -v n="$name" -v t="$t" -v c="$curl_t" -v s="$size_mb" -v m="$m" \
    'BEGIN {printf "%-20s %9.2f %11.1f %12.2f %14.1f\n", n, t, s / t, t / c, m / 1024}'
done
cv_t="$(echo "${times[cvtool]}" | median)"
a1_t="$(echo "${times[aria2c -x1]}" | median)"
awk -v cv="$cv_t" -v c="$curl_t" -v a="$a1_t" 'BEGIN {
  printf "goal: cvtool within 1.25x of curl: %s (%.2fx); at least as fast as aria2c -x1: %s\n",
    (cv <= 1.25 * c ? "yes" : "no"), cv / c, (cv <= a ? "yes" : "no") }'
