"""Runs the end-to-end test modules (tests/e2e/test_*.py) and prints one closing count.

    run.py [PATTERN] [--jobs N]

With --jobs N, N modules run at a time, each in a process of its own (each test has its own
prefix, display and sound server, so they don't meet); a module's output is printed whole
when it ends."""
import argparse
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


# The modules that judge recorded sound by its tones start first, side by side, and take the
# room of more than one module: beside a module that encodes the whole screen, the two-core
# machine's hiccups show in their tones. The rest mostly wait on Wine and the display.
SOUND_FIRST = ("test_audiofilter.py", "test_micmix.py")
SOUND_WEIGHT = 1.5


def run_in_workers(pattern, jobs):
    # Then the largest modules first; each module starts as soon as there is room for it.
    modules = sorted(here.glob(pattern), key=lambda m: (m.name not in SOUND_FIRST, -m.stat().st_size))
    room = threading.Condition()
    state = {"free": float(jobs), "passed": 0, "failed": 0, "ok": True}

    def run_module(module):
        p = subprocess.run([sys.executable, __file__, "--modules", module.name],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        m = re.search(r"^e2e module: (\d+) passed, (\d+) failed", p.stdout, re.M)
        with room:
            print(p.stdout, flush=True)
            if m:
                state["passed"] += int(m.group(1))
                state["failed"] += int(m.group(2))
            state["ok"] = state["ok"] and p.returncode == 0 and m is not None

    threads = []
    for module in modules:
        weight = min(float(jobs), SOUND_WEIGHT if module.name in SOUND_FIRST else 1.0)
        with room:
            room.wait_for(lambda: state["free"] >= weight)
            state["free"] -= weight

        def work(module=module, weight=weight):
            try:
                run_module(module)
            finally:
                with room:
                    state["free"] += weight
                    room.notify_all()

        t = threading.Thread(target=work)
        t.start()
        threads.append(t)
    for t in threads:
        t.join()
    print(f"e2e: {state['passed']} passed, {state['failed']} failed")
    return state["ok"]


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
