#!/usr/bin/env bash
# XML shapes benchmark: time and peak memory (`/usr/bin/time -v`) of `cvtool
# parse-index`, `install` and `backup-list` on files in the shapes every reader
# refuses (an entity of 4,000 characters referenced 20,000 times in an attribute and in
# text, a parameter entity, an external entity, an element with 40,000 attributes),
# next to a normal file of each kind; then a legitimate catalogue of 10,000 add-ons read
# by both builds in turns, with the median ratio (goal: at most 1.05).
#
#   bench/xmlshapes.sh AFTER_CVTOOL [BEFORE_CVTOOL]
#
# With BEFORE_CVTOOL (a build without the refusals) every run is made by both, one
# after the other. Runs happen in a temporary HOME; each one is stopped after
# CV_BENCH_TIMEOUT seconds (default 120) and counted as such.
set -euo pipefail

after="${1:?usage: bench/xmlshapes.sh AFTER_CVTOOL [BEFORE_CVTOOL]}"
before="${2:-}"
rounds="${CV_BENCH_ROUNDS:-7}"
limit="${CV_BENCH_TIMEOUT:-120}"
work="$(mktemp -d "${TMPDIR:-/tmp}/cv-bench-xml.XXXXXX")"
trap '[[ -n "${CV_BENCH_KEEP:-}" ]] || rm -rf "$work"' EXIT
export HOME="$work/home"
data="$HOME/aerovanta/cyclevane"
mkdir -p "$data/backup"

python3 - "$work" <<'PY'
import os, sys, uuid, hashlib
work = sys.argv[1]
addon = "8c5b2f64-3d1e-4b7a-9f10-2a6c1e0d9b11"
mapping = "00000000-0000-0000-0000-0000000000aa"
big = '<!DOCTYPE r [<!ENTITY e "' + "x" * 4000 + '">]>'
many = "&e;" * 20000
attrs = "".join(' a%d="%d"' % (i, i) for i in range(40000))
shapes = {
    "normal": ("", "", ""),
    "entity-attribute": (big, ' note="' + many + '"', ""),
    "entity-text": (big, "", many),
    "parameter-entity": ("<!DOCTYPE r [<!ENTITY % p \"<!ENTITY e 'x'>\"> %p;]>", "", "&e;"),
    "external-entity": ('<!DOCTYPE r [<!ENTITY e SYSTEM "file:///etc/hostname">]>', "", "&e;"),
    "40000-attributes": ("", attrs, ""),
}
def catalogue(doctype, record, text):
    return ('<?xml version="1.0" encoding="utf-8"?>\n' + doctype +
            '<addonIndexes cycle="2401" id="{11111111-2222-3333-4444-555555555555}">'
            '<addon name="A" guid="{%s}" masterfile="m" revision="2"%s><mapping platform="MAC" simulator="XP11">'
            '<directory path="/x"/>%s</mapping></addon></addonIndexes>' % (addon, record, text))
def filelist(doctype, record, text):
    return ('<?xml version="1.0"?>\n' + doctype + '<files cycle="2301" revision="2"><sim simulator="XP11"%s>'
            '<file name="a.dat"/></sim>%s</files>' % (record, text))
archive = "%s_20240101000000.bak" % mapping
def backups(doctype, record, text, digest):
    return ('<?xml version="1.0" encoding="utf-8"?>\n' + doctype + '<backupfiles><addon guid="%s" mappingGuid="%s"%s>'
            '<file hash="%s" cycle="1" revision="1" name="%s"/>%s</addon></backupfiles>'
            % (addon, mapping, record, digest, archive, text))
blob = b"z" * 2048
digest = hashlib.md5(blob[:1024]).hexdigest()
for name, (doctype, record, text) in shapes.items():
    d = os.path.join(work, name)
    os.makedirs(os.path.join(d, "package"))
    os.makedirs(os.path.join(d, "target"))
    open(os.path.join(d, "data.index"), "w").write(catalogue(doctype, record, text))
    open(os.path.join(d, "package", "index.xml"), "w").write(filelist(doctype, record, text))
    open(os.path.join(d, "package", "a.dat"), "w").write("new")
    open(os.path.join(d, "backup.index"), "w").write(backups(doctype, record, text, digest))
open(os.path.join(work, "home/aerovanta/cyclevane/backup", archive), "wb").write(blob)
# A legitimate catalogue of 10,000 add-ons with two mappings each.
parts = ['<?xml version="1.0" encoding="utf-8"?>\n<addonIndexes cycle="2401" '
         'id="{11111111-2222-3333-4444-555555555555}" fileRevision="7" internalId="9">']
