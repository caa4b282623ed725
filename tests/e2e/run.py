"""Runs the end-to-end test modules (tests/e2e/test_*.py) and prints one closing count.

    run.py [PATTERN] [--jobs N]

With --jobs N, N modules run at a time, each in a process of its own (each test has its own
prefix, display and sound server, so they don't meet); a module's output is printed whole
when it ends."""
import argparse
import concurrent.futures
import re
import subprocess
import sys
import threading
import unittest
from pathlib import Path

here = Path(__file__).resolve().parent
sys.path.insert(0, str(here))


def run_here(patterns, label="e2e"):
    suite = unittest.TestSuite(unittest.defaultTestLoader.discover(str(here), pattern=p, top_level_dir=str(here))
                               for p in patterns)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    failed = len(result.failures) + len(result.errors)
    print(f"{label}: {result.testsRun - failed - len(result.skipped)} passed, {failed} failed", flush=True)
    return result.wasSuccessful()


# The modules that judge recorded sound by its tones start first, side by side: beside a
# module that encodes the whole screen, the two-core machine's hiccups show in their tones.
SOUND_FIRST = ("test_audiofilter.py", "test_micmix.py")


def run_in_workers(pattern, jobs):
    # Then the largest modules first; each worker takes the next module when it is free.
    modules = sorted(here.glob(pattern), key=lambda m: (m.name not in SOUND_FIRST, -m.stat().st_size))
    lock = threading.Lock()
    totals = {"passed": 0, "failed": 0, "ok": True}

    def run_module(module):
        p = subprocess.run([sys.executable, __file__, "--modules", module.name],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        m = re.search(r"^e2e module: (\d+) passed, (\d+) failed", p.stdout, re.M)
        with lock:
            print(p.stdout, flush=True)
            if m:
                totals["passed"] += int(m.group(1))
                totals["failed"] += int(m.group(2))
            totals["ok"] = totals["ok"] and p.returncode == 0 and m is not None

    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        list(pool.map(run_module, modules))
    print(f"e2e: {totals['passed']} passed, {totals['failed']} failed")
    return totals["ok"]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("pattern", nargs="?", default="test_*.py")
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--modules", help=argparse.SUPPRESS)
    a = ap.parse_args()
    if a.modules:
        ok = run_here(a.modules.split(","), "e2e module")
    elif a.jobs > 1:
        ok = run_in_workers(a.pattern, a.jobs)
    else:
        ok = run_here([a.pattern])
    sys.exit(0 if ok else 1)


main()
