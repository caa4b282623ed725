#!/usr/bin/env python3
"""Benchmark (not a test): the preview player (mplayer.exe) under Wine with sound, against
ffmpeg.exe doing the same decoding alone. Prints, in one run:

  1. CPU: the player playing 20 s of a 1280 x 800 H.264 + AAC recording into a 1280 x 800
     window (the player with its decoder children; the session's wineserver shown apart),
     against ffmpeg.exe decoding the same 20 s alone (picture scaled to the same size, sound to
     16-bit PCM). Goal: at most 1.3 times.
  2. A seek while paused, from the command to the new picture on screen, against one
     ffmpeg.exe start with an input seek until its first frame is written. Goal: 1.3 times.
  3. Ten seeks sent in one burst, from the burst to the last one's picture, against the same.
     Goal: 1.5 times.

Times are medians; "picture on screen" is the player's "V: first frame" report (-v), seen by
this script in the player's output.

    python3 scripts/bench-player.py [--seconds 20] [--seeks 10] [--player PATH]

Uses the Windows build in $KRV_WIN_BUILD (default build/win64); --player measures another
mplayer.exe (an older build, for a before/after comparison)."""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import ADDON_DIR_WIN, WIN_BUILD, WineSession, wait_until  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    try:
        fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS
    except OSError:
        return None


class CpuWatch:
    """Samples a session's processes until stopped; keeps each one's last reading (they may end)."""

    def __init__(self, session, names):
        self.session, self.names, self.seen = session, names, {}

    def sample(self):
        for name in self.names:
            for pid in self.session.processes(name):
                cpu = cpu_seconds(pid)
                if cpu is not None:
                    self.seen[pid] = cpu

    def total(self):
        return sum(self.seen.values())


def wineserver_cpu(session):
    return sum(cpu_seconds(p) or 0 for p in session.processes("wineserver"))


