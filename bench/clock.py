#!/usr/bin/env python3
"""The Linux-side clock of scripts/bench.sh.

  clock.py run CORE SERVER_PID TIMEOUT OUT ERR self|children COMMAND...
      Runs COMMAND pinned to CORE (-1: unpinned) with its output in OUT and
      ERR, and prints one line of key=value figures for the run:
        wall_ms    from the start until COMMAND itself ends
        self_ms    COMMAND's own CPU time (user + system)
        proc_ms    the measured process's CPU time: COMMAND's with "self";
                   with "children", every process COMMAND started, however
                   far down (a Win32 launcher's child; Wine detaches it with
                   a double fork, so this process reaps it as subreaper)
        procs      the processes behind proc_ms, name:ms each
        server_ms  the wineserver's CPU time (all its threads) over the run
        steal_ms   CPU steal over the run, all cores; steal_pin_ms on the
                   pinned cores (CORE and the wineserver's)
        other_ms   CPU time on the pinned cores that was neither the
                   wineserver's nor this run's: the rest of the machine
        busy_pct   how busy the whole machine was, steal left out
      A process still running TIMEOUT seconds after the start, or 10 s after
      COMMAND ended, is killed and named on stderr: nothing is left behind.

  clock.py round RUNS.TSV SIZE ROUND REF
      One round's ratios against the peer REF, as the rounds go.

  clock.py report RUNS.TSV PEERS.TSV REF
      The figures of every round (one line a run in RUNS.TSV, as bench.sh
      writes them), per tree size and peer: median and spread of wall time,
      server CPU and process CPU; the per-round ratios against the peer REF;
      the steal of each round, a round marked where steal took more than a
      tenth of the cores (of all, or of the two pinned ones) over the round
      or over one of its runs of a second or more; and a closing table.
"""
import ctypes
import os
import signal
import statistics
import sys
import time

PR_SET_CHILD_SUBREAPER = 36
HZ = os.sysconf("SC_CLK_TCK")
GRACE_S = 10
# A round is marked when steal took more than this share of the cores.
HEAVY_STEAL = 0.10
LONG_RUN_MS = 1000


# ---------------------------------------------------------------- run

class Timeout(Exception):
    pass


class Interrupted(Exception):
    pass


def on_alarm(signum, frame):
    raise Timeout()


def on_interrupt(signum, frame):
    raise Interrupted()


def cpu_times():
    """Per core: (busy ticks without steal, steal ticks), from /proc/stat."""
    cores = {}
    with open("/proc/stat") as stat:
        for line in stat:
            fields = line.split()
            if not fields[0].startswith("cpu") or fields[0] == "cpu":
                continue
            user, nice, system, idle, iowait, irq, softirq, steal = map(int, fields[1:9])
            cores[int(fields[0][3:])] = (user + nice + system + irq + softirq, steal)
    return cores


def task_ns(pid):
    """CPU time of every thread of pid, in ns (schedstat; stat's ticks if absent)."""
    total = 0
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return None
    for tid in tasks:
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                ns = int(f.read().split()[0])
            if ns == 0:
                with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                ns = (int(fields[11]) + int(fields[12])) * 1_000_000_000 // HZ
            total += ns
        except OSError:
            pass  # a thread that ended in between
    return total


def cpu_ms(rusage):
    return (rusage.ru_utime + rusage.ru_stime) * 1000.0


def comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip().replace(" ", "_")
    except OSError:
        return "?"


def own_children():
    mine = os.getpid()
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == mine:
            found.append(int(entry))
    return found


def kill_leftovers(why):
    for pid in own_children():
        print("clock: killing %s (%d): %s" % (comm(pid), pid, why), file=sys.stderr)
        try:
            os.kill(pid, signal.SIGKILL)
        except OSError:
            pass


