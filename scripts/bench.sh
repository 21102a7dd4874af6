#!/bin/bash
# Benchmark: how fast LVUNINST.EXE /Q removes an installation tree under Wine,
# against the floor for a Win32 program that never acts on a link's target
# (bench/mindel.cpp --safe-volume: open without following, compare the
# handle's own name, volume included, mark, close; --safe, the older floor
# that compared the path on the volume alone, and --safe-relative, each entry
# opened below its directory's handle, are measured beside it), the
# plain floor (bench/mindel.cpp: FindFirstFileA, FindNextFileA, DeleteFileA,
# RemoveDirectoryA), Wine's "cmd /c rmdir /s /q", rm -rf on the Linux side,
# and the interactive run (no /Q: the progress window shown,
# bench/interactive.cpp pressing Continue, Yes and OK; timed from the Yes
# until the progress window is hidden), and LVUNINST.EXE /Q /BACKUP (its
# backup in the default folder, on the tree's volume): the report adds its
# per-round ratio against /Q.
# The start-up floor (bench/startfloor.cpp: USER32, the client window, the
# initiate broadcast, PROGMAN.EXE started once when none answers) and its
# parts (the same program stopping after each), and the floor built with the
# uninstaller's imports beyond its own (the DLLs loaded before main), run on
# the empty tree only: the report gives each part's cost and LVUNINST.EXE /Q
# against the floor.
# The process-count series: with 10, 100 and 500 idle processes running
# (bench/idle.cpp), LVUNINST.EXE /Q on a small tree of images against the
# plain loop in the same rounds (and the uninstaller LV_BENCH_OLD_EXE names,
# say a build of main, beside it).
#   scripts/bench.sh [--large] [--runs N] [--no-cmd] [--ram] [--peers LIST] [--cores S,P]
#                    [--processes LIST | --no-processes] [--startup]
# Sizes: the empty tree (the start-up cost), then 20,000 files in 2,000
# directories, or with --large 200,000 in 20,000. --runs: rounds per size
# (default 7, with --large 3). --ram: the trees on a RAM disk (drive R:).
# --peers: a comma-separated choice of the peers below. --cores: the
# wineserver's core and the measured process's (default: the last two the
# script may use; the rest of the prefix's processes and the script itself
# run on the other cores). --startup: the empty tree alone (the start-up
# figures), no larger tree, no memory figures.
# This machine is shared and its host steals CPU time, so no single run says
# much: the peers take turns round by round, each on a fresh copy of the same
# tree (the order rotating), the wineserver and the measured process each
# pinned to a core of its own. bench/clock.py times every run from the Linux
# side: the wineserver's CPU time, the process's own, the steal. The report:
# per size and peer the median and spread of wall time, server CPU and
# process CPU, the per-round ratios against the link-safe loop and their
# median, the steal of each round (heavy rounds marked), the start-up cost,
# peak memory, and a closing table.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

usage() {
    echo "usage: scripts/bench.sh [--large] [--runs N] [--no-cmd] [--ram] [--peers LIST] [--cores S,P]" \
         "[--processes LIST | --no-processes] [--startup]" >&2
    exit 2
}
FILES=20000 DIRS=2000 RUNS="" WITH_CMD=1 RAM=0 CHOSEN="" CORES="" COUNTS="10,100,500" STARTUP_ONLY=0
while [ $# -gt 0 ]; do
    case "$1" in
        --large) FILES=200000 DIRS=20000 ;;
        --runs) [ $# -ge 2 ] || usage; RUNS="$2"; shift ;;
        --no-cmd) WITH_CMD=0 ;;
        --ram) RAM=1 ;;
        --peers) [ $# -ge 2 ] || usage; CHOSEN="$2"; shift ;;
        --cores) [ $# -ge 2 ] || usage; CORES="$2"; shift ;;
        --processes) [ $# -ge 2 ] || usage; COUNTS="$2"; shift ;;
        --no-processes) COUNTS="" ;;
        --startup) STARTUP_ONLY=1 ;;
        *) usage ;;
    esac
    shift
