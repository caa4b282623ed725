"""Counts a unittest run the way the test command's closing line reads it.

A class or module whose set-up fails runs none of its tests: they count as failed (each one),
never as neither. A failing tear-down counts once. Every failed or errored test is named."""
import time
import unittest


class TimedResult(unittest.TextTestResult):
    """Keeps how long each test took, for the slowest-tests list."""

    def __init__(self, *args, **kw):
        super().__init__(*args, **kw)
        self.times = []
        self._started = {}

    def startTest(self, test):
        self._started[test.id()] = time.monotonic()
        super().startTest(test)

    def stopTest(self, test):
        started = self._started.pop(test.id(), None)
        if started is not None:
            self.times.append((time.monotonic() - started, test.id()))
        super().stopTest(test)


def counts(result, planned):
    """(passed, failed, failed names) of a finished run of `planned` tests."""
    real, holders = [], []
    for test, _ in result.failures + result.errors:
        (real if isinstance(test, unittest.TestCase) else holders).append(test)
    real += [t for t in result.unexpectedSuccesses]
    not_run = max(0, planned - result.testsRun)
    failed = len(real) + max(not_run, len(holders))
    passed = result.testsRun - len(real) - len(result.skipped) - len(result.expectedFailures)
    names = [t.id() for t in real]
    for h in holders:
        names.append(f"{h.description}: {not_run} tests did not run" if not_run else h.description)
    return max(0, passed), failed, names


def closing_line(label, passed, failed):
    return f"{label}: {passed} passed, {failed} failed"


def print_run(label, result, planned):
    """Prints the closing line and a "LABEL failed: NAME" line for each failure; returns
    whether everything passed."""
    passed, failed, names = counts(result, planned)
    for name in names:
        print(f"{label} failed: {name}", flush=True)
    print(closing_line(label, passed, failed), flush=True)
    return failed == 0 and result.wasSuccessful()


def run_main(label, module):
    """Runs a module's tests as `unittest.main` would and prints the counts; returns the exit
    code."""
    suite = unittest.defaultTestLoader.loadTestsFromModule(module)
    result = unittest.TextTestRunner(verbosity=2, resultclass=TimedResult).run(suite)
    return 0 if print_run(label, result, suite.countTestCases()) else 1