def run(core, server_pid, timeout, out, err, measured, command):
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
        sys.exit("clock: prctl(PR_SET_CHILD_SUBREAPER) failed")
    signal.signal(signal.SIGALRM, on_alarm)
    signal.signal(signal.SIGINT, on_interrupt)
    signal.signal(signal.SIGTERM, on_interrupt)
    pinned = {core} if core >= 0 else set()
    server_core = None
    if server_pid:
        affinity = os.sched_getaffinity(server_pid)
        if len(affinity) == 1:
            server_core = next(iter(affinity))
            pinned.add(server_core)

    cores_before = cpu_times()
    server_before = task_ns(server_pid) if server_pid else 0
    start = time.monotonic()
    main = os.fork()
    if main == 0:
        try:
            if core >= 0:
                os.sched_setaffinity(0, {core})
            os.dup2(os.open(os.devnull, os.O_RDONLY), 0)
            os.dup2(os.open(out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644), 1)
            os.dup2(os.open(err, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644), 2)
            os.execvp(command[0], command)
        finally:
            os._exit(127)

    signal.alarm(timeout)
    main_status, main_ms, wall_ms = None, 0.0, None
    procs = []
    interrupted = False
    while True:
        try:
            info = os.waitid(os.P_ALL, 0, os.WEXITED | os.WNOWAIT)
            name = comm(info.si_pid)
            pid, status, rusage = os.wait4(info.si_pid, 0)
        except ChildProcessError:
            break
        except Timeout:
            kill_leftovers("still running %d s after the start" % timeout if wall_ms is None
                           else "still running %d s after the run ended" % GRACE_S)
            signal.alarm(GRACE_S)
            continue
        except Interrupted:
            kill_leftovers("the benchmark was interrupted")
            interrupted = True
            signal.alarm(GRACE_S)
            continue
        if pid == main:
            wall_ms = (time.monotonic() - start) * 1000.0
            main_status, main_ms = status, cpu_ms(rusage)
            signal.alarm(GRACE_S)
        else:
            procs.append((name, cpu_ms(rusage)))
    signal.alarm(0)
    end = time.monotonic()
    if interrupted:
        sys.exit(130)

    server_after = task_ns(server_pid) if server_pid else 0
    if server_after is None:
        sys.exit("clock: the wineserver (%d) ended during the run" % server_pid)
    cores_after = cpu_times()
    if wall_ms is None:
        wall_ms = (end - start) * 1000.0
    tick_ms = 1000.0 / HZ
    steal = {c: (cores_after[c][1] - cores_before[c][1]) * tick_ms for c in cores_after}
    busy = {c: (cores_after[c][0] - cores_before[c][0]) * tick_ms for c in cores_after}
    server_ms = (server_after - server_before) / 1e6
    proc_ms = main_ms if measured == "self" else sum(ms for _, ms in procs)
    ours = server_ms + main_ms + sum(ms for _, ms in procs)
    other_ms = max(0.0, sum(busy[c] for c in pinned) - ours) if pinned else 0.0
    span_ms = (end - start) * 1000.0
    figures = {
        "status": os.waitstatus_to_exitcode(main_status) if main_status is not None else -1,
        "wall_ms": "%.1f" % wall_ms,
        "self_ms": "%.1f" % main_ms,
        "proc_ms": "%.1f" % proc_ms,
        "procs": ",".join("%s:%.0f" % p for p in procs) or "-",
        "server_ms": "%.1f" % server_ms,
        "steal_ms": "%.0f" % sum(steal.values()),
        "steal_pin_ms": "%.0f" % sum(steal[c] for c in pinned),
        "pinned": len(pinned),
        "other_ms": "%.0f" % other_ms,
        "span_ms": "%.1f" % span_ms,
        "cores": len(cores_after),
        "busy_pct": "%.0f" % (100.0 * sum(busy.values()) / (span_ms * len(busy)) if span_ms else 0),
    }
    print(" ".join("%s=%s" % kv for kv in figures.items()))


# ---------------------------------------------------------------- report

def read_tsv(path):
    with open(path) as f:
        lines = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    header, rows = lines[0], lines[1:]
    return [dict(zip(header, row)) for row in rows]


def median(values):
    return statistics.median(values) if values else float("nan")


def num(value):
    if value != value:
        return "-"
    return "%.0f" % value if abs(value) >= 10 else "%.1f" % value


def ratio(value):
    return "-" if value != value else "%.2f" % value


def spread(values, fmt=num):
    if not values:
        return "-"
    return "%s [%s–%s]" % (fmt(median(values)), fmt(min(values)), fmt(max(values)))


def heavy(runs):
    """A round's steal over HEAVY_STEAL of its time on all cores, or on the pinned ones."""
    span = sum(float(r["span_ms"]) for r in runs)
    if span <= 0:
        return False
    on_all = sum(float(r["steal_ms"]) for r in runs) / (span * int(runs[0]["cores"]))
    pinned = int(runs[0]["pinned"])
    on_pinned = sum(float(r["steal_pin_ms"]) for r in runs) / (span * pinned) if pinned else 0.0
    return max(on_all, on_pinned) > HEAVY_STEAL


