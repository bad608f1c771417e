#!/usr/bin/env bash
# XML shapes benchmark: time and peak memory (`/usr/bin/time -v`) of `cvtool
# parse-index` (data.index and mapping.index), `install` (a package's index.xml) and
# `backup-list` (backup.index) on files in the shapes every reader refuses (an entity of
# 4,000 characters referenced 20,000 times in an attribute and in text, a parameter
# entity, an external entity, an element with 40,000 attributes, a 10 MB file of a
# million empty sibling elements: goal within 10 s and 256 MiB), next to a normal file
# of each kind; then the largest real files, which must still read (a catalogue and a
# mapping file of 20,000 add-ons, a package listing 100,000 files, a backup.index of
# 10,000 backups); then files of one text node (each kind at its size bound and one
# byte over, 200 MiB, 1.1 GB: over the bound refused within 10 s and 256 MiB, no lock
# left) and `cvtool index-run` downloading such a catalogue from the stand-in server
# built beside AFTER_CVTOOL (no "data.index.new" left); then a legitimate catalogue of
# 10,000 add-ons read by both builds in turns, with the median ratios of time and peak
# memory (goal: at most 1.05).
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
    "1M-siblings": ("", "", ""),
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
def mappingfile(doctype, record, text):
    return ('<?xml version="1.0" encoding="utf-8"?>\n' + doctype +
            '<addonIndexes><addon name="A" guid="%s"%s><mapping platform="MAC" simulator="XP11" '
            'mappingGuid="%s" specified="manual"><directory path="/x"/>%s</mapping></addon></addonIndexes>'
            % (addon, record, mapping, text))
def filelist(doctype, record, text, files='<file name="a.dat"/>'):
    return ('<?xml version="1.0"?>\n' + doctype + '<files cycle="2301" revision="2"><sim simulator="XP11"%s>'
            '%s</sim>%s</files>' % (record, files, text))
archive = "%s_20240101000000.bak" % mapping
def backups(doctype, record, text, digest, more=""):
    return ('<?xml version="1.0" encoding="utf-8"?>\n' + doctype + '<backupfiles><addon guid="%s" mappingGuid="%s"%s>'
            '<file hash="%s" cycle="1" revision="1" name="%s"/>%s%s</addon></backupfiles>'
            % (addon, mapping, record, digest, archive, more, text))
blob = b"z" * 2048
digest = hashlib.md5(blob[:1024]).hexdigest()
# A million empty siblings of ten bytes each, where each reader keeps what it reads:
# rule elements of a mapping, mappings of an add-on, files of a package, entries of a
# backed-up add-on.
million = 1000000
for name, (doctype, record, text) in shapes.items():
    d = os.path.join(work, name)
    os.makedirs(os.path.join(d, "package"))
    os.makedirs(os.path.join(d, "target"))
    siblings = name == "1M-siblings"
    open(os.path.join(d, "data.index"), "w").write(
        catalogue(doctype, record, "<rules>" + "<pattern/>" * million + "</rules>" if siblings else text))
    open(os.path.join(d, "mapping.index"), "w").write(
        mappingfile(doctype, record, text) if not siblings else mappingfile("", "", "").replace(
            "</mapping></addon>", "</mapping>" + "<mapping/>" * million + "</addon>"))
    open(os.path.join(d, "package", "index.xml"), "w").write(
        filelist(doctype, record, text, '<file name="a.dat"/>' + "<file/>\n\t\t" * million if siblings
                 else '<file name="a.dat"/>'))
    open(os.path.join(d, "package", "a.dat"), "w").write("new")
    open(os.path.join(d, "backup.index"), "w").write(
        backups(doctype, record, text, digest, "<file/>\n\t\t" * million if siblings else ""))
open(os.path.join(work, "home/aerovanta/cyclevane/backup", archive), "wb").write(blob)
# A legitimate catalogue of count add-ons with two mappings each. The 10,000-add-on
# one keeps the shape earlier figures were measured on (names with an entity, the
# number in place of the GUID).
def realcatalogue(count, suffix, guid):
    parts = ['<?xml version="1.0" encoding="utf-8"?>\n<addonIndexes cycle="2401" '
             'id="{11111111-2222-3333-4444-555555555555}" fileRevision="7" internalId="9">']
    for i in range(count):
        parts.append('<addon name="Add-on %d%s" guid="{%s}" masterfile="master_%d" revision="3">'
                     '<mapping platform="MAC" simulator="XP11"><directory path="[SIMROOT]\\Aircraft\\A%d"/>'
                     '<filesystem path="Aircraft\\A%d" filename="a%d.acf"/><pattern value="A%d*"/></mapping>'
                     '<mapping platform="WINDOWS" simulator="FSX"><directory path="[SIMROOT]\\SimObjects\\A%d"/>'
                     '<registry path="HKLM\\Software\\A%d" value="Path"/></mapping></addon>'
                     % ((i, suffix, guid(i)) + (i,) * 7))
    parts.append("</addonIndexes>\n")
    return "\n".join(parts)
