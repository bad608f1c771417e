#!/usr/bin/env bash
# Disk scan benchmark: `cvtool scan` against `find ROOT -name Aircraft.cfg` on a
# generated simulator tree of 200,000 files in 20,000 folders, with a generated
# catalogue of 50 aircraft add-ons found by their "Aircraft.cfg" (40 installed) and
# 10 X-Plane add-ons found by walks of the X-Plane tree (5 installed).
#
#   bench/scan.sh [BUILD_DIR]     (default: build)
#
# Everything happens in a temporary folder that is used as HOME for cvtool, so the
# real data folder is never touched. Prints both times (best of 3, warm cache), the
# ratio and whether it is within the goal of 3x.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
cvtool="$build/tools/cvtool"
[[ -x "$cvtool" ]] || { echo "no cvtool at $cvtool (build first)" >&2; exit 2; }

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

best() {  # best wall time of 3 runs, in seconds
    python3 - "$@" <<'PY'
import subprocess, sys, time
best = None
for _ in range(3):
    start = time.perf_counter()
    subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, check=True)
    t = time.perf_counter() - start
    best = t if best is None or t < best else best
print("%.3f" % best)
PY
}

finds=$("$cvtool" scan | grep -c '^addonFound(' || true)
completed=$("$cvtool" scan | grep -c '^searchCompleted(true)' || true)
cfgs=$(find "$sims" -name Aircraft.cfg | wc -l)
echo "cvtool scan: $finds finds (expected 45), $completed searchCompleted; find: $cfgs Aircraft.cfg"

t_find=$(best find "$sims" -name Aircraft.cfg)
t_scan=$(best "$cvtool" scan)
ratio=$(python3 -c "print('%.2f' % ($t_scan / $t_find))")
verdict=$(python3 -c "print('OK' if $t_scan / $t_find <= 3 else 'OVER')")
printf 'find ROOT -name Aircraft.cfg: %s s\n' "$t_find"
printf 'cvtool scan:                  %s s\n' "$t_scan"
printf 'ratio scan/find:              %s (goal: at most 3.00) %s\n' "$ratio" "$verdict"
[[ "$finds" == 45 && "$completed" == 1 ]]