class Size:
    def __init__(self, label, runs):
        for r in runs:
            r["cpu_ms"] = str(float(r["server_ms"]) + float(r["proc_ms"]))
            r["wait_ms"] = str(float(r["wall_ms"]) - float(r["cpu_ms"]))
        self.label = label
        self.runs = runs
        self.rounds = sorted({int(r["round"]) for r in runs})
        self.by = {(r["peer"], int(r["round"])): r for r in runs}
        self.marked = set()
        for n in self.rounds:
            in_round = [r for r in runs if int(r["round"]) == n]
            # A long run stolen from skews its ratios though the round's total
            # may not show it; a short run's steal is mostly the tick's rounding.
            if heavy(in_round) or any(heavy([r]) for r in in_round if float(r["span_ms"]) >= LONG_RUN_MS):
                self.marked.add(n)

    def values(self, peer, key, rounds=None):
        return [float(self.by[(peer, n)][key]) for n in (rounds or self.rounds) if (peer, n) in self.by]

    def ratios(self, peer, ref, key, rounds=None):
        out = []
        for n in rounds or self.rounds:
            a, b = self.by.get((peer, n)), self.by.get((ref, n))
            if a and b and float(b[key]) > 0:
                out.append(float(a[key]) / float(b[key]))
        return out

    def differences(self, peer, ref, key):
        return [float(self.by[(peer, n)][key]) - float(self.by[(ref, n)][key])
                for n in self.rounds if (peer, n) in self.by and (ref, n) in self.by]

    def steal_text(self, n):
        runs = [r for r in self.runs if int(r["round"]) == n]
        span = sum(float(r["span_ms"]) for r in runs)
        cores = int(runs[0]["cores"])
        pinned = int(runs[0]["pinned"])
        stolen = sum(float(r["steal_ms"]) for r in runs)
        stolen_pin = sum(float(r["steal_pin_ms"]) for r in runs)
        text = "r%d %.0f ms %.1f%%" % (n, stolen, 100.0 * stolen / (span * cores) if span else 0)
        if pinned:
            others = sum(float(r["other_ms"]) for r in runs)
            text += " (pinned %.1f%%, others on them %.0f%%)" % (
                100.0 * stolen_pin / (span * pinned) if span else 0, 100.0 * others / (span * pinned) if span else 0)
        return text + (" *" if n in self.marked else "")


def report(runs_tsv, peers_tsv, ref):
    runs = read_tsv(runs_tsv)
    peers = read_tsv(peers_tsv)
    labels = {p["peer"]: p["label"] for p in peers}
    order = [p["peer"] for p in peers]
    sizes = []
    for label in dict.fromkeys(r["size"] for r in runs):
        sizes.append(Size(label, [r for r in runs if r["size"] == label]))
    ref_label = labels.get(ref, ref)

    for size in sizes:
        present = [p for p in order if size.values(p, "wall_ms")]
        print()
        print("%s, %d rounds. Times in ms, median [min–max]; ratios: median [min–max] of the"
              % (size.label, len(size.rounds)))
        print("per-round ratios to the %s (wall, wineserver CPU, process CPU)." % ref_label)
        width = max(len(labels[p]) for p in present)
        row = "  %-*s  %-22s %-22s %-22s %-17s %-17s %-17s %-17s %-8s %s"
        print(row % (width, "", "wall", "server CPU", "process CPU",
                     "x wall", "x server", "x process", "x both CPU", "waiting", "others"))
        for p in present:
            print(row % (
                width, labels[p],
                spread(size.values(p, "wall_ms")), spread(size.values(p, "server_ms")),
                spread(size.values(p, "proc_ms")),
                spread(size.ratios(p, ref, "wall_ms"), ratio), spread(size.ratios(p, ref, "server_ms"), ratio),
                spread(size.ratios(p, ref, "proc_ms"), ratio), spread(size.ratios(p, ref, "cpu_ms"), ratio),
                num(median(size.values(p, "wait_ms"))), num(median(size.values(p, "other_ms")))))
        print("  (x both CPU: server and process CPU together, the work itself; waiting: the median of wall time")
        print("  less both CPU times, when neither ran: the disk, the steal, a core taken by another program;")
        print("  below zero where both ran at once, and for the answered run, whose clock starts at the Yes;")
        print("  others: the median CPU time other programs of the machine took on the two pinned cores)")
        print("  steal per round (all cores; pinned cores; * over %d%% in the round or in one of its runs): %s"
              % (HEAVY_STEAL * 100, "; ".join(size.steal_text(n) for n in size.rounds)))
        clean = [n for n in size.rounds if n not in size.marked]
        if size.marked and clean and "lvuninst" in present:
            print("  without the marked rounds (%d left): LVUNINST / %s %s wall, %s server CPU" % (
                len(clean), ref_label, ratio(median(size.ratios("lvuninst", ref, "wall_ms", clean))),
                ratio(median(size.ratios("lvuninst", ref, "server_ms", clean)))))
        if "lvuninst" in present and "plain" in present and size.label.startswith("empty"):
            print("  start-up: LVUNINST.EXE /Q minus the plain loop, per round: %s ms wall, %s ms server CPU"
                  "  goal: at most 50" % (spread(size.differences("lvuninst", "plain", "wall_ms")),
                                          spread(size.differences("lvuninst", "plain", "server_ms"))))
        if "lvuninst" in present and ref in present and not size.label.startswith(("empty", "processes")):
            print("  goal: LVUNINST / %s at most 1.05 at the median, in wall time and in server CPU" % ref_label)
        if "lvuninst" in present and size.values("lvold", "wall_ms"):
            print("  LVUNINST / LV_BENCH_OLD_EXE, per round: %s wall, %s server CPU" % (
                spread(size.ratios("lvuninst", "lvold", "wall_ms"), ratio),
                spread(size.ratios("lvuninst", "lvold", "server_ms"), ratio)))

    interactive(sizes)
    startup_parts(sizes)
    process_series(sizes)
    closing_table(sizes, ref)


