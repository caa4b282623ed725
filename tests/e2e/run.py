"""Runs the end-to-end test modules (tests/e2e/test_*.py) and prints one closing count.

    run.py [PATTERN] [--parallel] [--capacity CORES] [--measure]

With --parallel, modules run side by side, each in a process of its own (each test has its own
prefix, display and sound server, so they don't meet), as long as the machine has room for
them: the modules' needs in busy cores (MODULE_LOAD, measured with --measure), plus whatever
else keeps the machine busy beyond them, stay within the capacity (default OVERCOMMIT times
the machine's cores: a module mostly waits on Wine and the display, so modules that would keep
one core each busy alone share it). A busier machine gets fewer modules at a time, not a red
run. A module's output is printed whole when it ends.

--measure runs the modules one at a time and prints each one's time and how many cores the
machine was busy with meanwhile: the figures MODULE_LOAD holds.

At the end: every failed test (a module whose set-up failed counts each test it did not run),
the ten slowest tests, and the closing line."""
import argparse
import os
import re
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path

here = Path(__file__).resolve().parent
sys.path.insert(0, str(here))
sys.path.insert(0, str(here.parent))
from unittest_counts import TimedResult, print_run  # noqa: E402

# Busy cores of the whole machine while the module ran alone (wineserver, Xvfb, the sound
# server and the encoder included), from `run.py --measure` on the 2-core machine; the time it
# took alone, in seconds, beside each.
MODULE_LOAD = {
    "test_audiofilter.py": 1.18,     # 63
    "test_micmix.py": 0.92,          # 69
    "test_settings.py": 0.95,        # 247
    "test_installer.py": 1.06,       # 103
    "test_editor.py": 1.04,          # 189
    "test_screenshot.py": 0.65,      # 70
    "test_selection.py": 0.45,       # 84
    "test_screenfilter.py": 0.67,    # 50
    "test_activities.py": 0.66,      # 94
    "test_recording.py": 0.48,       # 100
    "test_player.py": 0.81,          # 35
    "test_mainwindow.py": 0.31,      # 92
    "test_update.py": 0.22,          # 75
    "test_pause.py": 0.59,           # 151
    "test_settings_place.py": 0.41,  # 60
    "test_watermark.py": 0.61,       # 45
    "test_languages.py": 0.60,       # 38
}
DEFAULT_LOAD = 1.0
# Side by side, modules wait on each other's Wine and display less than alone: three at a time
# (about 2.2 cores' worth by the figures above) kept the 2-core machine about 74 % busy.
OVERCOMMIT = 1.1
# The modules that judge recorded sound by its tones start first.
SOUND_FIRST = ("test_audiofilter.py", "test_micmix.py")


def run_here(directory, patterns, label):
    loader = unittest.defaultTestLoader
    suite = unittest.TestSuite(loader.discover(str(directory), pattern=p, top_level_dir=str(directory))
                               for p in patterns)
    planned = suite.countTestCases()
    result = unittest.TextTestRunner(verbosity=2, resultclass=TimedResult).run(suite)
    if label == "e2e module":
        for seconds, name in result.times:
            print(f"{label} time: {seconds:.1f} {name}")
    else:
        print_slowest(result.times)
    return print_run(label, result, planned)


def print_slowest(times):
    if times:
        print("e2e slowest tests:")
        for seconds, name in sorted(times, reverse=True)[:10]:
            print(f"  {seconds:6.1f} s  {name}")


def cpu_times():
    """(all, not busy) jiffies of the machine from /proc/stat, or None. Niced work counts as
    not busy: it gives way to the tests."""
    try:
        with open("/proc/stat") as f:
            fields = [int(v) for v in f.readline().split()[1:]]
    except OSError:
        return None
    return sum(fields), fields[1] + fields[3] + (fields[4] if len(fields) > 4 else 0)


class Machine:
    """How busy the machine was over the last few seconds, in cores."""

    def __init__(self):
        self.cores = os.cpu_count() or 1
        self.last = cpu_times()
        self.busy = 0.0

    def sample(self):
        now = cpu_times()
        if now and self.last and now[0] > self.last[0]:
            total, idle = now[0] - self.last[0], now[1] - self.last[1]
            self.busy = self.cores * (total - idle) / total
        self.last = now
        return self.busy


