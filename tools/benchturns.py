# The timing shared by tools/list-bench and tools/window-bench: whole processes run in turns on
# the cores given, each child's wall time, processor time (user + sys, its own from wait4) and
# page faults, then their medians and each build's ratio to `cat` and to the build before, taken
# pair by pair, and the load average after the runs.

import os
import statistics
import sys
import time


def floor_of(home):
    """`cat` of the installation's EVENT.DB and CONTACT.DB: what reading the tables costs."""
    data = os.path.join(home, "data")
    return ["cat", os.path.join(data, "EVENT.DB"), os.path.join(data, "CONTACT.DB")]


def run_in_turns(runs, cores, rounds, must_succeed, quiet_stderr=False):
    """Runs each command of `runs` (name: argv) once a round, output to /dev/null; a failure of
    one named in `must_succeed` ends the bench. Gives wall, processor and faults by name."""
    wall = {k: [] for k in runs}
    cpu = {k: [] for k in runs}
    faults = {k: [] for k in runs}
    devnull = os.open(os.devnull, os.O_WRONLY)
    for _ in range(rounds):
        for name, command in runs.items():
            start = time.perf_counter()
            pid = os.fork()
            if pid == 0:
                os.dup2(devnull, 1)
                if quiet_stderr:
                    os.dup2(devnull, 2)
                os.execvp("taskset", ["taskset", "-c", cores] + command)
            _, status, usage = os.wait4(pid, 0)
            if status != 0 and name in must_succeed:
                sys.exit(f"{name} failed")
            wall[name].append((time.perf_counter() - start) * 1000)
            cpu[name].append((usage.ru_utime + usage.ru_stime) * 1000)
            faults[name].append(usage.ru_minflt + usage.ru_majflt)
    return wall, cpu, faults


def report(wall, cpu, faults=None):
    for name in wall:
        line = (f"{name:6} wall {statistics.median(wall[name]):7.1f} ms"
                f"  processor {statistics.median(cpu[name]):7.1f} ms")
        if faults is not None:
            line += f"  page faults {statistics.median(faults[name]):7.0f}"
        print(line)
    for name in wall:
        if name == "cat":
            continue
        w = statistics.median(a / b for a, b in zip(wall[name], wall["cat"]))
        c = statistics.median(a / b for a, b in zip(cpu[name], cpu["cat"]))
        print(f"{name:6} / cat: wall {w:.2f}x, processor {c:.2f}x")
    if "before" in wall:
        w = statistics.median(a / b for a, b in zip(wall["new"], wall["before"]))
        c = statistics.median(a / b for a, b in zip(cpu["new"], cpu["before"]))
        print(f"new / before: wall {w:.2f}x, processor {c:.2f}x")
    print("load average", " ".join(open("/proc/loadavg").read().split()[:3]))