FLOOR_PARTS = [("floorprocess", "the process and the empty tree"), ("flooruser32", "USER32 loaded"),
               ("floorwindow", "the client window"), ("floorinit", "the initiate broadcast"),
               ("floor", "PROGMAN.EXE started when none answered"),
               ("floorimports", "the uninstaller's imports beyond the floor's"),
               ("lvuninst", "LVUNINST.EXE /Q beyond the floor")]


def startup_parts(sizes):
    """Where start-up goes: each part of the floor less the part before it, per round, in the same rounds."""
    empty = next((s for s in sizes if s.label.startswith("empty")), None)
    if not empty or not empty.values("floor", "wall_ms"):
        return
    print()
    print("Start-up on the empty tree, part by part (each peer less the one before it, per round; ms, median [min–max]):")
    before = None
    for peer, what in FLOOR_PARTS:
        if not empty.values(peer, "wall_ms"):
            continue
        if before is None:
            print("  %-42s %s wall, %s server CPU" % (what, spread(empty.values(peer, "wall_ms")),
                                                    spread(empty.values(peer, "server_ms"))))
        else:
            if peer == "lvuninst" and before == "floorimports":
                what = "LVUNINST.EXE /Q beyond the floor and imports"
            print("  %-42s +%s wall, +%s server CPU, +%s process CPU" % (
                what, spread(empty.differences(peer, before, "wall_ms")),
                spread(empty.differences(peer, before, "server_ms")),
                spread(empty.differences(peer, before, "proc_ms"))))
        before = peer
    if empty.values("lvuninst", "wall_ms"):
        print("  LVUNINST.EXE /Q / the floor, per round: %s wall, %s server CPU  goal: at most 1.15 at the median"
              % (spread(empty.ratios("lvuninst", "floor", "wall_ms"), ratio),
                 spread(empty.ratios("lvuninst", "floor", "server_ms"), ratio)))


def process_series(sizes):
    """The running-program check against the number of processes: the uninstallers less the plain loop."""
    series = [s for s in sizes if s.label.startswith("processes")]
    if not series:
        return
    print()
    print("Process-count series (a tree of 10 images; per round, less the plain loop on the same tree; ms):")
    for size in series:
        line = "  %-45s LVUNINST /Q %s over plain (x %s)" % (
            size.label, spread(size.differences("lvuninst", "plain", "wall_ms")),
            spread(size.ratios("lvuninst", "plain", "wall_ms"), ratio))
        if size.values("lvold", "wall_ms"):
            line += "; LV_BENCH_OLD_EXE %s over plain (x %s); LVUNINST / old %s" % (
                spread(size.differences("lvold", "plain", "wall_ms")),
                spread(size.ratios("lvold", "plain", "wall_ms"), ratio),
                spread(size.ratios("lvuninst", "lvold", "wall_ms"), ratio))
        print(line)


