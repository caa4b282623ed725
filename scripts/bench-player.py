#!/usr/bin/env python3
"""Benchmark (not a test): the preview player (mplayer.exe) playing 20 s of a 1280 x 800
H.264 + AAC recording into a 1280 x 800 window under Wine with sound, against ffmpeg.exe
decoding the same 20 s alone (picture to BGRA at the same size, sound to 16-bit PCM). Prints
the CPU time of both (the player with its decoder children; the session's wineserver shown
apart) and their ratio, our overhead; then the median time from a seek command to the first
new frame on screen, over a number of seeks.

    python3 scripts/bench-player.py [--seconds 20] [--seeks 10]

Uses the Windows build in $KRV_WIN_BUILD (default build/win64)."""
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


def cpu_by_pid(prefix, names):
    """CPU seconds so far of this prefix's processes whose command line names one of `names`."""
    found = {}
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            cmd = Path(f"/proc/{pid}/cmdline").read_bytes().replace(b"\0", b" ").decode(errors="replace")
            if not any(n in cmd for n in names):
                continue
            if f"WINEPREFIX={prefix}".encode() not in Path(f"/proc/{pid}/environ").read_bytes():
                continue
            fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
            found[pid] = (int(fields[11]) + int(fields[12])) / TICKS
        except OSError:
            continue
    return found


class CpuWatch:
    """Samples processes until stopped; keeps each process's last reading (they may end)."""

    def __init__(self, prefix, names):
        self.prefix, self.names, self.seen = prefix, names, {}

    def sample(self):
        self.seen.update(cpu_by_pid(self.prefix, self.names))

    def total(self):
        return sum(self.seen.values())


def wineserver_cpu(prefix):
    return sum(cpu_by_pid(prefix, ["wineserver"]).values())


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=int, default=20)
    ap.add_argument("--seeks", type=int, default=10)
    a = ap.parse_args()
    tmp = Path(tempfile.mkdtemp(prefix="krv-bench-player."))
    clip = tmp / "rec.mp4"
    subprocess.run(["ffmpeg", "-y", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc2=size=1280x800:rate=30",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", str(a.seconds + 10),
                    "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-ac", "2",
                    "-shortest", str(clip)], check=True)
    try:
        with WineSession(sound=True) as s:
            s.install_app()
            addon = s.unix_path(ADDON_DIR_WIN)
            shutil.copy(clip, s.unix_path(r"C:\rec.mp4"))
            prefix = str(s.prefix)

            # ffmpeg alone.
            watch = CpuWatch(prefix, ["ffmpeg.exe"])
            ws0 = wineserver_cpu(prefix)
            t0 = time.time()
            p = s.start([addon / "ffmpeg.exe", "-y", "-hide_banner", "-nostdin", "-loglevel", "error", "-i", r"C:\rec.mp4",
                         "-t", str(a.seconds), "-map", "0:v:0", "-vf", "scale=1280:800", "-pix_fmt", "bgra",
                         "-f", "rawvideo", "NUL", "-map", "0:a:0", "-ac", "2", "-ar", "48000", "-f", "s16le", "NUL"])
            while p.poll() is None:
                watch.sample()
                time.sleep(0.1)
            ff_cpu, ff_wall, ff_ws = watch.total(), time.time() - t0, wineserver_cpu(prefix) - ws0

            # The player, into a window of the display's size.
            hostlog = tmp / "host.txt"
            host = s.start([WIN_BUILD / "hostwindow.exe", -1, -1, 1280, 800], stdout=open(hostlog, "w"),
                           stdin=subprocess.PIPE)
            hwnd = wait_until(lambda: hostlog.read_text().strip(), 30)
            log = tmp / "player.txt"
            out = open(log, "w")
            watch = CpuWatch(prefix, ["mplayer.exe", "ffmpeg.exe"])
            ws0 = wineserver_cpu(prefix)
            p = s.start([addon / "mplayer.exe", "-quiet", "-slave", "-identify", "-v", "-wid", hwnd, "-colorkey",
                         "0x101010", "-framedrop", "-autosync", "100", r"C:\rec.mp4"],
                        stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.PIPE)

            def send(cmd):
                p.stdin.write((cmd + "\n").encode())
                p.stdin.flush()

            def lines():
                return log.read_text(errors="replace").splitlines()

            def time_pos():
                n = len(lines())
                send("get_property time_pos")
                v = wait_until(lambda: next((l.split("=")[1] for l in lines()[n:] if l.startswith("ANS_time_pos=")),
                                            None), 10, 0.05)
                return float(v) if v else 0.0

            wait_until(lambda: "Starting playback..." in lines(), 60)
            t0 = time.time()
            while time_pos() < a.seconds and p.poll() is None and time.time() - t0 < a.seconds * 4:
                watch.sample()
                time.sleep(0.25)
            watch.sample()
            pl_cpu, pl_wall, pl_ws = watch.total(), time.time() - t0, wineserver_cpu(prefix) - ws0

            # Seeks: median from the command to the first frame of the new position on screen.
            latencies = []
            for i in range(a.seeks):
                n = len(lines())
                send(f"seek {(i * 37) % 60 + 5} 1")
                ms = wait_until(lambda: next((int(l.split()[3]) for l in lines()[n:] if l.startswith("V: first frame ")),
                                             None), 20, 0.02)
                if ms is not None:
                    latencies.append(ms)
                time.sleep(0.5)
            if p.poll() is None:
                send("quit")
                p.wait(10)
            host.stdin.write(b"quit\n")
            host.stdin.flush()

        summary = next((l for l in lines() if l.startswith("V: frames shown")), "")
        print(f"{'':28}{'CPU s':>8}{'wall s':>8}{'wineserver CPU s':>18}")
        print(f"{'ffmpeg.exe decoding alone':28}{ff_cpu:8.2f}{ff_wall:8.2f}{ff_ws:18.2f}")
        print(f"{'mplayer.exe playing':28}{pl_cpu:8.2f}{pl_wall:8.2f}{pl_ws:18.2f}")
        print(f"CPU ratio player / decoder: {pl_cpu / ff_cpu:.2f}" if ff_cpu else "CPU ratio: n/a")
        # Frames the player dropped or skipped were not shown; on a busy machine that lowers its CPU.
        print(f"player, whole run (seeks included): {summary[3:]}")
        if latencies:
            print(f"seek to first new frame: median {statistics.median(latencies):.0f} ms "
                  f"(min {min(latencies)}, max {max(latencies)}, {len(latencies)} seeks)")
        else:
            print("seek to first new frame: no frame reported")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