open(os.path.join(work, "catalogue.index"), "w").write(realcatalogue(10000, " &amp; friends", lambda i: i))

# The largest real files, which must still read.
real = os.path.join(work, "real")
os.makedirs(os.path.join(real, "package"))
os.makedirs(os.path.join(real, "target"))
open(os.path.join(real, "data.index"), "w").write(realcatalogue(20000, "", lambda i: uuid.UUID(int=i + 1)))
parts = ['<?xml version="1.0" encoding="utf-8"?>\n\t<addonIndexes>']
for i in range(20000):
    parts.append(' <addon name="Add-on %d" guid="%s">\n  <mapping platform="MAC" simulator="XP11" cycle="2401" '
                 'revision="3" mappingGuid="%s" specified="auto">\n   <directory path="/sim/Aircraft/A%d"/>\n'
                 '  </mapping>\n </addon>' % (i, uuid.UUID(int=i + 1), uuid.UUID(int=1000000 + i), i))
parts.append("</addonIndexes>\n")
open(os.path.join(real, "mapping.index"), "w").write("\n".join(parts))
# 100,000 files in 100 folders; the install reads the list of another simulator, so
# that what is timed is the reading, not 100,000 copies.
entries = "".join('<directory name="D%02d">%s</directory>' % (f, "".join(
    '<file source="nav\\D%02d\\f%05d.dat" destination="f%05d.dat"/>' % (f, n, n)
    for n in range(f * 1000, f * 1000 + 1000))) for f in range(100))
open(os.path.join(real, "package", "index.xml"), "w").write(
    '<?xml version="1.0"?>\n<files cycle="2301" revision="2"><sim simulator="XP11">%s</sim>'
    '<sim simulator="XP12"><file name="a.dat"/></sim></files>' % entries)
open(os.path.join(real, "package", "a.dat"), "w").write("new")
# 10,000 backups of 100 add-ons, each archive present and intact.
folder = os.path.join(work, "home/aerovanta/cyclevane/backup")
parts = ['<?xml version="1.0" encoding="utf-8"?>\n<backupfiles>']
for a in range(100):
    m = uuid.UUID(int=2000000 + a)
    parts.append('<addon guid="%s" mappingGuid="%s">' % (uuid.UUID(int=a + 1), m))
    for b in range(100):
        name = "%s_2024%02d%02d%02d0000.bak" % (m, 1 + b // 28 % 12, 1 + b % 28, b % 24)
        data = (name * 40).encode()[:1500]
        open(os.path.join(folder, name), "wb").write(data)
        parts.append('<file hash="%s" cycle="2401" revision="%d" name="%s"/>'
                     % (hashlib.md5(data[:1024]).hexdigest(), b, name))
    parts.append("</addon>")
parts.append("</backupfiles>\n")
open(os.path.join(real, "backup.index"), "w").write("\n".join(parts))
PY

# One run: prints "exit seconds maxrss-MiB cpu-seconds".
measure() {
    local out="$work/time.txt"
    local code=0
    /usr/bin/time -v -o "$out" timeout "$limit" "$@" >"$work/output.txt" 2>&1 || code=$?
    local wall rss cpu
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n=split($2,p,":"); s=0; for(i=1;i<=n;i++) s=s*60+p[i]; print s}' "$out")
    rss=$(awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2/1024}' "$out")
    cpu=$(awk -F': ' '/User time|System time/ {s+=$2} END {printf "%.2f", s}' "$out")
    echo "$code $wall $rss $cpu"
}

tools=(after)
[[ -n "$before" ]] && tools=(before after)
printf '%-18s %-17s %-7s %5s %9s %9s %9s\n' command shape build exit seconds MiB cpu-s
run() {  # kind folder build: prints the row's figures
    local kind="$1" d="$2" bin="$after"
    [[ "$3" == before ]] && bin="$before"
    case "$kind" in
        parse-index) args=(parse-index "$d/data.index") ;;
        parse-mapping) args=(parse-index "$d/mapping.index") ;;
        install)
            rm -rf "$d/target" && mkdir -p "$d/target"
            args=(install "$d/package" "$d/target" "$4")
            ;;
        backup-list)
            cp "$d/backup.index" "$data/backup/backup.index"
            args=(backup-list "$5")
            ;;
    esac
    measure "$bin" "${args[@]}"
}