for i in range(10000):
    g = uuid.UUID(int=i + 1)
    parts.append('<addon name="Add-on %d &amp; friends" guid="{%s}" masterfile="master_%d" revision="3">'
                 '<mapping platform="MAC" simulator="XP11"><directory path="[SIMROOT]\\Aircraft\\A%d"/>'
                 '<filesystem path="Aircraft\\A%d" filename="a%d.acf"/><pattern value="A%d*"/></mapping>'
                 '<mapping platform="WINDOWS" simulator="FSX"><directory path="[SIMROOT]\\SimObjects\\A%d"/>'
                 '<registry path="HKLM\\Software\\A%d" value="Path"/></mapping></addon>' % ((i,) * 9))
parts.append("</addonIndexes>\n")
open(os.path.join(work, "catalogue.index"), "w").write("\n".join(parts))
PY

# One run: prints "exit seconds maxrss-MiB cpu-seconds".
measure() {
    local out="$work/time.txt"
    local code=0
    /usr/bin/time -v -o "$out" timeout "$limit" "$@" >/dev/null 2>&1 || code=$?
    local wall rss cpu
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,p,":"); s=0; for(i=1;i<=n;i++) s=s*60+p[i]; print s}' "$out")
    rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2/1024}' "$out")
    cpu=$(awk -F': ' '/User time|System time/ {s+=$2} END {printf "%.2f", s}' "$out")
    echo "$code $wall $rss $cpu"
}

tools=(after)
[[ -n "$before" ]] && tools=(before after)
printf '%-18s %-17s %-7s %5s %9s %9s %9s\n' command shape build exit seconds MiB cpu-s
for shape in normal entity-attribute entity-text parameter-entity external-entity 40000-attributes; do
    d="$work/$shape"
    for kind in parse-index install backup-list; do
        for tool in "${tools[@]}"; do
            bin="$after"
            [[ "$tool" == before ]] && bin="$before"
            case "$kind" in
                parse-index) args=(parse-index "$d/data.index") ;;
                install)
                    rm -rf "$d/target" && mkdir -p "$d/target"
                    args=(install "$d/package" "$d/target" XP11)
                    ;;
                backup-list)
                    cp "$d/backup.index" "$data/backup/backup.index"
                    args=(backup-list 8c5b2f64-3d1e-4b7a-9f10-2a6c1e0d9b11)
                    ;;
            esac
            read -r code wall rss cpu < <(measure "$bin" "${args[@]}")
            printf '%-18s %-17s %-7s %5s %9s %9s %9s\n' "$kind" "$shape" "$tool" "$code" "$wall" "$rss" "$cpu"
        done
    done
done

[[ -n "$before" ]] || exit 0
echo
echo "catalogue of 10,000 add-ons ($(du -k "$work/catalogue.index" | cut -f1) KiB), $rounds rounds in turns:"
ratios=()
cpuratios=()
for ((r = 1; r <= rounds; ++r)); do
    # Which build goes first alternates, so that neither always meets a slow moment.
    if ((r % 2)); then
        read -r _ tb rb cb < <(measure "$before" parse-index "$work/catalogue.index")
        read -r _ ta ra ca < <(measure "$after" parse-index "$work/catalogue.index")
    else
        read -r _ ta ra ca < <(measure "$after" parse-index "$work/catalogue.index")
        read -r _ tb rb cb < <(measure "$before" parse-index "$work/catalogue.index")
    fi
    ratio=$(python3 -c "print('%.3f' % ($ta / $tb))")
    cpuratio=$(python3 -c "print('%.3f' % ($ca / $cb))")
    ratios+=("$ratio")
    cpuratios+=("$cpuratio")
    printf 'round %d: before %ss (cpu %ss) %sMiB, after %ss (cpu %ss) %sMiB, ratio %s (cpu %s)\n' \
        "$r" "$tb" "$cb" "$rb" "$ta" "$ca" "$ra" "$ratio" "$cpuratio"
done
python3 -c "
import statistics, sys
n = len(sys.argv) // 2
wall, cpu = [float(x) for x in sys.argv[1:n + 1]], [float(x) for x in sys.argv[n + 1:]]
for name, r in (('wall', wall), ('cpu', cpu)):
    m = statistics.median(r)
    print('median %s ratio %.3f (%s)' % (name, m, 'OK' if m <= 1.05 else 'OVER'))" "${ratios[@]}" "${cpuratios[@]}"
