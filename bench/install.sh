#!/usr/bin/env bash
# Weighs the all-or-nothing installation's journal: `cvtool install` of a package of
# 400 and of 4,000 files over the installed ones, and a restore of a 4,000-file backup
# (`cvtool restore ... 1` against the stand-in server's demo world), each timed with
# this build's cvtool and with another build's (the base), in alternate rounds.
# Prints the median wall and CPU (user + system) seconds of each, side by side.
# Goal: no slower than the base (the journal's marks cost no more than its paths did).
#
# usage: bench/install.sh [BUILD_DIR] BASE [ROUNDS]
#   BUILD_DIR   this build (default: build); its tools/cvtool and tools/standin-server
#   BASE        the base build's folder (its tools/cvtool), or a folder that holds its
#               cvtool; default: $CV_BENCH_BASE
#   ROUNDS      rounds per build and case (default: 7)
# CV_BENCH_SIZES changes the package sizes ("400 4000"), CV_BENCH_RESTORE the
# restore's files (4000; 0 skips the restore).
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
BASE_ARG=${2:-${CV_BENCH_BASE:-}}
[ -n "$BASE_ARG" ] || { echo "usage: bench/install.sh [BUILD_DIR] BASE [ROUNDS]" >&2; exit 2; }
BASE=$(cd "$BASE_ARG" && pwd)
ROUNDS=${3:-7}
SIZES=${CV_BENCH_SIZES:-400 4000}
RESTORE_FILES=${CV_BENCH_RESTORE:-4000}
OURS=$BUILD/tools/cvtool
THEIRS=$BASE/tools/cvtool
[ -x "$THEIRS" ] || THEIRS=$BASE/cvtool
SERVER=$BUILD/tools/standin-server

for tool in python3 /usr/bin/time "$OURS" "$THEIRS" "$SERVER"; do
  [ -x "$tool" ] || command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/cv-bench-install-XXXXXX")
SERVER_PID=
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# A package folder of N navigation-data-like files (about 2 KB each) in 20 folders,
# with the "index.xml" that lists them for XP11.
make_package() {
  python3 - "$1" "$2" "$3" <<'PY'
import os, random, sys
root, files, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
rnd = random.Random(seed)
os.makedirs(root, exist_ok=True)
entries = []
for i in range(files):
    folder = "nav%02d" % (i % 20)
    os.makedirs(os.path.join(root, folder), exist_ok=True)
    name = "%s/f%05d.dat" % (folder, i)
    with open(os.path.join(root, name), "wb") as f:
        f.write(b"".join(b"FIX%06d %+09.5f %+010.5f\n" % (rnd.randint(0, 999999), rnd.uniform(-90, 90),
                                                          rnd.uniform(-180, 180)) for _ in range(70)))
    entries.append('<file source="%s" destination="%s"/>' % (name, name))
with open(os.path.join(root, "index.xml"), "w") as f:
    f.write('<?xml version="1.0"?>\n<files cycle="2401" revision="1"><sim simulator="XP11">%s</sim></files>\n'
            % "".join(entries))
PY
}

median() { sort -n | awk '{a[NR]=$1} END {if (NR%2) printf "%.3f", a[(NR+1)/2]; else printf "%.3f", (a[NR/2]+a[NR/2+1])/2}'; }

# Runs a command quietly; appends "wall cpu" to the file named first. A failure ends the bench.
timed() {
  local out=$1
  shift
  if ! /usr/bin/time -f "%e %U %S" -o "$WORK/time" "$@" >"$WORK/run.out" 2>&1; then
    echo "failed: $*" >&2
    tail -5 "$WORK/run.out" >&2
    exit 1
  fi
  awk '{printf "%.3f %.3f\n", $1, $2 + $3}' "$WORK/time" >>"$out"
}

report() {  # label, base times file, our times file
  local bw bc ow oc
  bw=$(cut -d' ' -f1 "$2" | median); bc=$(cut -d' ' -f2 "$2" | median)
  ow=$(cut -d' ' -f1 "$3" | median); oc=$(cut -d' ' -f2 "$3" | median)
  awk -v l="$1" -v bw="$bw" -v bc="$bc" -v ow="$ow" -v oc="$oc" 'BEGIN {
    printf "%-26s %8.3f %8.3f %8.3f %8.3f %+7.1f%% %+7.1f%%\n", l, bw, ow, bc, oc, (ow/bw-1)*100, (oc/bc-1)*100 }'
}

