#!/usr/bin/env bash
# Times the backup archive writer and the package installation on a generated
# add-on of about 200 MB in 5,000 files, against zip -6 -P and unzip -P.
#
# usage: bench/archive.sh [BUILD_DIR] [ROUNDS]
# Goal: archive within 1.1x of zip, installation within 1.2x of unzip.
# CV_BENCH_FILES and CV_BENCH_MB change the add-on's size. CV_BENCH_MALLOC=1 runs
# cvtool with glibc's trim and mmap thresholds raised (256 MiB), which shows how much
# of the archive time goes to returning per-entry buffers to the kernel.
set -euo pipefail

BUILD=${1:-build}
ROUNDS=${2:-5}
CVTOOL=$(cd "$BUILD" && pwd)/tools/cvtool
FILES=${CV_BENCH_FILES:-5000}
TOTAL_MB=${CV_BENCH_MB:-200}
PASSWORD=bench-password

for tool in zip unzip python3 "$CVTOOL"; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/cv-bench-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
# cvtool keeps its data folder under HOME: give it a throw-away one.
export HOME="$WORK/home"
mkdir -p "$HOME"

ADDON="$WORK/addon"
echo "generating $FILES files, $TOTAL_MB MB in $ADDON ..."
python3 - "$ADDON" "$FILES" "$TOTAL_MB" <<'PY'
import os, random, sys
root, files, mb = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
size = mb * 1024 * 1024 // files
rnd = random.Random(7)
words = [bytes(rnd.choice(b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789") for _ in range(rnd.randint(3, 9))) for _ in range(4000)]
for i in range(files):
    folder = os.path.join(root, "nav%02d" % (i % 20))
    os.makedirs(folder, exist_ok=True)
    # Navigation-data-like text (compressible) with a random tail (not).
    parts, n = [], 0
    while n < size * 3 // 4:
        line = b" ".join(rnd.choice(words) for _ in range(8)) + b" %d.%06d\n" % (rnd.randint(-90, 90), rnd.randint(0, 999999))
        parts.append(line); n += len(line)
    data = b"".join(parts)[: size * 3 // 4] + os.urandom(size - size * 3 // 4)
    with open(os.path.join(folder, "f%05d.dat" % i), "wb") as f:
        f.write(data)
PY
du -sh "$ADDON" | sed 's/^/size: /'

median() { sort -n | awk '{a[NR]=$1} END {if (NR%2) print a[(NR+1)/2]; else printf "%.3f\n", (a[NR/2]+a[NR/2+1])/2}'; }
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f\n", b-a}'; }

if [ "${CV_BENCH_MALLOC:-0}" = 1 ]; then
  CVTOOL_ENV=(env MALLOC_TRIM_THRESHOLD_=268435456 MALLOC_MMAP_THRESHOLD_=268435456)
  echo "cvtool runs with raised malloc trim/mmap thresholds"
else
  CVTOOL_ENV=(env)
fi

declare -a T_OURS_ZIP T_ZIP T_OURS_UNZIP T_UNZIP
for r in $(seq 1 "$ROUNDS"); do
  rm -f "$WORK/ours.zip" "$WORK/theirs.zip"
  t0=$(now); "${CVTOOL_ENV[@]}" "$CVTOOL" bench-archive "$ADDON" "$WORK/ours.zip" "$PASSWORD" >/dev/null; t1=$(now)
  T_OURS_ZIP+=("$(elapsed "$t0" "$t1")")
  t0=$(now); (cd "$ADDON" && zip -q -6 -j -P "$PASSWORD" -r "$WORK/theirs.zip" .); t1=$(now)
  T_ZIP+=("$(elapsed "$t0" "$t1")")

  rm -rf "$WORK/out-ours" "$WORK/out-theirs"; mkdir -p "$WORK/out-ours" "$WORK/out-theirs"
  t0=$(now); "${CVTOOL_ENV[@]}" "$CVTOOL" bench-install "$WORK/ours.zip" "$PASSWORD" "$WORK/out-ours" >/dev/null; t1=$(now)
  T_OURS_UNZIP+=("$(elapsed "$t0" "$t1")")
  t0=$(now); unzip -q -P "$PASSWORD" "$WORK/ours.zip" -d "$WORK/out-theirs"; t1=$(now)
  T_UNZIP+=("$(elapsed "$t0" "$t1")")
  echo "round $r: archive ${T_OURS_ZIP[-1]}s (zip ${T_ZIP[-1]}s), install ${T_OURS_UNZIP[-1]}s (unzip ${T_UNZIP[-1]}s)"
done

# The two tools must agree on what they produced.
unzip -q -t -P "$PASSWORD" "$WORK/ours.zip" >/dev/null || { echo "unzip rejects our archive" >&2; exit 1; }
diff -rq "$WORK/out-ours" "$WORK/out-theirs" >/dev/null || { echo "installed files differ from unzip's" >&2; exit 1; }

m_oz=$(printf '%s\n' "${T_OURS_ZIP[@]}" | median)
m_z=$(printf '%s\n' "${T_ZIP[@]}" | median)
m_ou=$(printf '%s\n' "${T_OURS_UNZIP[@]}" | median)
m_u=$(printf '%s\n' "${T_UNZIP[@]}" | median)
ls -l "$WORK/ours.zip" "$WORK/theirs.zip" | awk '{print "archive size: " $5 " " $NF}'
awk -v a="$m_oz" -v b="$m_z" -v c="$m_ou" -v d="$m_u" -v n="$ROUNDS" 'BEGIN {
  printf "medians of %d rounds\n", n
  printf "backup archive: %.3fs   zip -6 -P: %.3fs   ratio %.2f (goal <= 1.10)\n", a, b, a/b
  printf "installation:   %.3fs   unzip -P:  %.3fs   ratio %.2f (goal <= 1.20)\n", c, d, c/d
}'
