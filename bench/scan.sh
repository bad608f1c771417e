#!/usr/bin/env bash
# Disk scan benchmark: `cvtool scan` against `find ROOT -name Aircraft.cfg` on a
# generated simulator tree of 200,000 files in 20,000 folders, with a generated
# catalogue of 50 aircraft add-ons found by their "Aircraft.cfg" (40 installed) and
# 10 X-Plane add-ons found by walks of the X-Plane tree (5 installed).
#
#   bench/scan.sh [BUILD_DIR] [ROUNDS]     (defaults: build, 9)
#   CV_BENCH_BASE=OTHER_BUILD bench/scan.sh build
#
# Everything happens in a temporary folder that is used as HOME for cvtool, so the
# real data folder is never touched. Each round runs find, cvtool scan and (with
# CV_BENCH_BASE) the other build's cvtool scan once each, warm cache, in an order that
# turns from round to round; the figures are medians over the rounds, and each ratio
# is the median of the ratios within the rounds, so that a slow minute of a loaded
# machine weighs on both sides of a ratio alike. With a base build the two builds'
# scans must report the same finds in the same order.
#
# Goals: cvtool scan at most 1.3x find; at most 1.0x the base build.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
rounds="${2:-9}"
cvtool="$build/tools/cvtool"
[[ -x "$cvtool" ]] || { echo "no cvtool at $cvtool (build first)" >&2; exit 2; }
base_cvtool=""
if [[ -n "${CV_BENCH_BASE:-}" ]]; then
  base_cvtool="$CV_BENCH_BASE/tools/cvtool"
  [[ -x "$base_cvtool" ]] || { echo "no cvtool at $base_cvtool" >&2; exit 2; }
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/cv-bench-scan.XXXXXX")"
trap '[[ -n "${CV_BENCH_KEEP:-}" ]] || rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME/aerovanta/cyclevane"
sims="$work/sims"

python3 - "$sims" "$HOME/aerovanta/cyclevane" <<'PY'
import os, sys, uuid

sims, data = sys.argv[1], sys.argv[2]
fsx, xp = os.path.join(sims, "FSX"), os.path.join(sims, "X-Plane 11")
folders = files = 0

def mk(path):
    global folders
    os.makedirs(path)
    folders += 1

def touch(path, text=""):
    global files
    with open(path, "w") as f:
        f.write(text)
    files += 1

