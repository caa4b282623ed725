"""Adds up the test counts of every tier's log into one closing line."""
import re
import sys

passed = failed = 0
for path in sys.argv[1:]:
    with open(path, errors="replace") as f:
        for line in f:
            line = re.sub(r"^\d+: ", "", line.rstrip())
            m = re.match(r"\[  PASSED  \] (\d+) tests?\.", line)
            if m:
                passed += int(m.group(1))
            m = re.match(r"\[  FAILED  \] (\d+) tests?, listed below", line)
            if m:
                failed += int(m.group(1))
            m = re.match(r"(?:e2e|fuzz|scripts): (\d+) passed, (\d+) failed", line)
            if m:
                passed += int(m.group(1))
                failed += int(m.group(2))
print(f"{passed} passed, {failed} failed")
