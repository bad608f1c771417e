#!/usr/bin/env bash
# Add-on list benchmark: the real main window, started offscreen against the stand-in
# server with a stored session, on worlds of 10, 1,000 and 10,000 mapped add-ons made
# from the demo world (build/bench/listfill-bench writes and starts them).
#
#   bench/listfill.sh [BUILD_DIR] [RUNS]      (defaults: build, 3)
#   CV_BENCH_SIZES="10 1000" bench/listfill.sh   (other sizes; the first is the base)
#
# The sizes start in turns, round by round. For each size: the median time from the
# window's construction to a filled list (the waiting overlay hidden, every row
# visible, one grab() of the window done) and its processor time, the ratio to the
# first size's start, the median peak resident memory, the memory per row = (peak RSS
# at N - peak RSS at the first size) / (N - the first size), the same for the heap in
# use when filled (what the rows hold, without what the allocator keeps of freed
# blocks), and how many times a start built the list. Goals: 1,000 add-ons at most 4x
# and 10,000 at most 30x the 10-add-on start, at most 40 KiB per row, one build.
# Then, per size, three actions in the filled window, each as the median of its
# ratio to the same start's fill: a filter change that keeps one row, the filter
# cleared (every row back), and a Refresh (until the new rows are shown and the
# overlay is gone), with the peak memory after the Refresh against the peak after the
# fill. Goals: at 10,000 add-ons every row back at most 0.2x the fill and narrowing at
# most 0.1x; at 1,000 either change (one keystroke) at most 0.05x; a Refresh at most
# 1.1x the fill and its peak memory at most 1.1x the fill's.
# Everything lives in a temporary folder (also HOME for the program); a start that is
# not filled within CV_BENCH_TIMEOUT_S seconds (default 600) counts as failed.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
runs="${2:-3}"
bench="$build/bench/listfill-bench"
[[ -x "$bench" ]] || { echo "no listfill-bench at $bench (build first)" >&2; exit 2; }
read -r -a sizes <<<"${CV_BENCH_SIZES:-10 1000 10000}"

work="$(mktemp -d "${TMPDIR:-/tmp}/cv-bench-listfill.XXXXXX")"
trap '[[ -n "${CV_BENCH_KEEP:-}" ]] || rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen

results="$work/results.txt"
: >"$results"
for n in "${sizes[@]}"; do
  echo "world of $n add-ons..." >&2
  "$bench" world "$n" "$work/world-$n" >&2
done
# The sizes in turns, one start of each per round: a machine that slows down or speeds
# up during the run then weighs on every size alike, not on the ratio.
for ((r = 1; r <= runs; r++)); do
  for n in "${sizes[@]}"; do
    # Every start on a fresh copy: a start writes settings and logs.
    rm -rf "$work/run"
    cp -a "$work/world-$n" "$work/run"
    line="$("$bench" run "$work/run" 2>/dev/null | grep '^rows=' || true)"
    echo "  round $r, $n add-ons: ${line:-failed}" >&2
    echo "$n ${line:-failed}" >>"$results"
  done
done

python3 - "$results" "${sizes[@]}" <<'PY'
import statistics, sys

path, sizes = sys.argv[1], [int(s) for s in sys.argv[2:]]
runs = {n: [] for n in sizes}
failed = {n: 0 for n in sizes}
for line in open(path):
    n, rest = line.split(" ", 1)
    n = int(n)
    if not rest.startswith("rows="):
        failed[n] += 1
        continue
    runs[n].append(dict(kv.split("=") for kv in rest.split()))

def median(n, key):
    values = [float(r[key]) for r in runs[n]]
    return statistics.median(values) if values else None

base = sizes[0]
base_ms, base_kib = median(base, "ms"), median(base, "peak_kib")
def heap_per_row(n):
    # The heap in use at filled, per row (glibc only; "-" elsewhere).
    if n == base or not all(float(r.get("heap_kib", -1)) >= 0 for r in runs[n] + runs[base]):
        return "%10s" % "-"
    return "%6.1f KiB" % ((median(n, "heap_kib") - median(base, "heap_kib")) / (n - base))

print("%8s  %10s  %10s  %8s  %10s  %10s  %10s  %6s" % ("add-ons", "filled", "cpu", "ratio", "peak RSS", "per row",
                                                       "heap/row", "builds"))