# FSX: 400 aircraft folders directly below the root, each with 24 folders below it
# (10,000 folders) and 10 files per folder (100,000 files). 60 of them hold an
# "Aircraft.cfg": 40 of the catalogue's aircraft and 20 others.
mk(fsx)
folders -= 1
for i in range(400):
    top = os.path.join(fsx, "Aircraft %03d" % i)
    mk(top)
    subs = [top]
    for j in range(24):
        sub = os.path.join(top, "part%02d" % (j % 6), "sub%02d" % j) if j >= 6 else os.path.join(top, "part%02d" % j)
        mk(sub)
        subs.append(sub)
    for k, folder in enumerate(subs):
        count = 10
        if folder == top and i % 20 < 3:
            n = (i // 20) * 3 + i % 20  # 0..59
            title = ("Bench Aircraft %02d" % n) if n < 40 else ("Other Aircraft %02d" % n)
            touch(os.path.join(top, "Aircraft.cfg"),
                  "[General]\natc_type=BENCH\n\n[fltsim.0]\ntitle=%s House\nsim=%s\nmodel=\n" % (title, title))
            count -= 1
        for f in range(count):
            touch(os.path.join(folder, "file%02d.dat" % f))
cfg_folder = {}
for i in range(400):
    if i % 20 < 3:
        cfg_folder[(i // 20) * 3 + i % 20] = "Aircraft %03d" % i

# X-Plane 11: Aircraft/<group>/<plane>/<9 folders>: 10,000 folders, 100,000 files.
mk(xp)
folders -= 1
planes = []
for g in range(100):
    for p in range(10):
        planes.append(os.path.join(xp, "Aircraft", "Group %02d" % g, "Plane %02d%d" % (g, p)))
mk(os.path.join(xp, "Aircraft"))
for g in range(100):
    mk(os.path.join(xp, "Aircraft", "Group %02d" % g))
for idx, plane in enumerate(planes):
    mk(plane)
    # The five installed X-Plane add-ons live late in the tree: three with a plugin
    # folder, two with their own ".acf" file.
    special = {950: ("fmc", 0), 960: ("fmc", 1), 970: ("fmc", 2), 980: ("acf", 3), 990: ("acf", 4)}.get(idx)
    subs = [plane]
    for j in range(7 if special and special[0] == "fmc" else 9):
        subs.append(os.path.join(plane, "objects%d" % j))
    if special and special[0] == "fmc":
        subs.append(os.path.join(plane, "plugins"))
        subs.append(os.path.join(plane, "plugins", "BenchFMC%02d" % special[1]))
    for folder in subs[1:]:
        mk(folder)
    for folder in subs:
        count = 10
        if folder == plane and special and special[0] == "acf":
            touch(os.path.join(plane, "BenchJet%02d.acf" % special[1]))
            count -= 1
        for f in range(count):
            touch(os.path.join(folder, "file%02d.obj" % f))

print("tree: %d files in %d folders" % (files, folders + 1), file=sys.stderr)

# The catalogue.
lines = ['<?xml version="1.0" encoding="UTF-8"?>',
         '<addonIndexes id="{%s}" cycle="1709" internalId="bench" description="bench" fileRevision="1">' % uuid.uuid4()]
def addon(name, mappings):
    lines.append(' <addon name="%s" guid="%s" revision="1" masterfile="%s.zip">' % (name, uuid.uuid4(), name.replace(" ", "")))
    lines.extend(mappings)
    lines.append(' </addon>')
for n in range(50):
    folder = cfg_folder[n] if n < 40 else "Missing %02d" % n
    pattern = ("Bench Aircraft %02d" % n) if n < 40 else ("Absent Aircraft %02d.*" % n)
    addon("Bench Aircraft %02d" % n, [
        '  <mapping platform="MAC" simulator="FSX" specified="auto">',
        '   <directory path="[SIMROOT]\\%s\\" fromregpath=""/>' % folder,
        '   <search><pattern value="%s"/><pattern value="Bench.*Variant %02d"/></search>' % (pattern, n),
        '  </mapping>'])
for n in range(10):
    if n in (0, 1, 2, 5, 6, 7):  # folder search below the X-Plane root
        addon("Bench FMC %02d" % n, [
            '  <mapping platform="MAC" simulator="XP11" specified="auto">',
            '   <directory path="[ADDONROOT]\\plugins\\BenchFMC%02d\\" fromregpath=""/>' % n,
            '   <search><filesystem path="[XP11ROOT]\\plugins\\BenchFMC%02d" filename="*"/></search>' % n,
            '  </mapping>'])
    else:  # file search for the aircraft's .acf
        addon("Bench Jet %02d" % n, [
            '  <mapping platform="MAC" simulator="XP11" specified="auto">',
            '   <directory path="" fromregpath=""/>',
            '   <search><filesystem path="[XP11ROOT]\\Aircraft" filename="BenchJet%02d.acf"/></search>' % n,
            '  </mapping>'])
lines.append('</addonIndexes>')
with open(os.path.join(data, "data.index"), "w") as f:
    f.write("\n".join(lines) + "\n")
with open(os.path.join(data, "settings.conf"), "w") as f:
    f.write("[simulators]\nFSX=%s\nXP11=%s\n" % (fsx, xp))
PY

out="$("$cvtool" scan)"
finds=$(grep -c '^addonFound(' <<<"$out" || true)
completed=$(grep -c '^searchCompleted(true)' <<<"$out" || true)
cfgs=$(find "$sims" -name Aircraft.cfg | wc -l)
echo "cvtool scan: $finds finds (expected 45), $completed searchCompleted; find: $cfgs Aircraft.cfg"
same=yes
if [[ -n "$base_cvtool" ]]; then
  if [[ "$out" == "$("$base_cvtool" scan)" ]]; then
    echo "base build's scan: the same finds, folders and order"
  else
    same=no
    echo "base build's scan: DIFFERENT output:"
    diff <("$base_cvtool" scan) <(echo "$out") | head -20 || true
  fi
fi

python3 - "$rounds" "$sims" "$cvtool" "$base_cvtool" <<'PY'
import os, statistics, subprocess, sys, time

rounds, sims, cvtool, base = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
commands = {"find": ["find", sims, "-name", "Aircraft.cfg"], "scan": [cvtool, "scan"]}
if base:
    commands["base"] = [base, "scan"]
names = list(commands)

def run(command):  # wall and user+system seconds of one run
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if status != 0:
        sys.exit("%s failed" % command)
    return wall, usage.ru_utime + usage.ru_stime

for name in names:  # warm the cache
    run(commands[name])
wall = {n: [] for n in names}
cpu = {n: [] for n in names}
for r in range(rounds):
    order = names[r % len(names):] + names[:r % len(names)]
    if r % 2:
        order.reverse()
    for name in order:
        w, c = run(commands[name])
        wall[name].append(w)
        cpu[name].append(c)

def ratio(a, b, times):
    return statistics.median(x / y for x, y in zip(times[a], times[b]))

label = {"find": "find ROOT -name Aircraft.cfg", "scan": "cvtool scan", "base": "cvtool scan (base build)"}
print("%d rounds, medians:                wall       cpu" % rounds)
for name in names:
    print("%-32s %7.3f s %7.3f s" % (label[name] + ":", statistics.median(wall[name]), statistics.median(cpu[name])))
goals = []
r = ratio("scan", "find", wall)
print("ratio scan/find (wall):          %.2f   (cpu %.2f)" % (r, ratio("scan", "find", cpu)))
goals.append(("scan at most 1.3x find", r <= 1.3))
if base:
    r = ratio("scan", "base", wall)
    print("ratio scan/base build (wall):    %.2f   (cpu %.2f)" % (r, ratio("scan", "base", cpu)))
    goals.append(("scan at most 1.0x the base build", r <= 1.0))
for text, ok in goals:
    print("goal: %s: %s" % (text, "OK" if ok else "OVER"))
PY
[[ "$finds" == 45 && "$completed" == 1 && "$same" == yes ]]
