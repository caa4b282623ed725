#!/usr/bin/env python3
"""Benchmark (not a test): how long a full-display recording takes to start, and whether it
opens frozen. The program runs under Wine with both capture sources; the countdown is off.

A clock is shown along the bottom of the display: 20 black or white blocks holding the time
in hundredths of a second since the clock started. Screenshots tie that clock to the wall
clock, so every recorded frame tells when it was captured. Per recording it prints:
  - command -> encoder launch: from the record command to "Inf - Launch: " in the log
  - command -> first progress: to the encoder's first "frame=" line
  - command -> first frame: to the capture of the file's first frame
  - frozen start: how long the file's first picture is held before the next one
  - distinct pictures in the first second (30 at 30 fps)

    python3 scripts/bench-record-start.py [--runs 3] [--seconds 4]

Uses the Windows build in $KRV_WIN_BUILD (default build/win64)."""
import argparse
import datetime
import glob
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import (CLOCK_BITS, CLOCK_BLOCK, COMMANDS, WineSession, clocks_in_video, read_clock,  # noqa: E402
                     start_clock)

FPS = 30


def log_times(log, pattern):
    """Wall times (epoch seconds) of the log lines whose text matches."""
    today = datetime.date.today()
    out = []
    for line in log.splitlines():
        m = re.match(r"^(\d{1,2}):(\d\d):(\d\d)\.(\d{3}): (.*)$", line)
        if m and re.search(pattern, m[5]):
            t = datetime.datetime(today.year, today.month, today.day, int(m[1]), int(m[2]), int(m[3]),
                                  int(m[4]) * 1000)
            out.append(t.timestamp())
    return out


