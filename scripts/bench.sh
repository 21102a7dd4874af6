#!/bin/bash
# Benchmark: how fast LVUNINST.EXE /Q removes a large installation tree under
# Wine, against Wine's own "cmd /c rmdir /s /q", against the floor for any
# Win32 program (bench/mindel.cpp: FindFirstFileA, FindNextFileA, DeleteFileA,
# RemoveDirectoryA and nothing else), against the floor for one that never acts
# on a link's target (mindel --safe: open without following, compare the
# handle's own path, mark, close) and against rm -rf on the Linux side.
#   scripts/bench.sh [--large] [--runs N] [--no-cmd] [--ram]
# Default tree: 20,000 files in 2,000 directories; --large: 200,000 in 20,000.
# --ram: the trees on a RAM disk (drive R:), the disk's own noise left out.
# Each run seeds a fresh identical copy of the tree for every peer, the peers
# alternating. LVUNINST.EXE runs both directory passes and every other step
# (registry, shared files, uninstall entry, Program Manager); the time those
# other steps take is measured on an empty tree and printed beside it.
# The interactive run (no /Q: the progress window shown and kept answering,
# bench/interactive.cpp pressing Continue, Yes and OK) is timed from the Yes
# until the progress window is hidden, and compared with the quiet one.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export BUILD_DIR="${BUILD_DIR:-$ROOT/build}"

FILES=20000 DIRS=2000 RUNS=3 WITH_CMD=1 RAM=0
while [ $# -gt 0 ]; do
    case "$1" in
        --large) FILES=200000 DIRS=20000 ;;
        --runs) RUNS="$2"; shift ;;
        --no-cmd) WITH_CMD=0 ;;
        --ram) RAM=1 ;;
        *) echo "usage: scripts/bench.sh [--large] [--runs N] [--no-cmd] [--ram]" >&2; exit 2 ;;
    esac
    shift
done

source "$ROOT/scripts/setup.sh"
LV_TARGETS="lvuninst lvhold mindel peakmem interactive" "$ROOT/scripts/build.sh" >/dev/null
source "$ROOT/scripts/wine-env.sh"
export LV_HOLD_EXE="$BUILD_DIR/tools/lvhold.exe"
PREFIX="$BUILD_DIR/bench-prefix"
# The persistent wineserver and the desktop keep no pipe of ours open.
lv_wine_start "$PREFIX" win32 >/dev/null 2>&1 </dev/null
BENCH="$PREFIX/drive_c/bench"
# The trees: C:\bench\ on the build's disk, or R:\ on a RAM disk.
TREES="$BENCH" TREES_WIN='C:\bench'
if [ "$RAM" = 1 ]; then
    TREES="$(mktemp -d /dev/shm/lvbench.XXXXXX)" TREES_WIN='R:'
    ln -sfn "$TREES" "$PREFIX/dosdevices/r:"
fi
cleanup() {
    lv_wine_stop >/dev/null 2>&1
    rm -rf "$BENCH"
    [ "$RAM" = 1 ] && rm -rf "$TREES" "$PREFIX/dosdevices/r:"
    return 0
}
trap cleanup EXIT
rm -rf "$BENCH"
mkdir -p "$BENCH/app"

# The uninstaller beside its settings, outside every tree it removes.
cp "$BUILD_DIR/LVUNINST.EXE" "$BENCH/app/"
printf '[Registry]\r\nName=Lumivell Bench\r\nVersion=1.0\r\nCompany=Lumivell Bench Co\r\n' >"$BENCH/app/RVREG.INI"
MINDEL='Z:'"$(echo "$BUILD_DIR/bench/mindel.exe" | tr / '\\')"
PEAKMEM="$BUILD_DIR/bench/peakmem.exe"
INTERACTIVE="$BUILD_DIR/bench/interactive.exe"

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
for i, path in enumerate(paths):
    os.makedirs(path, exist_ok=True)
    for f in range(files // dirs + (1 if i < files % dirs else 0)):
        with open(os.path.join(path, "FILE%04d.DAT" % f), "wb") as out:
            out.write(data)
EOF
}

# A fresh copy of the template at TREES/tree.
fresh_tree() {
    rm -rf "$TREES/tree"
    cp -a "$TREES/template-$1" "$TREES/tree"
    # Written out before the clock starts: writeback of the copy would
    # otherwise fall into the run and scatter the times.
    sync
}

