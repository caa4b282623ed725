"""The test command's closing lines: each tier's time and result, every failed test by name,
the slowest end-to-end tests, and one count of every tier's logs.

    summarize.py [--times TIMES] LOG...

TIMES holds "seconds status name" lines, one per tier. A tier that failed without a failed
test in its log (a crash before the count, a build error) counts as one failure, so that the
closing line never says "0 failed" for a run that failed."""
import argparse
import re


def read_logs(paths):
    """(passed, failed, failed names, slowest-tests lines) over the logs."""
    # A test program's count per (log, ctest test number): the last one wins, since ctest can
    # print a program's report twice.
    gtest = {}
    passed = failed = 0
    names = []
    ctest_failed = {}
    slowest = []
    for path in paths:
        with open(path, errors="replace") as f:
            lines = f.read().splitlines()
        in_slowest = False
        for raw in lines:
            m = re.match(r"^(\d+): (.*)$", raw)
            number, line = (m.group(1), m.group(2)) if m else ("", raw)
            line = line.rstrip()
            key = (path, number)
            m = re.match(r"\[  PASSED  \] (\d+) tests?\.", line)
            if m:
                gtest.setdefault(key, [0, 0])[0] = int(m.group(1))
            m = re.match(r"\[  FAILED  \] (\d+) tests?, listed below", line)
            if m:
                gtest.setdefault(key, [0, 0])[1] = int(m.group(1))
            m = re.match(r"\[  FAILED  \] ([\w/]+\.[\w/]+)", line)
            if m and m.group(1) not in names:
                names.append(m.group(1))
            m = re.match(r"\s*(\d+) - (\S+) \((.*)\)$", line)
            if m and "Passed" not in m.group(3):
                ctest_failed[(path, m.group(1))] = f"{m.group(2)} ({m.group(3)})"
            m = re.match(r"(?:e2e|fuzz|scripts): (\d+) passed, (\d+) failed", line)
            if m:
                passed += int(m.group(1))
                failed += int(m.group(2))
            m = re.match(r"(?:e2e|scripts) failed: (.*)$", line)
            if m and m.group(1) not in names:
                names.append(m.group(1))
            if line == "e2e slowest tests:":
                in_slowest, slowest = True, []
            elif in_slowest and re.match(r"\s+[\d.]+ s  ", line):
                slowest.append(line)
            else:
                in_slowest = False
    for key, (p, f) in gtest.items():
        passed += p
        failed += f
    # A program ctest counts as failed whose own count says nothing failed (it crashed, or
    # timed out before its report): one failure.
    for (path, number), what in ctest_failed.items():
        if gtest.get((path, number), [0, 0])[1] == 0:
            failed += 1
            names.append(what)
    return passed, failed, names, slowest


def read_times(path):
    tiers = []
    if path:
        try:
            with open(path) as f:
                for line in f:
                    seconds, status, name = line.rstrip("\n").split(" ", 2)
                    tiers.append((int(seconds), int(status), name))
        except OSError:
            pass
    return tiers


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--times")
    ap.add_argument("logs", nargs="*")
    a = ap.parse_args()
    passed, failed, names, slowest = read_logs(a.logs)
    tiers = read_times(a.times)
    print()
    if tiers:
        print("=== tiers")
        for seconds, status, name in tiers:
            print(f"  {seconds // 60:3d} min {seconds % 60:02d} s  {'ok    ' if status == 0 else 'FAILED'}  {name}")
        total = sum(t[0] for t in tiers)
        print(f"  {total // 60:3d} min {total % 60:02d} s  in all")
    if slowest:
        print("=== slowest end-to-end tests")
        for line in slowest:
            print(line)
    bad_tiers = [name for _, status, name in tiers if status != 0]
    if bad_tiers and failed == 0:
        failed = len(bad_tiers)
        names += [f"tier failed with no failed test counted: {name}" for name in bad_tiers]
    if names:
        print("=== failed")
        for name in names:
            print(f"  {name}")
    print(f"{passed} passed, {failed} failed")


if __name__ == "__main__":
    main()
