"""The test command's counting: the end-to-end runner's module lines and totals, and the
closing summary over every tier's log. A module whose set-up fails, one whose test fails and
one that passes must each be counted as what they are, and the exit code must agree with the
closing line."""
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
RUN = ROOT / "tests" / "e2e" / "run.py"
SUMMARIZE = ROOT / "scripts" / "summarize.py"

MODULES = {
    "test_setup_fails.py": """
        import unittest
        class Broken(unittest.TestCase):
            @classmethod
            def setUpClass(cls):
                raise RuntimeError("reg import returned 1")
            def test_one(self): pass
            def test_two(self): pass
            def test_three(self): pass
    """,
    "test_one_fails.py": """
        import unittest
        class Mixed(unittest.TestCase):
            def test_good(self): pass
            def test_bad(self): self.assertEqual(1, 2)
            @unittest.skip("not here")
            def test_skipped(self): pass
    """,
    "test_passes.py": """
        import unittest
        class Fine(unittest.TestCase):
            def test_a(self): pass
            def test_b(self): pass
    """,
    "test_teardown_fails.py": """
        import unittest
        class Untidy(unittest.TestCase):
            def test_ran(self): pass
            @classmethod
            def tearDownClass(cls):
                raise RuntimeError("left a process")
    """,
}


def closing(text, label):
    m = re.findall(rf"^{label}: (\d+) passed, (\d+) failed$", text, re.M)
    return tuple(map(int, m[-1])) if m else None


class E2eRunnerCounts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = Path(tempfile.mkdtemp(prefix="krv-runner."))
        cls.addClassCleanup(shutil.rmtree, cls.dir, ignore_errors=True)
        for name, body in MODULES.items():
            (cls.dir / name).write_text(textwrap.dedent(body))

    def run_runner(self, pattern, *extra):
        return subprocess.run([sys.executable, str(RUN), pattern, "--dir", str(self.dir), *extra],
                              capture_output=True, text=True, timeout=120)

    def test_each_module_alone(self):
        rows = [
            # module, (passed, failed), exit code, a failed name the output must hold
            ("test_setup_fails.py", (0, 3), 1, "setUpClass (test_setup_fails.Broken): 3 tests did not run"),
            ("test_one_fails.py", (1, 1), 1, "test_one_fails.Mixed.test_bad"),
            ("test_passes.py", (2, 0), 0, None),
            ("test_teardown_fails.py", (1, 1), 1, "tearDownClass (test_teardown_fails.Untidy)"),
        ]
        for module, count, code, name in rows:
            with self.subTest(module=module):
                r = self.run_runner(module)
                self.assertEqual(closing(r.stdout, "e2e"), count, r.stdout + r.stderr)
                self.assertEqual(r.returncode, code)
                if name:
                    self.assertIn(f"e2e failed: {name}", r.stdout)

    def test_side_by_side_totals_and_names(self):
        r = self.run_runner("test_*.py", "--parallel", "--capacity", "4")
        out = r.stdout
        self.assertEqual(closing(out, "e2e"), (4, 5), out + r.stderr)
        self.assertEqual(r.returncode, 1)
        for name in ("setUpClass (test_setup_fails.Broken): 3 tests did not run", "test_one_fails.Mixed.test_bad",
                     "tearDownClass (test_teardown_fails.Untidy)"):
            self.assertIn(f"e2e failed: {name}", out)
        self.assertIn("e2e slowest tests:", out)
        # Each module's own line, the set-up failure counted with its tests.
        self.assertRegex(out, r"(?m)^e2e module: 0 passed, 3 failed$")
        self.assertRegex(out, r"(?m)^e2e module: 2 passed, 0 failed$")

    def test_all_passing_side_by_side_exits_0(self):
        r = self.run_runner("test_passes.py", "--parallel")
        self.assertEqual((closing(r.stdout, "e2e"), r.returncode), ((2, 0), 0), r.stdout + r.stderr)


class SummaryCounts(unittest.TestCase):
    def summarize(self, logs, times):
        d = Path(tempfile.mkdtemp(prefix="krv-summary."))
        self.addCleanup(shutil.rmtree, d, ignore_errors=True)
        paths = []
        for name, text in logs.items():
            (d / name).write_text(textwrap.dedent(text))
            paths.append(str(d / name))
        (d / "times.txt").write_text(times)
        r = subprocess.run([sys.executable, str(SUMMARIZE), "--times", str(d / "times.txt"), *paths],
                           capture_output=True, text=True, check=True)
        return r.stdout

    def test_counts_names_and_tiers(self):
        logs = {
            "win64.log": """\
                1: [  PASSED  ] 10 tests.
                2: [  PASSED  ] 4 tests.
                2: [  FAILED  ] 1 test, listed below:
                2: [  FAILED  ] AudioFilterGraph.Tone
                2: [  PASSED  ] 4 tests.
                2: [  FAILED  ] 1 test, listed below:
                2: [  FAILED  ] AudioFilterGraph.Tone
                The following tests FAILED:
                \t  2 - win_audiofilter_tests (Failed)
                \t  3 - win_player_tests (SEGFAULT)
            """,
            "e2e.log": """\
                e2e failed: setUpClass (test_activities.ActivitiesTest): 7 tests did not run
                e2e slowest tests:
                    40.0 s  test_pause.Pause.test_a
                e2e: 80 passed, 7 failed
            """,
        }
        out = self.summarize(logs, "60 0 native\n300 1 Windows\n600 1 e2e\n")
        # The report printed twice counts once; the crashed program counts as one failure.
        self.assertTrue(out.rstrip().endswith("94 passed, 9 failed"), out)
        for name in ("AudioFilterGraph.Tone", "win_player_tests (SEGFAULT)",
                     "setUpClass (test_activities.ActivitiesTest): 7 tests did not run", "test_pause.Pause.test_a"):
            self.assertIn(name, out)
        self.assertIn("16 min 00 s  in all", out)

    def test_a_failed_tier_without_a_count_is_never_0_failed(self):
        out = self.summarize({"native.log": "1: [  PASSED  ] 3 tests.\n"}, "5 0 set-up\n40 1 Windows build\n")
        self.assertTrue(out.rstrip().endswith("3 passed, 1 failed"), out)
        self.assertIn("tier failed with no failed test counted: Windows build", out)


if __name__ == "__main__":
    sys.path.insert(0, str(ROOT / "tests"))
    from unittest_counts import run_main
    raise SystemExit(run_main("scripts", sys.modules[__name__]))