def interactive(sizes):
    """The answered run is timed from the Yes, the quiet one from process start:
    each less its empty-tree run, both are the directory walks alone."""
    empty = next((s for s in sizes if s.label.startswith("empty")), None)
    for size in sizes:
        if size is empty or not size.values("interactive", "wall_ms") or not empty:
            continue
        def per_round(key):
            li0, lv0 = median(empty.values("interactive", key)), median(empty.values("lvuninst", key))
            out = []
            for n in size.rounds:
                li, lv = size.by.get(("interactive", n)), size.by.get(("lvuninst", n))
                if li and lv and float(lv[key]) - lv0 > 0:
                    out.append((float(li[key]) - li0) / (float(lv[key]) - lv0))
            return out
        if per_round("wall_ms"):
            print()
            print("Interactive against quiet at %s, each less the median of its empty-tree runs, per round: "
                  "%s wall, %s server CPU  goal: at most 1.03 at the median"
                  % (size.label, spread(per_round("wall_ms"), ratio), spread(per_round("server_ms"), ratio)))


def closing_table(sizes, ref):
    print()
    print("For the closing note (medians of the rounds, min–max in brackets; ratios are medians of the")
    print("per-round ratios; server = wineserver CPU time; steal: the rounds' share of all cores, worst round):")
    print()
    print("| tree | rounds | LVUNINST /Q ms | link-safe ms | plain ms | LVUNINST / link-safe | link-safe / plain "
          "| LVUNINST / plain | server CPU ms: LVUNINST, link-safe, plain | server LVUNINST / link-safe "
          "| server+process CPU LVUNINST / link-safe | steal |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for size in sizes:
        def cell(peer):
            return spread(size.values(peer, "wall_ms"))

        def rcell(peer, other, key="wall_ms"):
            text = spread(size.ratios(peer, other, key), ratio)
            clean = [n for n in size.rounds if n not in size.marked]
            if size.marked and clean:
                text += ", unmarked %s" % ratio(median(size.ratios(peer, other, key, clean)))
            return text

        server = ", ".join(num(median(size.values(p, "server_ms"))) for p in ("lvuninst", ref, "plain"))
        worst = max((float(sum(float(r["steal_ms"]) for r in size.runs if int(r["round"]) == n)) /
                     (sum(float(r["span_ms"]) for r in size.runs if int(r["round"]) == n) *
                      int(size.runs[0]["cores"])) for n in size.rounds), default=0.0)
        steal = "%.1f%%" % (100 * worst) + (", %d of %d rounds marked" % (len(size.marked), len(size.rounds))
                                              if size.marked else "")
        print("| %s | %d | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            size.label, len(size.rounds), cell("lvuninst"), cell(ref), cell("plain"),
            rcell("lvuninst", ref), rcell(ref, "plain"), rcell("lvuninst", "plain"), server,
            rcell("lvuninst", ref, "server_ms"), rcell("lvuninst", ref, "cpu_ms"), steal))
    empty = next((s for s in sizes if s.label.startswith("empty")), None)
    if empty and empty.values("lvuninst", "wall_ms") and empty.values("plain", "wall_ms"):
        print()
        print("Start-up (empty tree): LVUNINST.EXE /Q %s ms, the plain loop %s ms; the difference per round %s ms."
              % (num(median(empty.values("lvuninst", "wall_ms"))), num(median(empty.values("plain", "wall_ms"))),
                 spread(empty.differences("lvuninst", "plain", "wall_ms"))))


def one_round(runs_tsv, label, number, ref):
    size = Size(label, [r for r in read_tsv(runs_tsv) if r["size"] == label and r["round"] == number])
    n = int(number)
    texts = []
    for peer in [r["peer"] for r in size.runs if r["peer"] != ref]:
        wall, server = size.ratios(peer, ref, "wall_ms"), size.ratios(peer, ref, "server_ms")
        if wall:
            texts.append("%s %s (server %s)" % (peer, ratio(wall[0]), ratio(server[0]) if server else "-"))
    print("  round %d against %s: %s; steal %s" % (n, ref, ", ".join(texts) or "-", size.steal_text(n)))


def main(argv):
    if len(argv) >= 9 and argv[1] == "run":
        run(int(argv[2]), int(argv[3]), int(argv[4]), argv[5], argv[6], argv[7], argv[8:])
    elif len(argv) == 6 and argv[1] == "round":
        one_round(argv[2], argv[3], argv[4], argv[5])
    elif len(argv) == 5 and argv[1] == "report":
        report(argv[2], argv[3], argv[4])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