class Totals:
    def __init__(self):
        self.passed = self.failed = 0
        self.failed_names = []
        self.times = []
        self.ok = True

    def add(self, module, returncode, output):
        m = re.search(r"^e2e module: (\d+) passed, (\d+) failed", output, re.M)
        self.failed_names += re.findall(r"^e2e module failed: (.*)$", output, re.M)
        self.times += [(float(s), n) for s, n in re.findall(r"^e2e module time: ([\d.]+) (.*)$", output, re.M)]
        if m:
            self.passed += int(m.group(1))
            self.failed += int(m.group(2))
        if returncode != 0 and (not m or int(m.group(2)) == 0):
            # Ended without a count that says why: the module counts as one failure.
            self.failed += 1
            self.failed_names.append(f"{module}: ended with exit code {returncode} and no failure counted")
        self.ok = self.ok and returncode == 0 and m is not None

    def report(self):
        for name in self.failed_names:
            print(f"e2e failed: {name}")
        print_slowest(self.times)
        print(f"e2e: {self.passed} passed, {self.failed} failed", flush=True)
        return self.ok and self.failed == 0


def module_command(directory, module):
    return [sys.executable, __file__, "--dir", str(directory), "--modules", module.name]


def ordered(directory, pattern):
    # The sound modules first, then the largest modules.
    return sorted(directory.glob(pattern), key=lambda m: (m.name not in SOUND_FIRST, -m.stat().st_size))


def run_in_workers(directory, pattern, capacity):
    totals = Totals()
    lock = threading.Lock()
    machine = Machine()
    running = {}  # module name -> its load

    def run_module(module):
        started = time.monotonic()
        p = subprocess.run(module_command(directory, module), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True)
        with lock:
            print(p.stdout, flush=True)
            print(f"e2e module {module.name}: {time.monotonic() - started:.0f} s", flush=True)
            totals.add(module.name, p.returncode, p.stdout)
            running.pop(module.name, None)

    threads = []
    for module in ordered(directory, pattern):
        load = MODULE_LOAD.get(module.name, DEFAULT_LOAD)
        while True:
            busy = machine.sample()
            with lock:
                planned = sum(running.values())
                # What the running modules need is planned; the machine busy beyond that is
                # somebody else's work, and takes room too.
                other = max(0.0, busy - planned)
                if not running or planned + other + load <= capacity:
                    running[module.name] = load
                    break
            time.sleep(2)
        t = threading.Thread(target=run_module, args=(module,))
        t.start()
        threads.append(t)
        # Let the module's start-up show in the machine's figures before the next decision.
        time.sleep(3)
        machine.sample()
    for t in threads:
        t.join()
    return totals.report()


def measure(directory, pattern):
    """Each module alone: its time and the machine's busy cores meanwhile."""
    totals = Totals()
    figures = []
    for module in ordered(directory, pattern):
        machine = Machine()
        started = time.monotonic()
        p = subprocess.run(module_command(directory, module), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True)
        wall = time.monotonic() - started
        busy = machine.sample()
        print(p.stdout, flush=True)
        totals.add(module.name, p.returncode, p.stdout)
        figures.append((module.name, wall, busy))
    print("module load (busy cores while it ran alone):")
    for name, wall, busy in figures:
        print(f"  {name:28s} {wall:6.0f} s  {busy:4.2f}")
    return totals.report()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("pattern", nargs="?", default="test_*.py")
    ap.add_argument("--parallel", action="store_true")
    ap.add_argument("--capacity", type=float, default=OVERCOMMIT * (os.cpu_count() or 1))
    ap.add_argument("--measure", action="store_true")
    ap.add_argument("--dir", default=str(here), help=argparse.SUPPRESS)
    ap.add_argument("--modules", help=argparse.SUPPRESS)
    a = ap.parse_args()
    directory = Path(a.dir).resolve()
    if str(directory) != str(here):
        sys.path.insert(0, str(directory))
    if a.modules:
        ok = run_here(directory, a.modules.split(","), "e2e module")
    elif a.measure:
        ok = measure(directory, a.pattern)
    elif a.parallel:
        ok = run_in_workers(directory, a.pattern, a.capacity)
    else:
        ok = run_here(directory, [a.pattern], "e2e")
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