for shape in normal 1M-siblings entity-attribute entity-text parameter-entity external-entity 40000-attributes; do
    d="$work/$shape"
    for kind in parse-index parse-mapping install backup-list; do
        for tool in "${tools[@]}"; do
            read -r code wall rss cpu < <(run "$kind" "$d" "$tool" XP11 8c5b2f64-3d1e-4b7a-9f10-2a6c1e0d9b11)
            printf '%-18s %-17s %-7s %5s %9s %9s %9s\n' "$kind" "$shape" "$tool" "$code" "$wall" "$rss" "$cpu"
        done
    done
done

echo
echo "the largest real files (must read: exit 0):"
for kind in parse-index parse-mapping install backup-list; do
    for tool in "${tools[@]}"; do
        read -r code wall rss cpu < <(run "$kind" "$work/real" "$tool" XP12 00000000-0000-0000-0000-000000000032)
        printf '%-18s %-17s %-7s %5s %9s %9s %9s\n' "$kind" real "$tool" "$code" "$wall" "$rss" "$cpu"
    done
done

# Files of one text node: each kind at its bound and one byte over it (the bounds of
# src/foundation/cxmlreader.h), then 200 MiB and 1.1 GB. Goal: over the bound refused
# (exit 1) within 10 s and 256 MiB, at the bound read or refused within 256 MiB; no
# "backup.index.lock" left. Written in pieces, one size at a time, and removed after.
bound_catalogue=$((32 * 1024 * 1024))
bound_filelist=$((24 * 1024 * 1024))
bound_backups=$((16 * 1024 * 1024))
text_files() {  # folder catalogue-bytes file-list-bytes backup-index-bytes
    python3 - "$@" <<'PY'
import hashlib, os, sys
d, sizes = sys.argv[1], [int(a) for a in sys.argv[2:5]]
addon = "8c5b2f64-3d1e-4b7a-9f10-2a6c1e0d9b11"
mapping = "00000000-0000-0000-0000-0000000000aa"
digest = hashlib.md5((b"z" * 2048)[:1024]).hexdigest()
archive = "%s_20240101000000.bak" % mapping
os.makedirs(os.path.join(d, "package"), exist_ok=True)
os.makedirs(os.path.join(d, "target"), exist_ok=True)
open(os.path.join(d, "package", "a.dat"), "w").write("new")
def write(name, size, head, tail):
    head, tail = head.encode(), tail.encode()
    piece = b"x" * (1 << 20)
    with open(os.path.join(d, name), "wb") as f:
        f.write(head)
        left = size - len(head) - len(tail)
        while left > 0:
            f.write(piece[:min(left, len(piece))])
            left -= len(piece)
        f.write(tail)
write("data.index", sizes[0], '<?xml version="1.0" encoding="utf-8"?>\n<addonIndexes cycle="2401" '
      'id="{11111111-2222-3333-4444-555555555555}"><addon name="A" guid="{%s}" masterfile="m" revision="2">'
      '<mapping platform="MAC" simulator="XP11"><directory path="/x"/>' % addon,
      "</mapping></addon></addonIndexes>")
write("mapping.index", sizes[0], '<?xml version="1.0" encoding="utf-8"?>\n<addonIndexes><addon name="A" guid="%s">'
      '<mapping platform="MAC" simulator="XP11" mappingGuid="%s" specified="manual"><directory path="/x"/>'
      % (addon, mapping), "</mapping></addon></addonIndexes>")
write(os.path.join("package", "index.xml"), sizes[1], '<?xml version="1.0"?>\n<files cycle="2301" revision="2">'
      '<sim simulator="XP11"><file name="a.dat"/></sim>', "</files>")
write("backup.index", sizes[2], '<?xml version="1.0" encoding="utf-8"?>\n<backupfiles><addon guid="%s" '
      'mappingGuid="%s"><file hash="%s" cycle="1" revision="1" name="%s">' % (addon, mapping, digest, archive),
      "</file></addon></backupfiles>")
PY
}
echo
echo "one text node (over the bound: exit 1 within 10 s and 256 MiB; lock: a backup.index.lock left):"
printf '%-18s %-17s %-7s %5s %9s %9s %9s %s\n' command shape build exit seconds MiB cpu-s lock
for shape in at-bound over-bound 200MiB 1.1GB; do
    d="$work/text-$shape"
    case "$shape" in
        at-bound) text_files "$d" "$bound_catalogue" "$bound_filelist" "$bound_backups" ;;
        over-bound) text_files "$d" $((bound_catalogue + 1)) $((bound_filelist + 1)) $((bound_backups + 1)) ;;
        200MiB) text_files "$d" 209715200 209715200 209715200 ;;
        1.1GB) text_files "$d" 1100000000 1100000000 1100000000 ;;
    esac
    for kind in parse-index parse-mapping install backup-list; do
        for tool in "${tools[@]}"; do
            rm -f "$data/backup/backup.index.lock"
            read -r code wall rss cpu < <(run "$kind" "$d" "$tool" XP11 8c5b2f64-3d1e-4b7a-9f10-2a6c1e0d9b11)
            lock=-
            [[ "$kind" == backup-list && -e "$data/backup/backup.index.lock" ]] && lock=left
            printf '%-18s %-17s %-7s %5s %9s %9s %9s %s\n' "$kind" "$shape" "$tool" "$code" "$wall" "$rss" "$cpu" "$lock"
        done
    done
    rm -rf "$d"