export HOME="$WORK/home"
mkdir -p "$HOME"
printf "%-26s %8s %8s %8s %8s %8s %8s\n" "median of $ROUNDS (s)" "wall" "wall" "cpu" "cpu" "wall" "cpu"
printf "%-26s %8s %8s %8s %8s %8s %8s\n" "" "base" "ours" "base" "ours" "ours/" "ours/"

for n in $SIZES; do
  make_package "$WORK/package-$n" "$n" 7
  target="$WORK/addon-$n"
  # Installed once, so that every timed run replaces installed files.
  "$THEIRS" install "$WORK/package-$n" "$target" XP11 >/dev/null
  : >"$WORK/base-$n"; : >"$WORK/ours-$n"
  for r in $(seq 1 "$ROUNDS"); do
    timed "$WORK/base-$n" "$THEIRS" install "$WORK/package-$n" "$target" XP11
    timed "$WORK/ours-$n" "$OURS" install "$WORK/package-$n" "$target" XP11
  done
  report "install, $n files" "$WORK/base-$n" "$WORK/ours-$n"
done

if [ "$RESTORE_FILES" -gt 0 ]; then
  # The demo world, its A320 (FSX) mapping enlarged to RESTORE_FILES files, backed up once.
  export HOME="$WORK/demo/home"
  "$SERVER" --demo "$WORK/demo" >"$WORK/server.out" 2>&1 &
  SERVER_PID=$!
  for _ in $(seq 1 100); do grep -q listening "$WORK/server.out" 2>/dev/null && break; sleep 0.1; done
  addon=3f2a6c1e-7b4d-4e8a-9c21-5d0e8f7a1b01
  mapping=c1a0f3d2-5e6b-4a7c-8d9e-0f1a2b3c4d51
  "$OURS" login demo demo-pilot >/dev/null
  "$OURS" index-run >/dev/null
  folder="$WORK/demo/sims/FSX/Aerovanta Skyliner A320/VURData"
  make_package "$WORK/restore-files" "$RESTORE_FILES" 11
  python3 - "$WORK/restore-files" "$folder" "$addon" <<'PY'
import os, shutil, sys
source, folder, addon = sys.argv[1:4]
names = []
for top, _, files in os.walk(source):
    for name in files:
        rel = os.path.relpath(os.path.join(top, name), source)
        if rel == "index.xml":
            continue
        os.makedirs(os.path.dirname(os.path.join(folder, rel)), exist_ok=True)
        shutil.copyfile(os.path.join(source, rel), os.path.join(folder, rel))
        names.append(rel)
with open(os.path.join(folder, addon + ".index"), "w") as f:
    f.write('<?xml version="1.0" encoding="UTF-8"?>\n<fileMapping name="Aerovanta Skyliner A320" cycle="1709" '
            'revision="1">\n<simulator simulator="FSX">\n%s</simulator>\n</fileMapping>\n'
            % "".join('<file source="%s" destination="%s"/>\n' % (n, n) for n in sorted(names)))
PY
  "$OURS" backup "$addon" "$mapping" --no-index-update >"$WORK/backup.out" 2>&1 || { cat "$WORK/backup.out" >&2; exit 1; }
  archive=$(ls "$HOME"/aerovanta/cyclevane/backup/*.bak | head -1)
  : >"$WORK/base-restore"; : >"$WORK/ours-restore"
  for r in $(seq 1 "$ROUNDS"); do
    timed "$WORK/base-restore" "$THEIRS" restore "$archive" 1 "$addon" "$mapping" --no-index-update
    timed "$WORK/ours-restore" "$OURS" restore "$archive" 1 "$addon" "$mapping" --no-index-update
  done
  report "restore, $RESTORE_FILES files" "$WORK/base-restore" "$WORK/ours-restore"
fi