class Bench:
    def __init__(self, s, seconds):
        self.s, self.seconds = s, seconds
        self.w, self.h = (int(v) for v in s.screen.split("x")[:2])
        self.app = s.install_app()
        for dll in ("krvscreenrec.dll", "krvaudiorec.dll"):
            if s.regsvr32(self.app / dll).returncode != 0:
                sys.exit(f"registration of {dll} failed")
        s.env["KRVAUDIOREC_CAPTURE_INPUT"] = "1"  # Wine has no loopback capture
        self.videos = s.prefix / "drive_c" / "krvvideos"
        self.logfile = self.app / "KorvaneScreenRec.log"

    def start_clock(self):
        start_clock(self.s)
        time.sleep(3)

    def calibrate(self, shots=8):
        """Wall time at which the clock read 0: each screenshot bounds it from both sides."""
        low, high = -1e18, 1e18
        for _ in range(shots):
            before = time.time()
            r = subprocess.run(["import", "-display", self.s.display, "-window", "root", "-crop",
                                f"{CLOCK_BITS * CLOCK_BLOCK}x{CLOCK_BLOCK}+0+{self.h - CLOCK_BLOCK}", "-depth", "8",
                                "gray:-"],
                               capture_output=True, env=self.s.env, check=True)
            after = time.time()
            value = read_clock(r.stdout, CLOCK_BITS * CLOCK_BLOCK)
            low, high = max(low, before - value - 1 / 60), min(high, after - value)
        # The bounds cross when the display lags the clock; the spread is the uncertainty.
        return (low + high) / 2, abs(high - low) / 2

    def launch(self):
        (self.app / "KorvaneScreenRec.xml").write_text(
            '<?xml version="1.0"?>\n<Configuration><Settings><FileLog>TRUE</FileLog>'
            r"<RecordingVideoFolder>C:\krvvideos</RecordingVideoFolder>"
            "<RecVideoShowCountdown>FALSE</RecVideoShowCountdown><ShowVideoEditor>FALSE</ShowVideoEditor>"
            "</Settings></Configuration>\n")
        self.logfile.unlink(missing_ok=True)
        self.proc = self.s.start([self.app / "KorvaneScreenRec.exe"])
        self.hwnd = self.s.wait_window("TKRV_SREC_Main", 30)
        if not self.hwnd:
            sys.exit("the main window did not appear")
        time.sleep(2)

    def log(self):
        return self.logfile.read_text(errors="replace") if self.logfile.exists() else ""

    def wait_log(self, pattern, count, timeout):
        end = time.time() + timeout
        while time.time() < end:
            if len(log_times(self.log(), pattern)) >= count:
                return True
            time.sleep(0.05)
        return False

    def record(self, n, zero):
        subprocess.run(["rm", "-rf", str(self.videos)])
        self.s.wintool("command", self.hwnd, COMMANDS["ID_RECORD_FULLSCREEN"])
        if not self.wait_log(r"^Inf - Launch: ", n, 60):
            sys.exit("the encoder did not start:\n" + self.log()[-2000:])
        launch = log_times(self.log(), r"^Inf - Launch: ")[n - 1]
        end = time.time() + 60
        while not [t for t in log_times(self.log(), r"frame=.*time=\d") if t > launch]:
            if time.time() > end:
                sys.exit("the recording did not start:\n" + self.log()[-2000:])
            time.sleep(0.05)
        time.sleep(self.seconds)
        stop = self.s.component(self.hwnd, "stop_button")
        self.s.wintool("click", stop["hwnd"])
        if not self.wait_log(r"^Inf - Recording exit code: 0", n, 30):
            sys.exit("the recording did not end cleanly:\n" + self.log()[-2000:])
        log = self.log()
        command = log_times(log, r"^Inf - Launch Recorder Fullscreen\.")[n - 1]
        launch = log_times(log, r"^Inf - Launch: ")[n - 1]
        progress = [t for t in log_times(log, r"frame=.*time=\d") if t > launch][0]
        first_line = [line for line in log.splitlines() if re.search(r"frame=.*time=\d", line)
                      and log_times(line, ".")[0] > launch][0]
        m = re.search(r"dup=\s*(\d+)", first_line)
        dup = int(m[1]) if m else 0  # the encoder shows "dup=" only once it has repeated a frame
        files = glob.glob(str(self.videos / "Video_*.mp4"))
        clocks = clocks_in_video(files[0], self.h)
        first = zero + clocks[0]
        held = next((i for i, c in enumerate(clocks) if c != clocks[0]), len(clocks))
        return {"launch": launch - command, "progress": progress - command, "first": first - command,
                "frozen": held / FPS, "dup": dup, "distinct": len(set(clocks[:FPS]))}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--seconds", type=float, default=4)
    a = ap.parse_args()
    with WineSession(sound=True) as s:
        b = Bench(s, a.seconds)
        b.start_clock()
        zero, uncertainty = b.calibrate()
        b.launch()
        results = [b.record(n, zero) for n in range(1, a.runs + 1)]
        b.s.exit_program(b.proc)

    print(f"full-display recording {b.w}x{b.h} at {FPS} fps, countdown off, {a.runs} runs "
          f"(frame capture times +-{uncertainty * 1000:.0f} ms)")
    rows = (("command -> encoder launch (s)", "launch", "{:.2f}"),
            ("command -> first progress (s)", "progress", "{:.2f}"),
            ("command -> first frame (s)", "first", "{:.2f}"),
            ("first picture held (s)", "frozen", "{:.2f}"),
            ("encoder dup= at its first progress", "dup", "{:d}"),
            ("distinct pictures, first second", "distinct", "{:d}"))
    print(f"{'':34}" + "".join(f"{'run ' + str(i + 1):>9}" for i in range(a.runs)) + f"{'median':>9}")
    for label, key, fmt in rows:
        values = [r[key] for r in results]
        median = statistics.median(values)
        cells = "".join(f"{fmt.format(v):>9}" for v in values)
        print(f"{label:34}{cells}{(fmt.format(median) if fmt != '{:d}' else f'{median:.0f}'):>9}")


if __name__ == "__main__":
    main()