done
[ -n "$RUNS" ] || RUNS=$([ "$FILES" = 20000 ] && echo 7 || echo 3)
[[ "$RUNS" =~ ^[1-9][0-9]*$ ]] || usage
# Generous: a run still going after this is hung, and is ended.
TIMEOUT=$((120 + FILES / 50))

source "$ROOT/scripts/setup.sh"
LV_TARGETS="lvuninst lvhold mindel peakmem interactive startfloor startfloorimports idle" "$ROOT/scripts/build.sh" >/dev/null
source "$ROOT/scripts/wine-env.sh"
export LV_HOLD_EXE="$BUILD_DIR/tools/lvhold.exe"
CLOCK="$ROOT/bench/clock.py"
PREFIX="$BUILD_DIR/bench-prefix"
BENCH="$PREFIX/drive_c/bench"
MINDEL='Z:'"$(echo "$BUILD_DIR/bench/mindel.exe" | tr / '\\')"
PEAKMEM="$BUILD_DIR/bench/peakmem.exe"
INTERACTIVE="$BUILD_DIR/bench/interactive.exe"
FLOOR='Z:'"$(echo "$BUILD_DIR/bench/startfloor.exe" | tr / '\\')"
FLOOR_IMPORTS='Z:'"$(echo "$BUILD_DIR/bench/startfloorimports.exe" | tr / '\\')"
IDLE="$BUILD_DIR/bench/idle.exe"

# ---- the peers
# peer NAME LABEL KIND ARG...: KIND win32 runs ARG... under bench/peakmem.exe
# (timed from CreateProcess to the end, peak memory read), driven runs
# bench/interactive.exe ARG... (it prints its own time), linux runs ARG...
# as it is. @TREE@ is the tree's Windows path, @UNIX@ its Linux path. An
# optional peer (optional_peer) is dropped when it fails on an empty tree:
# a loop variant a build of mindel may not have.
declare -A LABEL KIND ARGS OPTIONAL EMPTY_ONLY
ALL_PEERS=()
peer() {
    ALL_PEERS+=("$1")
    LABEL[$1]=$2 KIND[$1]=$3
    ARGS[$1]=$(printf '%s\x1f' "${@:4}")
}
optional_peer() { peer "$@"; OPTIONAL[$1]=1; }
floor_peer() { peer "$@"; EMPTY_ONLY[$1]=1; }
REF=safe
peer lvuninst "LVUNINST.EXE /Q" win32 'C:\bench\app\LVUNINST.EXE' /Q '/W@TREE@'
peer backup "LVUNINST.EXE /Q /BACKUP" win32 'C:\bench\app\LVUNINST.EXE' /Q '/W@TREE@' /BACKUP
peer safe "link-safe loop (mindel --safe-volume)" win32 "$MINDEL" --safe-volume '@TREE@'
peer safepath "older link-safe loop (mindel --safe)" win32 "$MINDEL" --safe '@TREE@'
peer saferel "link-safe loop, relative opens (mindel --safe-relative)" win32 "$MINDEL" --safe-relative '@TREE@'
peer plain "plain loop (mindel)" win32 "$MINDEL" '@TREE@'
peer interactive "LVUNINST.EXE answered, Yes to the end" driven 'C:\bench\app\LVUNINST.EXE' '@TREE@'
peer cmd "cmd /c rmdir /s /q" win32 cmd /c rmdir /s /q '@TREE@'
peer rm "rm -rf (Linux)" linux rm -rf '@UNIX@'
floor_peer floor "start-up floor (startfloor)" win32 "$FLOOR" '@TREE@'
floor_peer floorimports "floor with the uninstaller's imports" win32 "$FLOOR_IMPORTS" '@TREE@'
floor_peer floorinit "floor to the initiate" win32 "$FLOOR" --initiate '@TREE@'
floor_peer floorwindow "floor to the window" win32 "$FLOOR" --window '@TREE@'
floor_peer flooruser32 "floor to USER32" win32 "$FLOOR" --user32 '@TREE@'
floor_peer floorprocess "floor: the process alone" win32 "$FLOOR" --process '@TREE@'
if [ -n "${LV_BENCH_OLD_EXE:-}" ]; then
    peer lvold "LV_BENCH_OLD_EXE /Q" win32 'C:\bench\old\LVUNINST.EXE' /Q '/W@TREE@'