def median_ms(values):
    return statistics.median(values) * 1000 if values else float("nan")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=int, default=20)
    ap.add_argument("--seeks", type=int, default=10)
    ap.add_argument("--player", type=Path, default=None, help="mplayer.exe to measure instead of the build's")
    a = ap.parse_args()
    tmp = Path(tempfile.mkdtemp(prefix="krv-bench-player."))
    clip = tmp / "rec.mp4"
    length = a.seconds + 40
    subprocess.run(["ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=1280x800:rate=30",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", str(length),
                    "-c:v", "libx264", "-preset", "veryfast", "-g", "60", "-pix_fmt", "yuv420p", "-c:a", "aac",
                    "-ac", "2", "-shortest", str(clip)], check=True)
    targets = [5 + (i * 37) % (length - 10) for i in range(a.seeks)]
    try:
        with WineSession(sound=True) as s:
            s.install_app()
            addon = s.unix_path(ADDON_DIR_WIN)
            if a.player:
                shutil.copy(a.player, addon / "mplayer.exe")
            shutil.copy(clip, s.unix_path(r"C:\rec.mp4"))

            # ffmpeg alone: 20 s decoded.
            watch = CpuWatch(s, ["ffmpeg.exe"])
            ws0 = wineserver_cpu(s)
            t0 = time.time()
            p = s.start([addon / "ffmpeg.exe", "-y", "-hide_banner", "-nostdin", "-loglevel", "error", "-i", r"C:\rec.mp4",
                         "-t", str(a.seconds), "-map", "0:v:0", "-vf", "scale=1280:800", "-pix_fmt", "bgra",
                         "-f", "rawvideo", "NUL", "-map", "0:a:0", "-ac", "2", "-ar", "48000", "-f", "s16le", "NUL"])
            while p.poll() is None:
                watch.sample()
                time.sleep(0.1)
            ff_cpu, ff_wall, ff_ws = watch.total(), time.time() - t0, wineserver_cpu(s) - ws0

            # ffmpeg alone: one start with an input seek until its first frame.
            ff_seek = []
            for t in targets:
                t0 = time.time()
                s.run([addon / "ffmpeg.exe", "-y", "-hide_banner", "-nostdin", "-loglevel", "error", "-ss", str(t),
                       "-i", r"C:\rec.mp4", "-map", "0:v:0", "-an", "-vf", "scale=1280:800", "-frames:v", "1",
                       "-pix_fmt", "bgra", "-f", "rawvideo", "NUL"])
                ff_seek.append(time.time() - t0)

            # The player, into a window of the display's size.
            hostlog = tmp / "host.txt"
            host = s.start([WIN_BUILD / "hostwindow.exe", -1, -1, 1280, 800], stdout=open(hostlog, "w"),
                           stdin=subprocess.PIPE)
            hwnd = wait_until(lambda: hostlog.read_text().strip(), 30)
            log = tmp / "player.txt"
            out = open(log, "w")
            watch = CpuWatch(s, ["mplayer.exe", "ffmpeg.exe"])
            ws0 = wineserver_cpu(s)
            p = s.start([addon / "mplayer.exe", "-quiet", "-slave", "-identify", "-v", "-wid", hwnd, "-colorkey",
                         "0x101010", "-framedrop", "-autosync", "100", r"C:\rec.mp4"],
                        stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.PIPE)

            def send(*cmds):
                p.stdin.write("".join(c + "\n" for c in cmds).encode())
                p.stdin.flush()

            def lines():
                return log.read_text(errors="replace").splitlines()

            def time_pos():
                n = len(lines())
                send("get_property time_pos")
                v = wait_until(lambda: next((l.split("=")[1] for l in lines()[n:] if l.startswith("ANS_time_pos=")),
                                            None), 10, 0.05)
                return float(v) if v else 0.0

            def to_picture(*cmds):
                """Seconds from sending the commands to the next new picture on screen."""
                n = len(lines())
                t0 = time.time()
                send(*cmds)
                seen = wait_until(lambda: any(l.startswith("V: first frame ") for l in lines()[n:]), 20, 0.01)
                return time.time() - t0 if seen else None

            wait_until(lambda: "Starting playback..." in lines(), 60)
            t0 = time.time()
            while time_pos() < a.seconds and p.poll() is None and time.time() - t0 < a.seconds * 4:
                watch.sample()
                time.sleep(0.25)
            watch.sample()
            pl_cpu, pl_wall, pl_ws = watch.total(), time.time() - t0, wineserver_cpu(s) - ws0

            send("pause")
            time.sleep(1)
            paused_seek, burst_seek = [], []
            # As the editor seeks a paused player: the seek, the position query, and "pause"
            # again (any other command resumes playback).
            def editor_seek(t):
                return [f"seek +{t:.2f} 2", "get_time_pos", "pause"]

            for t in targets:
                v = to_picture(*editor_seek(t))
                if v is not None:
                    paused_seek.append(v)
                time.sleep(0.5)
            # Each target ends one burst, so the last seeks go where ffmpeg alone went.
            for i in range(len(targets)):
                burst = [c for k in range(10) for c in editor_seek(targets[(i + k + 1) % len(targets)])]
                v = to_picture(*burst)
                if v is not None:
                    burst_seek.append(v)
                time.sleep(0.5)
            if p.poll() is None:
                send("quit")
                p.wait(10)
            try:
                host.stdin.write(b"quit\n")
                host.stdin.flush()
            except BrokenPipeError:
                pass  # the host window has gone already; the session ends it anyway

        summary = next((l for l in lines() if l.startswith("V: frames shown")), "")
        print(f"{'':34}{'CPU s':>8}{'wall s':>8}{'wineserver CPU s':>18}")
        print(f"{'ffmpeg.exe decoding alone':34}{ff_cpu:8.2f}{ff_wall:8.2f}{ff_ws:18.2f}")
        print(f"{'mplayer.exe playing':34}{pl_cpu:8.2f}{pl_wall:8.2f}{pl_ws:18.2f}")
        print(f"play CPU, player / ffmpeg alone: {pl_cpu / ff_cpu:.2f} (goal 1.3)" if ff_cpu else "play CPU: n/a")
        # Frames the player dropped or skipped were not shown; on a busy machine that lowers its CPU.
        print(f"player, whole run: {summary[3:]}")
        ff = median_ms(ff_seek)
        print(f"ffmpeg.exe start, input seek, first frame: median {ff:.0f} ms ({len(ff_seek)} runs)")
        for name, values, goal in (("seek while paused to the new picture", paused_seek, 1.3),
                                   ("ten seeks in a burst to the last one's picture", burst_seek, 1.5)):
            m = median_ms(values)
            print(f"{name}: median {m:.0f} ms ({len(values)} runs), {m / ff:.2f} x ffmpeg (goal {goal})")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
