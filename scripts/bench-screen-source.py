#!/usr/bin/env python3
"""Benchmark (not a test): a 20-second 30 fps full-screen recording under Wine, once through
our "krvscreenrecorder" source and once through ffmpeg's own gdigrab, with the program's
encoder options. Prints CPU time (the encoder process and the session's wineserver), the
delivered frame rate, the frames the encoder had to repeat or drop, and CPU time per
delivered frame side by side, and their ratios. --load N runs N busy processes alongside,
as other work on the machine would.

    python3 scripts/bench-screen-source.py [--seconds 20] [--fps 30] [--load 0]

Uses the Windows build in $KRV_WIN_BUILD (default build/win64)."""
import argparse
import os
import re
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import ADDON_DIR_WIN, PROGRAM_KEY, WineSession  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def wineserver_cpu(prefix):
    """CPU seconds used so far by the wineserver of this prefix (0 if not found)."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if not Path(f"/proc/{pid}/comm").read_text().startswith("wineserver"):
                continue
            if f"WINEPREFIX={prefix}".encode() not in Path(f"/proc/{pid}/environ").read_bytes():
                continue
            fields = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / TICKS
        except OSError:
            continue
    return 0.0


def encode(session, source_args, fps, seconds, out):
    args = ["wine", session.ffmpeg, "-hide_banner", "-y", "-rtbufsize", "100M"] + source_args + [
        "-t", str(seconds), "-vcodec", "libx264", "-r", str(fps), "-threads", "0", "-preset", "ultrafast",
        "-crf", "22", "-pix_fmt", "yuv420p", "-force_key_frames", "expr:gte(t,n_forced*2)",
        session.win_path(out)]
    server_before = wineserver_cpu(session.prefix)
    started = time.monotonic()
    p = subprocess.Popen([str(a) for a in args], env=session.env, stdout=subprocess.DEVNULL,
                         stderr=subprocess.PIPE)
    stderr = p.stderr.read().decode(errors="replace")
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.monotonic() - started
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"encoder failed:\n{stderr[-2000:]}")
    last = lambda key: int((re.findall(rf"{key}=\s*(\d+)", stderr) or ["0"])[-1])  # noqa: E731
    frames, dup, drop = last("frame"), last("dup"), last("drop")
    delivered = frames - dup + drop
    cpu = usage.ru_utime + usage.ru_stime
    server = wineserver_cpu(session.prefix) - server_before
    return {"cpu": cpu, "server": server, "wall": wall, "frames": frames, "delivered": delivered,
            "fps": delivered / seconds, "dup": dup, "drop": drop,
            "per_frame": (cpu + server) * 1000 / delivered if delivered else float("nan")}


def start_load(count):
    """Busy processes standing for other work on the machine."""
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(count)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=int, default=20)
    ap.add_argument("--fps", type=int, default=30)
    ap.add_argument("--load", type=int, default=0)
    a = ap.parse_args()
    with WineSession() as s:
        app = s.install_app()
        s.ffmpeg = s.unix_path(ADDON_DIR_WIN + r"\ffmpeg.exe")
        if s.regsvr32(app / "krvscreenrec.dll").returncode != 0:
            sys.exit("registration failed")
        w, h = (int(v) for v in s.screen.split("x")[:2])
        # A picture on screen so both runs encode the same non-trivial content.
        picture = s.work / "bench.png"
        subprocess.run(["convert", "-size", f"{w}x{h}", "plasma:fractal", str(picture)], check=True)
        s._spawn(["display", "-geometry", "+0+0", str(picture)], stdout=subprocess.DEVNULL,
                 stderr=subprocess.DEVNULL)
        time.sleep(2)
        for name in ("RecHandle", "RecMouseH"):
            s.reg_delete(PROGRAM_KEY, name)
        for name, value in (("RecFPS", a.fps), ("RecX", 0), ("RecY", 0), ("RecW", w), ("RecH", h),
                            ("RecShowMouse", 1)):
            s.reg_add(PROGRAM_KEY, name, value, "REG_DWORD")
        load = start_load(a.load)
        try:
            ours = encode(s, ["-f", "dshow", "-framerate", str(a.fps), "-i", "video=krvscreenrecorder"], a.fps,
                          a.seconds, s.work / "ours.mp4")
            gdi = encode(s, ["-f", "gdigrab", "-framerate", str(a.fps), "-draw_mouse", "1", "-i", "desktop"],
                         a.fps, a.seconds, s.work / "gdigrab.mp4")
        finally:
            for p in load:
                p.kill()
                p.wait()

    print(f"{a.seconds} s full screen {w}x{h} at {a.fps} fps, libx264 ultrafast crf 22, {a.load} busy processes")
    print(f"{'':28}{'krvscreenrecorder':>18}{'gdigrab':>12}{'ratio':>9}")
    rows = (("encoder CPU time (s)", "cpu", "{:.2f}"), ("wineserver CPU time (s)", "server", "{:.2f}"),
            ("wall time (s)", "wall", "{:.1f}"), ("frames delivered", "delivered", "{:d}"),
            ("delivered frame rate (fps)", "fps", "{:.2f}"),
            ("frames repeated by encoder", "dup", "{:d}"), ("frames dropped by encoder", "drop", "{:d}"),
            ("CPU per delivered frame (ms)", "per_frame", "{:.1f}"))
    for label, key, fmt in rows:
        ratio = ours[key] / gdi[key] if gdi[key] else float("nan")
        print(f"{label:28}{fmt.format(ours[key]):>18}{fmt.format(gdi[key]):>12}{ratio:>9.2f}")
    total_ours, total_gdi = ours["cpu"] + ours["server"], gdi["cpu"] + gdi["server"]
    print(f"{'CPU time total (s)':28}{total_ours:>18.2f}{total_gdi:>12.2f}{total_ours / total_gdi:>9.2f}")


if __name__ == "__main__":
    main()