MS=0 LAST_KB=0 LAST_PF_KB=0
# run_win32 COMMAND-LINE...: sets MS and the peaks; the tree must be gone.
run_win32() {
    # Into a file, not a pipe: a program the child starts (the Program
    # Manager, say) would hold a pipe open after the child has ended.
    wine "$PEAKMEM" "$@" </dev/null >"$BENCH/peakmem.out" 2>/dev/null
    local line
    line=$(tr -d '\r' <"$BENCH/peakmem.out")
    local exitcode
    MS=$(sed -n 's/.*ms=\([0-9]*\).*/\1/p' <<<"$line")
    exitcode=$(sed -n 's/.*exit=\([0-9]*\).*/\1/p' <<<"$line")
    LAST_KB=$(sed -n 's/.*peak_ws_kb=\([0-9]*\).*/\1/p' <<<"$line")
    LAST_PF_KB=$(sed -n 's/.*peak_pagefile_kb=\([0-9]*\).*/\1/p' <<<"$line")
    if [ -z "$MS" ] || [ "$exitcode" != 0 ] || [ -e "$TREES/tree" ]; then
        echo "bench: $* failed: '$line'; tree left: $([ -e "$TREES/tree" ] && echo yes || echo no)" >&2
        exit 1
    fi
}

# run_interactive: the uninstaller answered as a person would; MS from the
# Yes until the progress window is hidden.
run_interactive() {
    wine "$INTERACTIVE" 'C:\bench\app\LVUNINST.EXE' "$TREES_WIN\\tree" </dev/null >"$BENCH/interactive.out" 2>/dev/null || true
    local line exitcode
    line=$(tr -d '\r' <"$BENCH/interactive.out")
    MS=$(sed -n 's/.*ms=\([0-9]*\).*/\1/p' <<<"$line")
    exitcode=$(sed -n 's/.*exit=\([0-9]*\).*/\1/p' <<<"$line")
    if [ -z "$MS" ] || [ "$exitcode" != 0 ] || [ -e "$TREES/tree" ]; then
        echo "bench: interactive run failed: '$line'; tree left: $([ -e "$TREES/tree" ] && echo yes || echo no)" >&2
        exit 1
    fi
}

run_peer() {
    case "$1" in
        lvuninst) run_win32 'C:\bench\app\LVUNINST.EXE' /Q "/W$TREES_WIN\\tree" ;;
        interactive) run_interactive ;;
        mindel) run_win32 "$MINDEL" "$TREES_WIN\\tree" ;;
        safedel) run_win32 "$MINDEL" --safe "$TREES_WIN\\tree" ;;
        cmd) run_win32 cmd /c rmdir /s /q "$TREES_WIN\\tree" ;;
        rm)
            local start end
            start=$(date +%s%N)
            rm -rf "$TREES/tree"
            end=$(date +%s%N)
            MS=$(((end - start) / 1000000)) ;;
    esac
}

best() { tr ' ' '\n' <<<"$*" | grep . | sort -n | head -1; }
median() { tr ' ' '\n' <<<"$*" | grep . | sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : int((v[NR/2]+v[NR/2+1])/2)}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "inf" }'; }

PEERS="lvuninst interactive safedel mindel"
[ "$WITH_CMD" = 1 ] && PEERS="$PEERS cmd"
PEERS="$PEERS rm"

echo "Seeding $FILES files in $DIRS directories (and a tenth of that for the memory check)..."
seed "$TREES/template-full" "$FILES" "$DIRS"
seed "$TREES/template-tenth" $((FILES / 10)) $((DIRS / 10))
mkdir -p "$TREES/template-empty"

# The fixed costs: process start, and for the uninstaller every step but the
# directory walks, on an empty installation directory.
declare -A TIMES
# Untimed: the first run may start the Program Manager, which then stays.
fresh_tree empty
run_peer lvuninst
for run in $(seq "$RUNS"); do
    for peer in lvuninst interactive mindel; do
        fresh_tree empty
        run_peer $peer
        TIMES[empty-$peer]+="$MS "
    done
done

for run in $(seq "$RUNS"); do
    for peer in $PEERS; do
        fresh_tree full
        run_peer $peer
        [ $peer = lvuninst ] && LV_PEAK_FULL="$LAST_KB/$LAST_PF_KB"
        TIMES[$peer]+="$MS "
        echo "  run $run: $peer $MS ms"
    done
done
fresh_tree tenth
run_peer lvuninst
LV_PEAK_TENTH="$LAST_KB/$LAST_PF_KB"
fresh_tree empty
run_peer lvuninst
LV_PEAK_EMPTY="$LAST_KB/$LAST_PF_KB"