ok = True
for n in sizes:
    ms, cpu, kib = median(n, "ms"), median(n, "cpu_ms"), median(n, "peak_kib")
    if ms is None:
        print("%8d  not filled (%d of %d runs failed)" % (n, failed[n], failed[n]))
        ok = False
        continue
    builds = max(float(r["builds"]) for r in runs[n])
    ratio = ms / base_ms if base_ms else float("nan")
    per_row = (kib - base_kib) / (n - base) if n != base else None
    print("%8d  %8.0f ms  %8.0f ms  %7.1fx  %7.0f MiB  %s  %s  %6.0f" % (
        n, ms, cpu, ratio, kib / 1024, ("%6.1f KiB" % per_row) if per_row is not None else "%10s" % "-",
        heap_per_row(n), builds))
    if failed[n]:
        print("          (%d of %d runs not filled)" % (failed[n], failed[n] + len(runs[n])))
        ok = False
    if builds > 1.0:
        ok = False

def verdict(good):
    return "OK" if good else "OVER"

print()
if 1000 in runs and runs[1000] and base_ms:
    r = median(1000, "ms") / base_ms
    print("1,000 add-ons: %.1fx the %d-add-on start (goal: at most 4x) %s" % (r, base, verdict(r <= 4)))
if 10000 in runs and runs[10000] and base_ms:
    r = median(10000, "ms") / base_ms
    print("10,000 add-ons: %.1fx the %d-add-on start (goal: filled, at most 30x) %s" % (r, base, verdict(r <= 30)))
worst = max(((median(n, "peak_kib") - base_kib) / (n - base) for n in sizes[1:] if runs[n]), default=None)
if worst is not None:
    print("memory per row: at most %.1f KiB (goal: at most 40 KiB) %s" % (worst, verdict(worst <= 40)))
print("list built once per start: %s" % verdict(all(float(r["builds"]) <= 1.0 for n in sizes for r in runs[n])))

# The actions, each start's against its own fill.
def ratio(n, key, base_key="ms"):
    values = [float(r[key]) / float(r[base_key]) for r in runs[n]
              if float(r.get(key, -1)) >= 0 and float(r[base_key]) > 0]
    return statistics.median(values) if values else None

def shown(value, unit="x"):
    return "%8s" % "-" if value is None else "%7.3f%s" % (value, unit)

print()
print("%8s  %10s  %8s  %10s  %8s  %10s  %8s  %9s  %9s" % ("add-ons", "narrow", "ratio", "all back", "ratio",
                                                             "refresh", "ratio", "peak", "overlay"))
for n in sizes:
    if not runs[n]:
        continue
    def ms(key):
        value = median(n, key) if all(key in r for r in runs[n]) else None
        return "%7.0f ms" % value if value is not None and value >= 0 else "%10s" % "-"
    print("%8d  %s  %s  %s  %s  %s  %s  %s  %6.0f ms" % (
        n, ms("narrow_ms"), shown(ratio(n, "narrow_ms")), ms("widen_ms"), shown(ratio(n, "widen_ms")),
        ms("refresh_ms"), shown(ratio(n, "refresh_ms")), shown(ratio(n, "refresh_peak_kib", "peak_kib")),
        max(float(r.get("overlay_early_ms", 0)) for r in runs[n])))
print("(ratios: medians of each start's action against its own fill; peak: RSS after the Refresh against after "
      "the fill; overlay: the longest it was gone before the new rows were shown)")
print()

def goal(label, value, limit):
    global ok
    if value is None:
        print("%s: not measured" % label)
        ok = False
        return
    good = value <= limit
    ok = ok and good
    print("%s: %.3fx the fill (goal: at most %gx) %s" % (label, value, limit, verdict(good)))

if 10000 in runs and runs[10000]:
    goal("10,000 add-ons, every row back", ratio(10000, "widen_ms"), 0.2)
    goal("10,000 add-ons, narrowing to one row", ratio(10000, "narrow_ms"), 0.1)
if 1000 in runs and runs[1000]:
    keystroke = [ratio(1000, "narrow_ms"), ratio(1000, "widen_ms")]
    goal("1,000 add-ons, one keystroke (the slower change)", None if None in keystroke else max(keystroke), 0.05)
for n in sizes:
    if n >= 1000 and runs[n]:
        goal("%d add-ons, Refresh" % n, ratio(n, "refresh_ms"), 1.1)
        goal("%d add-ons, peak memory after a Refresh" % n, ratio(n, "refresh_peak_kib", "peak_kib"), 1.1)
sys.exit(0 if ok else 1)
PY
