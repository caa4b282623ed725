#!/usr/bin/env python3
"""Benchmark (not a test): a full-screen PNG screenshot under Wine.

Takes "Screenshot > Fullscreen" in the real program on a 1280x800 virtual display showing a
busy picture, and prints the time from the command to the finished file (wall time; under
Wine without a window manager hiding and showing the panel alone costs seconds). Then encodes
the same pixels with our PNG encoder (native build, optimised, zlib level 9) and with
ImageMagick at the same zlib level, and prints CPU times and file sizes side by side with
their ratios.

    python3 scripts/bench-screenshot.py [--runs 3]

Uses the Windows build in $KRV_WIN_BUILD (default build/win64) and the native helper
build/native/screenshot_encode_bench."""
import argparse
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import COMMANDS, WIN_BUILD, WineSession, wait_until  # noqa: E402

ENCODER = ROOT / "build" / "native" / "screenshot_encode_bench"
SHOTS_WIN = r"C:\shots"


def command_to_file(session, exe, shots, runs):
    """Seconds from the posted command to the renamed file, best of `runs`; and the last file."""
    proc = session.start([exe])
    hwnd = session.wait_window("TKRV_SREC_Main", 30)
    if not hwnd:
        raise RuntimeError("the program's window did not appear")
    wait_until(lambda: session.window_info(hwnd)["visible"], 10)
    times, png = [], None
    for _ in range(runs):
        for f in shots.glob("*"):
            f.unlink()
        started = time.monotonic()
        session.wintool("command", hwnd, COMMANDS["ID_SNAP_FULLSCREEN"])
        files = wait_until(lambda: [f for f in shots.glob("*.png")], 60, interval=0.01)
        if not files:
            raise RuntimeError("no screenshot appeared")
        times.append(time.monotonic() - started)
        png = files[0]
        # The next command is taken once the panel is back and the program idle.
        wait_until(lambda: session.window_info(hwnd)["visible"], 15)
        time.sleep(1.0)
    session.exit_program(proc)
    return min(times), png


def cpu_seconds(args, runs):
    """Best CPU time (user + system) of a program over `runs` runs: the machine is shared, so
    wall time says little."""
    best = 1e9
    for _ in range(runs):
        p = subprocess.Popen([str(a) for a in args], stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(p.pid, 0)
        if os.waitstatus_to_exitcode(status) != 0:
            raise RuntimeError(f"{args[0]} failed")
        best = min(best, usage.ru_utime + usage.ru_stime)
    return best


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=3)
    args = ap.parse_args()
    if not ENCODER.exists():
        sys.exit(f"build the native tree first ({ENCODER} is missing)")
    with WineSession() as s, tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        app = s.install_app(with_encoder=False)
        (app / "KorvaneScreenRec.xml").write_text(
            '<?xml version="1.0"?>\n<Configuration><Settings><SnapshotFileType>1</SnapshotFileType>'
            f"<SnapshotFolder>{SHOTS_WIN}</SnapshotFolder></Settings></Configuration>\n")
        # Something worth compressing on the screen: a noisy picture in a plain X window over
        # the whole display (Wine paints over the root window once it runs).
        backdrop = tmp / "backdrop.png"
        subprocess.run(["convert", "-size", "1280x800", "plasma:fractal", "-blur", "0x1", str(backdrop)],
                       check=True)
        s.procs.append(subprocess.Popen(["display", "-geometry", "1280x800+0+0", str(backdrop)], env=s.env))
        s.start([WIN_BUILD / "patternwindow.exe", 100, 100, 500, 300])
        shots = s.unix_path(SHOTS_WIN)
        shots.mkdir(parents=True, exist_ok=True)
        to_file, png = command_to_file(s, app / "KorvaneScreenRec.exe", shots, args.runs)

        size = subprocess.run(["identify", "-format", "%w %h %k", str(png)], capture_output=True, text=True,
                              check=True).stdout.split()
        w, h, colours = int(size[0]), int(size[1]), int(size[2])
        raw = tmp / "screen.rgb"
        with raw.open("wb") as f:
            subprocess.run(["convert", str(png), "-depth", "8", "rgb:-"], stdout=f, check=True)
        out = subprocess.run([str(ENCODER), str(raw), str(w), str(h), str(tmp / "ours.png"), "png", str(args.runs)],
                             capture_output=True, text=True, check=True).stdout.split()
        ours_t, ours_size = float(out[0]), int(out[1])
        # Whole processes too (read the raw pixels, encode, write), as ImageMagick is measured.
        ours_proc = cpu_seconds([ENCODER, raw, w, h, tmp / "ours.png", "png", 1], args.runs)
        im_t = cpu_seconds(["convert", "-size", f"{w}x{h}", "-depth", "8", f"rgb:{raw}",
                            "-define", "png:compression-level=9", tmp / "magick.png"], args.runs)
        im_size = (tmp / "magick.png").stat().st_size

    print(f"full-screen picture: {w}x{h}, {colours} colours")
    print(f"command to file (Wine, best of {args.runs}): {to_file * 1000:.0f} ms")
    print(f"our PNG encode alone (CPU, best of {args.runs}): {ours_t * 1000:.1f} ms")
    print(f"{'':24}{'CPU ms':>12}{'bytes':>12}")
    print(f"{'ours (zlib 9)':24}{ours_proc * 1000:12.1f}{ours_size:12d}")
    print(f"{'ImageMagick (zlib 9)':24}{im_t * 1000:12.1f}{im_size:12d}")
    print(f"ratio ours/ImageMagick: time {ours_proc / im_t:.2f}, size {ours_size / im_size:.3f}")


if __name__ == "__main__":
    main()