done
rm -f "$data/backup/backup.index" "$data/backup/backup.index.lock"

# The catalogue download of `cvtool index-run`: the stand-in (built beside
# AFTER_CVTOOL) serves a catalogue of one text node, with a stored catalogue to fall
# back on; "lying-size" has a size answer of 1000 bytes before a body over the bound.
# Goal: refused within 10 s and 256 MiB, the stored catalogue used, no
# "data.index.new" left.
standin="$(dirname "$after")/standin-server"
if [[ -x "$standin" ]]; then
    served="$work/served"
    mkdir -p "$served"
    port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    printf '[server]\naddress=http://127.0.0.1:%s\n' "$port" >"$data/settings.conf"
    server_pid=""
    stop_server() {
        if [[ -n "$server_pid" ]]; then
            kill "$server_pid" 2>/dev/null || true
            wait "$server_pid" 2>/dev/null || true
            server_pid=""
        fi
    }
    trap 'stop_server; [[ -n "${CV_BENCH_KEEP:-}" ]] || rm -rf "$work"' EXIT
    serve() {  # scenario JSON
        stop_server
        printf '%s\n' "$1" >"$work/scenario.json"
        "$standin" --root "$served" --port "$port" --scenario "$work/scenario.json" >"$work/server.log" 2>&1 &
        server_pid=$!
        for _ in $(seq 1 100); do
            grep -q listening "$work/server.log" 2>/dev/null && return 0
            sleep 0.05
        done
        echo "the stand-in did not start" >&2
        exit 1
    }
    echo
    echo "index-run downloading a catalogue of one text node (stored: the stored catalogue is used;"
    echo "new: a data.index.new left):"
    printf '%-18s %-17s %-7s %5s %9s %9s %9s %-6s %s\n' command served build exit seconds MiB cpu-s stored new
    for shape in over-bound lying-size 200MiB 1.1GB; do
        size=$((bound_catalogue + 1))
        scenario='{"faults": []}'
        case "$shape" in
            lying-size) scenario='{"faults": [{"target": "/data.index", "headLength": 1000}]}' ;;
            200MiB) size=209715200 ;;
            1.1GB) size=1100000000 ;;
        esac
        text_files "$work/text" "$size" 100 100
        mv "$work/text/data.index" "$served/data.index"
        rm -rf "$work/text"
        serve "$scenario"
        for tool in "${tools[@]}"; do
            bin="$after"
            [[ "$tool" == before ]] && bin="$before"
            cp "$work/normal/data.index" "$data/data.index"
            rm -f "$data/data.index.new"
            read -r code wall rss cpu < <(measure "$bin" index-run)
            new=-
            [[ -e "$data/data.index.new" ]] && new="left ($(du -m "$data/data.index.new" | cut -f1) MiB)"
            stored=no
            grep -q "stored one is used" "$work/output.txt" && stored=yes
            rm -f "$data/data.index.new"
            printf '%-18s %-17s %-7s %5s %9s %9s %9s %-6s %s\n' index-run "$shape" "$tool" "$code" "$wall" "$rss" \
                "$cpu" "$stored" "$new"
        done
    done
    stop_server
    rm -rf "$served" "$data/settings.conf" "$data/data.index"
fi

[[ -n "$before" ]] || exit 0
echo
echo "catalogue of 10,000 add-ons ($(du -k "$work/catalogue.index" | cut -f1) KiB), $rounds rounds in turns:"
ratios=()
cpuratios=()
memratios=()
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
    memratio=$(python3 -c "print('%.3f' % ($ra / $rb))")
    ratios+=("$ratio")
    cpuratios+=("$cpuratio")
    memratios+=("$memratio")
    printf 'round %d: before %ss (cpu %ss) %sMiB, after %ss (cpu %ss) %sMiB, ratio %s (cpu %s, memory %s)\n' \
        "$r" "$tb" "$cb" "$rb" "$ta" "$ca" "$ra" "$ratio" "$cpuratio" "$memratio"
done
python3 -c "
import statistics, sys
n = len(sys.argv) // 3
columns = [[float(x) for x in sys.argv[1 + i * n:1 + (i + 1) * n]] for i in range(3)]
for name, r in zip(('wall', 'cpu', 'memory'), columns):
    m = statistics.median(r)
    print('median %s ratio %.3f (%s)' % (name, m, 'OK' if m <= 1.05 else 'OVER'))" "${ratios[@]}" "${cpuratios[@]}" "${memratios[@]}"
