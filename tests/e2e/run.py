"""Runs the end-to-end test modules (tests/e2e/test_*.py) and prints one closing count.

    run.py [PATTERN] [--jobs N]

With --jobs N the modules are shared out over N worker processes (each test has its own
prefix, display and sound server, so they don't meet); each worker's output is printed
whole when it ends."""
import argparse
import re
import subprocess
import sys
import unittest
from pathlib import Path

here = Path(__file__).resolve().parent
sys.path.insert(0, str(here))


def run_here(patterns):
    suite = unittest.TestSuite(unittest.defaultTestLoader.discover(str(here), pattern=p, top_level_dir=str(here))
                               for p in patterns)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    failed = len(result.failures) + len(result.errors)
    print(f"e2e: {result.testsRun - failed - len(result.skipped)} passed, {failed} failed", flush=True)
    return result.wasSuccessful()


def test_count(module):
    return len(re.findall(r"^\s+def test_", module.read_text(), re.M))


def run_in_workers(pattern, jobs):
    modules = sorted(here.glob(pattern), key=test_count, reverse=True)
    groups = [[] for _ in range(jobs)]
    weights = [0] * jobs
    for m in modules:  # the largest first, each to the lightest worker
        i = weights.index(min(weights))
        groups[i].append(m.name)
        weights[i] += test_count(m)
    workers = []
    for g in groups:
        if g:
            workers.append(subprocess.Popen([sys.executable, __file__, "--modules", ",".join(g)],
                                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True))
    passed = failed = 0
    ok = True
    for w in workers:
        out, _ = w.communicate()
        print(out, flush=True)
        m = re.search(r"^e2e: (\d+) passed, (\d+) failed", out, re.M)
        if m:
            passed += int(m.group(1))
            failed += int(m.group(2))
        ok = ok and w.returncode == 0 and m is not None
    print(f"e2e: {passed} passed, {failed} failed")
    return ok


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("pattern", nargs="?", default="test_*.py")
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--modules", help=argparse.SUPPRESS)
    a = ap.parse_args()
    if a.modules:
        ok = run_here(a.modules.split(","))
    elif a.jobs > 1:
        ok = run_in_workers(a.pattern, a.jobs)
    else:
        ok = run_here([a.pattern])
    sys.exit(0 if ok else 1)


main()