lv=$(median ${TIMES[lvuninst]}) mn=$(median ${TIMES[mindel]}) rmx=$(median ${TIMES[rm]})
sf=$(median ${TIMES[safedel]}) sfb=$(best ${TIMES[safedel]})
lv0=$(median ${TIMES[empty-lvuninst]}) mn0=$(median ${TIMES[empty-mindel]})
lvb=$(best ${TIMES[lvuninst]}) mnb=$(best ${TIMES[mindel]}) rmb=$(best ${TIMES[rm]})
li=$(median ${TIMES[interactive]}) lib=$(best ${TIMES[interactive]}) li0=$(median ${TIMES[empty-interactive]})
echo
echo "$RUNS runs, $FILES files in $DIRS directories (ms, wall time of the whole process):"
printf '  %-44s %8s %8s\n' "" median best
printf '  %-44s %8s %8s\n' "LVUNINST.EXE /Q (both passes, every step)" "$lv" "$lvb"
printf '  %-44s %8s %8s\n' "LVUNINST.EXE interactive (Yes to the end)" "$li" "$lib"
printf '  %-44s %8s %8s\n' "link-safe loop (bench/mindel.cpp --safe)" "$sf" "$sfb"
printf '  %-44s %8s %8s\n' "minimal loop (bench/mindel.cpp)" "$mn" "$mnb"
if [ "$WITH_CMD" = 1 ]; then
    cm=$(median ${TIMES[cmd]}) cmb=$(best ${TIMES[cmd]})
    printf '  %-44s %8s %8s\n' "cmd /c rmdir /s /q" "$cm" "$cmb"
fi
printf '  %-44s %8s %8s\n' "rm -rf (Linux)" "$rmx" "$rmb"
printf '  %-44s %8s %8s\n' "LVUNINST.EXE /Q on an empty tree" "$lv0" "$(best ${TIMES[empty-lvuninst]})"
printf '  %-44s %8s %8s\n' "LVUNINST.EXE interactive on an empty tree" "$li0" "$(best ${TIMES[empty-interactive]})"
printf '  %-44s %8s %8s\n' "minimal loop on an empty tree" "$mn0" "$(best ${TIMES[empty-mindel]})"
echo "Ratios of the medians (of the best runs):"
echo "  LVUNINST / link-safe loop      $(ratio "$lv" "$sf") ($(ratio "$lvb" "$sfb"))  goal: at most 1.15"
echo "  link-safe loop / minimal loop  $(ratio "$sf" "$mn") ($(ratio "$sfb" "$mnb"))"
echo "  LVUNINST / minimal loop        $(ratio "$lv" "$mn") ($(ratio "$lvb" "$mnb"))  goal: at most 1.25"
echo "  the same without the fixed costs (each minus its empty-tree run): $(ratio $((lv - lv0)) $((mn - mn0)))"
echo "  interactive / quiet LVUNINST   $(ratio "$li" "$lv") ($(ratio "$lib" "$lvb"))"
# The interactive clock starts at the Yes, the quiet one at process start:
# without the fixed costs both measure the directory walks alone.
echo "  the same without the fixed costs (each minus its empty-tree run): $(ratio $((li - li0)) $((lv - lv0)))  goal: at most 1.05"
[ "$WITH_CMD" = 1 ] && echo "  LVUNINST / cmd rmdir           $(ratio "$lv" "$cm") ($(ratio "$lvb" "$cmb"))"
[ "$WITH_CMD" = 1 ] && echo "  cmd rmdir / minimal loop       $(ratio "$cm" "$mn") ($(ratio "$cmb" "$mnb"))"
echo "  LVUNINST / rm -rf              $(ratio "$lv" "$rmx") ($(ratio "$lvb" "$rmb"))"
echo "  minimal loop / rm -rf          $(ratio "$mn" "$rmx") ($(ratio "$mnb" "$rmb"))"
echo "  steps other than the directory walks: $lv0 ms, $(ratio $((lv0 * 100)) "$lv")% of the LVUNINST run"
echo "Peak memory of LVUNINST.EXE (working set KB / pagefile KB, GetProcessMemoryInfo):"
printf '  %-40s %s\n' "empty tree" "$LV_PEAK_EMPTY" \
    "$((FILES / 10)) files in $((DIRS / 10)) directories" "$LV_PEAK_TENTH" \
    "$FILES files in $DIRS directories" "$LV_PEAK_FULL"
