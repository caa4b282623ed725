#!/usr/bin/env python3
"""Benchmark (not a test): cutting 4 minutes out of a 10-minute 1920 x 1080 recording with the
editor's "Cut Video" (the program's encoder run through its process runner, stream copy),
beside a plain `ffmpeg.exe -ss 180 -i SRC -c copy -t 240 OUT` of the same range run directly
under the same Wine prefix. Prints both times and their ratio: our overhead.

    python3 scripts/bench-cut.py [--runs 3]

Our time runs from the log line "Inf - Launch:" to "Inf - Video Cut terminated" (both stamped by
the program, so it includes the runner's process start and output handling); the plain time is
the encoder's own "-benchmark" real time of the same command (its wall clock from Linux, which
also pays for starting a Wine process, is printed beside it). The source is generated with the Linux ffmpeg into a temporary folder inside the prefix.
Uses the Windows build in $KRV_WIN_BUILD (default build/win64)."""
import argparse
import re
import statistics
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import ADDON_DIR_WIN, COMMANDS, WineSession, wait_until  # noqa: E402
from test_editor import EditorDriver  # noqa: E402

STAMP = re.compile(r"^(\d{1,2}):(\d\d):(\d\d)\.(\d{3}): (.*)$")


def stamp_secs(line):
    m = STAMP.match(line)
    return int(m[1]) * 3600 + int(m[2]) * 60 + int(m[3]) + int(m[4]) / 1000 if m else None


class Bench(EditorDriver):
    def assertIsNotNone(self, v, msg=None):
        if v is None:
            raise RuntimeError(msg or "missing")

    def assertTrue(self, v, msg=None):
        if not v:
            raise RuntimeError(msg or "failed")

    def run(self, runs):
        with WineSession() as s:
            self.s = s
            app = s.install_app()
            src_dir = s.prefix / "drive_c" / "bench"
            src_dir.mkdir()
            src = src_dir / "source.mp4"
            t0 = time.time()
            subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30",
                            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "600",
                            "-c:v", "libx264", "-preset", "ultrafast", "-g", "60", "-pix_fmt", "yuv420p",
                            "-c:a", "aac", str(src)], check=True)
            print(f"source: {src.stat().st_size / 1e6:.0f} MB, generated in {time.time() - t0:.0f} s")
            log = app / "KorvaneScreenRec.log"
            (app / "KorvaneScreenRec.xml").write_text(
                '<?xml version="1.0"?>\n<Configuration><Settings><FileLog>TRUE</FileLog></Settings></Configuration>\n')
            proc = s.start([app / "KorvaneScreenRec.exe"])
            ours, plain, wall = [], [], []
            try:
                main = s.wait_window("TKRV_SREC_Main", 30)
                s.wintool("command", main, COMMANDS["ID_VIDEO_EDITOR"])
                editor = self.editor()
                self.load_via_dialog(editor, r"C:\bench\source.mp4")
                wait_until(lambda: "/00:10:00" in self.position_text(editor), 60, interval=0.5)
                s.wintool("click", self.control(editor, "play_button")["hwnd"])  # pause
                self.step_field(editor, "starttime", "Up", 3)
                self.step_field(editor, "endtime", "Down", 3)
                for i in range(runs):
                    done = log.read_text(errors="replace").count("Inf - Video Cut terminated")
                    s.wintool("click", self.control(editor, "rkGlassButton1")["hwnd"])
                    self.press(self.dialog(), 100)
                    wait_until(lambda: log.read_text(errors="replace").count("Inf - Video Cut terminated") > done,
                               300, interval=0.1)
                    lines = log.read_text(errors="replace").splitlines()
                    start = [stamp_secs(l) for l in lines if "Inf - Launch: " in l][-1]
                    end = [stamp_secs(l) for l in lines if "Inf - Video Cut terminated" in l][-1]
                    ours.append(end - start)
                    self.press(self.dialog(), 101)  # no preview
                    for f in src_dir.glob("source_edit*.mp4"):
                        f.unlink()
                ffmpeg = s.unix_path(ADDON_DIR_WIN) / "ffmpeg.exe"
                for i in range(runs):
                    t = time.time()
                    r = s.run([ffmpeg, "-benchmark", "-ss", "180", "-y", "-i", r"C:\bench\source.mp4", "-c", "copy",
                               "-t", "240", r"C:\bench\plain.mp4"], timeout=300, check=True)
                    wall.append(time.time() - t)
                    # The encoder's own real time: the same work without starting a Wine process.
                    m = re.search(r"rtime=([0-9.]+)s", r.stdout + r.stderr)
                    plain.append(float(m[1]) if m else wall[-1])
                s.wintool("click", self.control(editor, "rkGlassButton2")["hwnd"])
            finally:
                s.exit_program(proc)
            o, p = statistics.median(ours), statistics.median(plain)
            print(f"cut through the editor (launch to end, median of {runs}): {o:.2f} s  {['%.2f' % x for x in ours]}")
            print(f"plain ffmpeg.exe -c copy, its rtime (median of {runs}): {p:.2f} s  {['%.2f' % x for x in plain]}")
            print(f"  the same started from Linux, wall clock:              {statistics.median(wall):.2f} s")
            print(f"ratio (ours / plain): {o / p:.2f}")

    def step_field(self, editor, name, key, times):
        """Minutes field: hours is selected by the click, Right moves to minutes."""
        p = self.s.window_info(self.control(editor, name)["hwnd"])
        self.s.xdotool("mousemove", "--sync", p["x"] + 8, p["y"] + p["h"] // 2)
        self.s.xdotool("click", 1)
        time.sleep(0.5)
        self.s.xdotool("key", "Right")
        for _ in range(times):
            self.s.xdotool("key", key)
            time.sleep(0.6)


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    Bench().run(ap.parse_args().runs)
