#!/usr/bin/env python3
"""Benchmark (not a test): what a pause costs. A full-display recording under Wine with both
capture sources and a clock on the display (every recorded frame tells when it was captured).
Per run it prints:
  - resume command -> first new frame: from the resume command to the capture of the first frame
    after the pause in the joined file's timeline
  - Stop -> joined file: from Stop (while recording, after one pause) to the recording's end
    ("Inf - Recording exit code: 0", the join included)
  - Stop -> file, no pause: the same for a recording of the same length without a pause

    python3 scripts/bench-pause.py [--runs 3] [--seconds 3]

Uses the Windows build in $KRV_WIN_BUILD (default build/win64)."""
import argparse
import glob
import importlib.util
import statistics
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent
spec = importlib.util.spec_from_file_location("bench_record_start", ROOT / "bench-record-start.py")
brs = importlib.util.module_from_spec(spec)
spec.loader.exec_module(brs)
from harness import COMMANDS, WineSession, clocks_in_video  # noqa: E402


class PauseBench(brs.Bench):
    def start_and_wait(self):
        before = len(brs.log_times(self.log(), r"frame=.*time=\d"))
        self.s.wintool("command", self.hwnd, COMMANDS["ID_RECORD_FULLSCREEN"])
        if not self.wait_log(r"frame=.*time=\d", before + 1, 60):
            sys.exit("the recording did not start:\n" + self.log()[-2000:])

    def stop(self, ends):
        stop = self.s.component(self.hwnd, "stop_button")
        t = time.time()
        self.s.wintool("click", stop["hwnd"])
        if not self.wait_log(r"^Inf - Recording exit code: 0", ends, 60):
            sys.exit("the recording did not end cleanly:\n" + self.log()[-2000:])
        return brs.log_times(self.log(), r"^Inf - Recording exit code: 0")[ends - 1] - t

    def paused_run(self, n, zero):
        brs.subprocess.run(["rm", "-rf", str(self.videos)])
        self.start_and_wait()
        time.sleep(self.seconds)
        pauses = len(brs.log_times(self.log(), r"^Inf - Recording paused\."))
        self.s.wintool("command", self.hwnd, COMMANDS["ID_PAUSE_RESUME"])
        if not self.wait_log(r"^Inf - Recording paused\.", pauses + 1, 30):
            sys.exit("the pause did not happen:\n" + self.log()[-2000:])
        time.sleep(2)
        resumed = time.time()
        self.s.wintool("command", self.hwnd, COMMANDS["ID_PAUSE_RESUME"])
        time.sleep(self.seconds + 2)
        stop = self.stop(2 * n - 1)
        files = glob.glob(str(self.videos / "Video_*.mp4"))
        clocks = clocks_in_video(files[0], self.h)
        after = [c for a, c in zip(clocks, clocks[1:]) if c - a > 1.0]
        return {"resume": zero + after[0] - resumed if after else float("nan"), "stop": stop}

    def plain_run(self, n):
        brs.subprocess.run(["rm", "-rf", str(self.videos)])
        self.start_and_wait()
        time.sleep(2 * self.seconds)
        return self.stop(2 * n)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--seconds", type=float, default=3)
    a = ap.parse_args()
    rows = []
    with WineSession(sound=True) as s:
        b = PauseBench(s, a.seconds)
        b.start_clock()
        zero, uncertainty = b.calibrate()
        b.launch()
        for n in range(1, a.runs + 1):
            r = b.paused_run(n, zero)
            r["plain"] = b.plain_run(n)
            rows.append(r)
        b.s.exit_program(b.proc)
    print(f"full-display recording {b.w}x{b.h}, one 2 s pause, {a.runs} runs (frame times +-{uncertainty * 1000:.0f} ms)")
    print(f"{'':34}" + "".join(f"{'run ' + str(i + 1):>9}" for i in range(a.runs)) + f"{'median':>9}")
    for label, key in (("resume command -> first new frame", "resume"), ("Stop -> joined file (s)", "stop"),
                       ("Stop -> file, no pause (s)", "plain")):
        values = [r[key] for r in rows]
        print(f"{label:34}" + "".join(f"{v:>9.2f}" for v in values) + f"{statistics.median(values):>9.2f}")


if __name__ == "__main__":
    main()
