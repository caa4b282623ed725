#!/usr/bin/env python3
"""Benchmark (not a test): CPU cost of the "krvaudiorecorder" capture under Wine. The encoder
records only the audio source into an uncompressed WAV for --seconds while a tone plays on
the test sound server; the CPU time of the encoder process is read per thread from /proc.
Prints the whole process and its busiest threads as CPU seconds per minute of audio and as a
share of one core, over the whole run and over its steady part (from 10 s on, without the
encoder's start under Wine); then what the file holds: its length and any gap in the tone. The capture engine runs on one of those threads; the encoder's own work
on an uncompressed output is small, so the process total is an upper bound for the engine.

    python3 scripts/bench-audio-capture.py [--seconds 60] [--mic]

With --mic the source is armed to mix in a microphone: the monitor of a second sink of the
test sound server, playing 1500 Hz.

Uses the Windows build in $KRV_WIN_BUILD (default build/win64)."""
import argparse
import array
import os
import wave
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import ADDON_DIR_WIN, PROGRAM_KEY, WineSession  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_of(stat_path):
    fields = Path(stat_path).read_text().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def threads(pid):
    """CPU seconds so far of every thread of a process, by thread id."""
    out = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            out[tid] = cpu_of(f"/proc/{pid}/task/{tid}/stat")
        except OSError:
            continue
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=int, default=60)
    ap.add_argument("--mic", action="store_true", help="mix in a microphone (a second sink's monitor)")
    a = ap.parse_args()
    with WineSession(sound=True) as s:
        app = s.install_app()
        ffmpeg = s.unix_path(ADDON_DIR_WIN + r"\ffmpeg.exe")
        if s.regsvr32(app / "krvaudiorec.dll").returncode != 0:
            sys.exit("registration failed")
        s.env["KRVAUDIOREC_CAPTURE_INPUT"] = "1"  # Wine has no loopback capture
        tone = s._spawn(["paplay", "--raw", "--rate=48000", "--channels=2", "--format=s16le",
                         "/dev/stdin"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
        gen = subprocess.Popen(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000",
                                "-ac", "2", "-t", str(a.seconds + 30), "-f", "s16le", "-"], stdout=tone.stdin)
        mic = None
        if a.mic:
            subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=mic_sink", "rate=48000",
                            "channels=2", "sink_properties=device.description=KrvMic"], env=s.env, check=True,
                           capture_output=True)
            mic = s._spawn(["paplay", "--raw", "--rate=48000", "--channels=2", "--format=s16le", "-d", "mic_sink",
                            "/dev/stdin"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            mic_gen = subprocess.Popen(["ffmpeg", "-v", "error", "-f", "lavfi", "-i",
                                        "sine=frequency=1500:sample_rate=48000", "-ac", "2", "-t", str(a.seconds + 30),
                                        "-f", "s16le", "-"], stdout=mic.stdin)
            s.reg_add(PROGRAM_KEY, "RecMicMix", "1", "REG_DWORD")
            s.reg_add(PROGRAM_KEY, "RecMicMixDevice", "Monitor of KrvMic")
        out = s.work / "audio.wav"
        p = subprocess.Popen(["wine", str(ffmpeg), "-hide_banner", "-y", "-f", "dshow", "-i",
                              "audio=krvaudiorecorder", "-t", str(a.seconds), "-c:a", "pcm_s16le",
                              s.win_path(out)], env=s.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        # The Windows process under Wine is the one whose command line names ffmpeg.exe.
        per_thread, names, started = {}, {}, time.monotonic()
        steady_from = None  # per-thread figures once the start is behind
        while p.poll() is None:
            if steady_from is None and time.monotonic() - started >= 10 and per_thread:
                steady_from, steady_at = dict(per_thread), time.monotonic()
            for pid in filter(str.isdigit, os.listdir("/proc")):
                try:
                    cmd = Path(f"/proc/{pid}/cmdline").read_bytes()
                    env = Path(f"/proc/{pid}/environ").read_bytes()
                except OSError:
                    continue
                if b"ffmpeg.exe" in cmd and f"WINEPREFIX={s.prefix}".encode() in env and b"wine\0" not in cmd[:5]:
                    try:
                        for t, c in threads(pid).items():
                            per_thread[(pid, t)] = c
                            if (pid, t) not in names:
                                names[(pid, t)] = Path(f"/proc/{pid}/task/{t}/comm").read_text().strip()
                    except OSError:
                        pass
            time.sleep(0.5)
        wall = time.monotonic() - started
        steady_wall = time.monotonic() - steady_at if steady_from else 0
        sound = read_sound(out)
        stderr = p.stderr.read().decode(errors="replace")
        gen.kill()
        gen.wait()
        if mic:
            mic_gen.kill()
            mic_gen.wait()
        if p.returncode != 0:
            sys.exit(f"encoder failed:\n{stderr[-2000:]}")

    minutes = a.seconds / 60
    total = sum(per_thread.values())
    what = "desktop + microphone" if a.mic else "audio only"
    print(f"{what}, {a.seconds} s recorded ({wall:.1f} s wall), uncompressed output")
    print(f"{'':34}{'CPU s':>8}{'s/min audio':>13}{'% of a core':>13}")
    rows = [("encoder process, all threads", total)]
    rows += [(f"thread {tid} ({names.get((pid, tid), '?')})", c)
             for (pid, tid), c in sorted(per_thread.items(), key=lambda kv: -kv[1])[:8]]
    for label, c in rows:
        print(f"{label:34}{c:>8.2f}{c / minutes:>13.2f}{c / a.seconds * 100:>12.2f}%")
    if steady_from:
        steady = {k: c - steady_from.get(k, 0) for k, c in per_thread.items()}
        print(f"steady part ({steady_wall:.1f} s):")
        rows = [("encoder process, all threads", sum(steady.values()))]
        rows += [(f"thread {tid} ({names.get((pid, tid), '?')})", c)
                 for (pid, tid), c in sorted(steady.items(), key=lambda kv: -kv[1])[:8]]
        for label, c in rows:
            print(f"{label:34}{c:>8.2f}{c / (steady_wall / 60):>13.2f}{c / steady_wall * 100:>12.2f}%")
    length, gaps = sound
    print(f"file: {length:.2f} s of sound; gaps in the tone after it begins: "
          + (", ".join(f"{g * 1000:.0f} ms at {t:.2f} s" for t, g in gaps) or "none"))


def read_sound(path):
    """Length in seconds, and the silent stretches (start, length) of 5 ms or more after the
    tone begins (the file starts with the stream's silent wait)."""
    with wave.open(str(path)) as w:
        rate, channels = w.getframerate(), w.getnchannels()
        samples = array.array("h", w.readframes(w.getnframes()))
    left = samples[::channels]
    quiet = [abs(v) < 200 for v in left]
    gaps, run, begun = [], 0, False
    for i, q in enumerate(quiet):
        if not q:
            if begun and run >= rate // 200:
                gaps.append(((i - run) / rate, run / rate))
            begun, run = True, 0
        else:
            run += 1
    return len(left) / rate, gaps


if __name__ == "__main__":
    main()