fi

PEERS=()
for name in "${ALL_PEERS[@]}"; do
    if [ -n "$CHOSEN" ]; then
        [[ ",$CHOSEN," == *",$name,"* ]] || continue
    elif [ "$name" = cmd ] && [ "$WITH_CMD" = 0 ]; then
        continue
    fi
    PEERS+=("$name")
done
for name in ${CHOSEN//,/ }; do
    [ -n "${LABEL[$name]:-}" ] || { echo "bench: no peer '$name' (peers: ${ALL_PEERS[*]})" >&2; exit 2; }
done
[[ " ${PEERS[*]} " == *" $REF "* ]] || echo "bench: without '$REF' no ratios are printed" >&2

# ---- the cores
read -r -a CPUS <<<"$(python3 -c 'import os; print(*sorted(os.sched_getaffinity(0)))')"
if [ -n "$CORES" ]; then
    SERVER_CORE=${CORES%,*} PROC_CORE=${CORES#*,}
    [ "$SERVER_CORE" != "$PROC_CORE" ] || usage
    for core in "$SERVER_CORE" "$PROC_CORE"; do
        [[ " ${CPUS[*]} " == *" $core "* ]] || { echo "bench: core '$core' is not one of ${CPUS[*]}" >&2; exit 2; }
    done
elif [ ${#CPUS[@]} -ge 2 ]; then
    SERVER_CORE=${CPUS[-1]} PROC_CORE=${CPUS[-2]}
else
    SERVER_CORE=-1 PROC_CORE=-1
fi
REST=()
for core in "${CPUS[@]}"; do
    [ "$core" = "$SERVER_CORE" ] || [ "$core" = "$PROC_CORE" ] || REST+=("$core")
done
# With two cores there is no third for the rest: it shares both.
[ ${#REST[@]} -gt 0 ] || REST=("${CPUS[@]}")
REST_LIST=$(IFS=,; echo "${REST[*]}")
if [ "$SERVER_CORE" = -1 ]; then
    echo "Cores: one core only; nothing pinned."
else
    echo "Cores: the wineserver on $SERVER_CORE, the measured process on $PROC_CORE, the rest on $REST_LIST (of ${#CPUS[@]})."
    # The script, the seeding and every helper keep off the two cores.
    taskset -p -c "$REST_LIST" $$ >/dev/null
fi

# ---- the prefix, its wineserver pinned
# pids of the prefix's live processes whose name matches the pattern.
prefix_pids() {
    local dir pid
    for dir in /proc/[0-9]*; do
        pid=${dir#/proc/}
        [[ "$(cat "$dir/comm" 2>/dev/null)" =~ $1 ]] || continue
        [ "$(awk '{print $3}' "$dir/stat" 2>/dev/null)" != Z ] || continue
        grep -qzx "WINEPREFIX=$PREFIX" "$dir/environ" 2>/dev/null && echo "$pid"
    done
    return 0
}
# The prefix's own programs (the desktop, the services, the keeper) off the
# measurement's cores; a program the runs start later gets the same.
pin_prefix_programs() {
    [ "$SERVER_CORE" = -1 ] && return 0
    local pid
    for pid in $(prefix_pids '\.exe$'); do
        taskset -a -p -c "$REST_LIST" "$pid" >/dev/null 2>&1 || true
    done
}
export WINEPREFIX="$PREFIX"
# What an interrupted earlier run left in this prefix goes first.
wineserver -k >/dev/null 2>&1 || true
wineserver -w >/dev/null 2>&1 || true
TREES="$BENCH" TREES_WIN='C:\bench'
BACKUPS="$PREFIX/drive_c/ProgramData/LVUNINST"
cleanup() {
    lv_wine_stop >/dev/null 2>&1
    rm -rf "$BENCH" "$BACKUPS"
    if [ "$RAM" = 1 ]; then rm -rf "$TREES" "$PREFIX/dosdevices/r:"; fi
    return 0
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# The persistent wineserver and the desktop keep no pipe of ours open.
lv_wine_start "$PREFIX" win32 >/dev/null 2>&1 </dev/null
SERVER_PID=$(prefix_pids '^wineserver')
if [ -z "$SERVER_PID" ] || [[ "$SERVER_PID" == *[^0-9]* ]]; then
    echo "bench: cannot tell the wineserver of $PREFIX (found: '${SERVER_PID//$'\n'/ }')" >&2
    exit 1
fi
if [ "$SERVER_CORE" != -1 ]; then
    taskset -a -p -c "$SERVER_CORE" "$SERVER_PID" >/dev/null
fi
pin_prefix_programs

if [ "$RAM" = 1 ]; then
    TREES="$(mktemp -d /dev/shm/lvbench.XXXXXX)" TREES_WIN='R:'
    ln -sfn "$TREES" "$PREFIX/dosdevices/r:"
fi
rm -rf "$BENCH"
mkdir -p "$BENCH/app"
# The uninstaller beside its settings, outside every tree it removes.
cp "$BUILD_DIR/LVUNINST.EXE" "$BENCH/app/"
printf '[Registry]\r\nName=Lumivell Bench\r\nVersion=1.0\r\nCompany=Lumivell Bench Co\r\n' >"$BENCH/app/RVREG.INI"
if [ -n "${LV_BENCH_OLD_EXE:-}" ]; then
    mkdir -p "$BENCH/old"
    cp "$LV_BENCH_OLD_EXE" "$BENCH/old/LVUNINST.EXE"
    cp "$BENCH/app/RVREG.INI" "$BENCH/old/"
fi

# ---- the trees
# seed TEMPLATE FILES DIRS: DIRS/10 top directories of 9 subdirectories each
# (DIRS directories in all), the files spread evenly, 100 bytes each, seeded
# once from the Linux side and copied for every run.
seed() {
    python3 - "$1" "$2" "$3" <<'EOF'
import os, sys
root, files, dirs = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
paths = []
for top in range(dirs // 10):
    base = os.path.join(root, "Group%04d" % top)
    paths.append(base)
    paths += [os.path.join(base, "Sub%d" % sub) for sub in range(9)]
data = b"x" * 100
os.makedirs(root, exist_ok=True)
# A companion file: the uninstaller removes only a tree that shows it is an installation.
with open(os.path.join(root, "RVREG.INI"), "wb") as out:
    out.write(b"[Registry]\r\n")
for i, path in enumerate(paths):
    os.makedirs(path, exist_ok=True)
    for f in range(files // dirs + (1 if i < files % dirs else 0)):
        with open(os.path.join(path, "FILE%04d.DAT" % f), "wb") as out:
            out.write(data)
EOF
}

# A fresh copy of the template at TREES/tree, and no backup of an earlier run.
fresh_tree() {
    rm -rf "$TREES/tree" "$BACKUPS"
    cp -a "$TREES/template-$1" "$TREES/tree"
    # Written out before the clock starts: writeback of the copy would
    # otherwise fall into the run and scatter the times.
    sync
}

# Every run's figures stay in the build folder: the report can be printed
# again from them (python3 bench/clock.py report RUNS PEERS safe).
RESULTS="$BUILD_DIR/bench-results/$(date +%Y%m%d-%H%M%S)"
mkdir -p "$RESULTS"
RUNS_TSV="$RESULTS/runs.tsv" PEERS_TSV="$RESULTS/peers.tsv"
printf 'size\tround\tpeer\twall_ms\tserver_ms\tproc_ms\tsteal_ms\tsteal_pin_ms\tpinned\tother_ms\tspan_ms\tcores\tbusy_pct\tpeak_kb\n' >"$RUNS_TSV"
declare -A PEAK

# run_one SIZE TEMPLATE ROUND PEER: one run on a fresh tree, its figures
# added to the runs file (round 0: untimed). Fails when the peer failed or
# left anything of the tree.
run_one() {
    local size=$1 template=$2 round=$3 name=$4
    local -a args command
    IFS=$'\x1f' read -r -a args <<<"${ARGS[$name]}"
    args=("${args[@]//@TREE@/$TREES_WIN\\tree}")
    args=("${args[@]//@UNIX@/$TREES/tree}")
    local measured=children
    case "${KIND[$name]}" in
        win32) command=(wine "$PEAKMEM" "${args[@]}") ;;
        driven) command=(wine "$INTERACTIVE" "${args[@]}") ;;
        linux) command=("${args[@]}") measured=self ;;
    esac
    fresh_tree "$template"
    local line
    line=$(python3 "$CLOCK" run "$PROC_CORE" "$SERVER_PID" "$TIMEOUT" "$BENCH/out" "$BENCH/err" \
        "$measured" "${command[@]}") || return 1
    local -A f=()
    local pair
    for pair in $line; do f[${pair%%=*}]=${pair#*=}; done
    local printed wall exitcode
    printed=$(tr -d '\r' <"$BENCH/out")
    if [ "${KIND[$name]}" = linux ]; then
        wall=${f[wall_ms]} exitcode=${f[status]}
    else
        wall=$(sed -n 's/.*ms=\([0-9]*\).*/\1/p' <<<"$printed")
        exitcode=$(sed -n 's/.*exit=\([0-9]*\).*/\1/p' <<<"$printed")
    fi
    if [ -z "$wall" ] || [ "$exitcode" != 0 ] || [ "${f[status]}" != 0 ] || [ -e "$TREES/tree" ]; then
        echo "bench: $name failed on the $size tree: '$printed' $(head -c 400 "$BENCH/err" | tr '\n' ' ');" \
             "tree left: $([ -e "$TREES/tree" ] && echo yes || echo no)" >&2
        return 1
    fi
    local peak
    peak=$(sed -n 's/.*peak_ws_kb=\([0-9]*\).*/\1/p' <<<"$printed")
    [ "$name" = lvuninst ] && PEAK[$template]="$peak/$(sed -n 's/.*peak_pagefile_kb=\([0-9]*\).*/\1/p' <<<"$printed")"
    [ "$round" = 0 ] && return 0
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$size" "$round" "$name" "$wall" \
        "${f[server_ms]}" "${f[proc_ms]}" "${f[steal_ms]}" "${f[steal_pin_ms]}" "${f[pinned]}" "${f[other_ms]}" \
        "${f[span_ms]}" "${f[cores]}" "${f[busy_pct]}" "${peak:-0}" >>"$RUNS_TSV"
    printf '  r%-2s %-12s wall %8s ms  server %8s ms  process %8s ms  steal %5s ms (pinned %s)  others on the pinned cores %s ms\n' \
        "$round" "$name" "$wall" "${f[server_ms]%.*}" "${f[proc_ms]%.*}" "${f[steal_ms]}" "${f[steal_pin_ms]}" "${f[other_ms]}"
}

# measure SIZE TEMPLATE: the rounds, each peer once a round on its own fresh
# tree, the order turning by one each round.
measure() {
    local size=$1 template=$2 round i name
    local -a chosen=()
    for name in "${PEERS[@]}"; do
        [ "$template" = empty ] || [ -z "${EMPTY_ONLY[$name]:-}" ] || continue
        # The series compares the uninstallers with the loops only.
        [ "$template" != images ] || [[ " lvuninst lvold plain $REF " == *" $name "* ]] || continue
        chosen+=("$name")
    done
    local n=${#chosen[@]}
    echo "$size:"
    for round in $(seq "$RUNS"); do
        pin_prefix_programs
        for ((i = 0; i < n; i++)); do
            run_one "$size" "$template" "$round" "${chosen[$(((i + round - 1) % n))]}" || exit 1
        done
        python3 "$CLOCK" round "$RUNS_TSV" "$size" "$round" "$REF"
    done
}

thousands() { sed ':a;s/\B[0-9]\{3\}\>/,&/;ta' <<<"$1"; }
# The labels say where the trees were: a pasted table must not lose it.
WHERE=$([ "$RAM" = 1 ] && echo ", RAM disk" || echo "")
EMPTY="empty tree$WHERE" FULL="$(thousands "$FILES") files / $(thousands "$DIRS") dirs$WHERE"
if [ "$STARTUP_ONLY" = 0 ]; then
    echo "Seeding $FILES files in $DIRS directories (and a tenth of that for the memory figures)..."
    seed "$TREES/template-full" "$FILES" "$DIRS"
    seed "$TREES/template-tenth" $((FILES / 10)) $((DIRS / 10))
fi
mkdir -p "$TREES/template-empty"
# The series' tree: a few programs and modules in two folders, what the
# running-program check asks about.
mkdir -p "$TREES/template-images/BIN" "$TREES/template-images/FILTERS"
printf '[Registry]\r\n' >"$TREES/template-images/RVREG.INI"
for i in 1 2 3 4 5; do
    cp "$BUILD_DIR/bench/idle.exe" "$TREES/template-images/BIN/TOOL$i.EXE"
    cp "$BUILD_DIR/bench/idle.exe" "$TREES/template-images/FILTERS/FILTER$i.DLL"
    printf 'data' >"$TREES/template-images/FILTERS/DATA$i.DAT"
done

# Untimed, once each on the empty tree: the first run of a program loads
# what the later ones find cached; an optional peer that fails is dropped.
KEPT=()
for name in "${PEERS[@]}"; do
    if run_one "$EMPTY" empty 0 "$name"; then
        KEPT+=("$name")
    elif [ -n "${OPTIONAL[$name]:-}" ]; then
        echo "bench: optional peer $name left out" >&2
    else
        exit 1
    fi
done
PEERS=("${KEPT[@]}")
printf 'peer\tlabel\n' >"$PEERS_TSV"
for name in "${PEERS[@]}"; do printf '%s\t%s\n' "$name" "${LABEL[$name]}" >>"$PEERS_TSV"; done
echo "$RUNS rounds of: ${PEERS[*]}; ratios against $REF."

measure "$EMPTY" empty
[ "$STARTUP_ONLY" = 1 ] || measure "$FULL" full
for count in ${COUNTS//,/ }; do
    # Started from one process, off the measured cores, and ended together.
    coproc IDLERS { wine "$IDLE" "$count" 2>/dev/null; }
    read -r -t $((60 + count)) ready <&"${IDLERS[0]}" || { echo "bench: $count idle processes did not start" >&2; exit 1; }
    pin_prefix_programs
    measure "processes: $count running, a tree of 10 images" images
    wine "$IDLE" --end >/dev/null 2>&1 || true
    wait "$IDLERS_PID" 2>/dev/null || true
done
if [ "$STARTUP_ONLY" = 0 ]; then
    run_one "tenth" tenth 0 lvuninst || exit 1
    run_one "$EMPTY" empty 0 lvuninst || exit 1
fi

python3 "$CLOCK" report "$RUNS_TSV" "$PEERS_TSV" "$REF"
if [[ " ${PEERS[*]} " == *" backup "* && " ${PEERS[*]} " == *" lvuninst "* ]]; then
    python3 - "$RUNS_TSV" <<'EOF'
import csv, statistics, sys
rows = list(csv.DictReader(open(sys.argv[1]), delimiter="\t"))
for size in dict.fromkeys(r["size"] for r in rows):
    rounds = {}
    for r in rows:
        if r["size"] == size:
            rounds.setdefault(r["round"], {})[r["peer"]] = float(r["wall_ms"])
    ratios = [p["backup"] / p["lvuninst"] for p in rounds.values()
              if "backup" in p and "lvuninst" in p and p["lvuninst"] > 0]
    if ratios:
        print("/BACKUP against /Q, %s: median %.2fx over %d rounds (%s)"
              % (size, statistics.median(ratios), len(ratios), ", ".join("%.2f" % x for x in ratios)))
EOF
fi
echo "(every run's figures: $RESULTS)"
[ "$STARTUP_ONLY" = 0 ] || exit 0
echo
echo "Peak memory of LVUNINST.EXE /Q (working set KB / pagefile KB, GetProcessMemoryInfo):"
printf '  %-40s %s\n' "empty tree" "${PEAK[empty]:-}" \
    "$((FILES / 10)) files in $((DIRS / 10)) directories" "${PEAK[tenth]:-}" \
    "$FILES files in $DIRS directories" "${PEAK[full]:-}"
