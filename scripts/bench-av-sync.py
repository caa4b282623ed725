#!/usr/bin/env python3
"""Benchmark (not a test): are sound and picture in step in a recording made through the
program? A pattern that flashes white and beeps at the same instant once a second plays on
the test display and sound server while the program records the whole display for
--seconds. Each flash and beep is found in the file; the audio-minus-video offset is printed
for the first and last flashes, and the drift between them. Goal: both within 40 ms. The
player itself keeps sound and picture in step only to a frame or so.

    python3 scripts/bench-av-sync.py [--seconds 60]

Uses the Windows build in $KRV_WIN_BUILD (default build/win64)."""
import argparse
import glob
import json
import statistics
import subprocess
import sys
import time
from array import array
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import COMMANDS, WineSession  # noqa: E402

X, Y, W, H = 400, 300, 320, 240
FLASH = 0.1  # seconds of white and of tone, once a second


def make_pattern(path, seconds):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"nullsrc=s={W}x{H}:r=30:d={seconds},format=gray,geq=lum='if(lt(mod(T\\,1)\\,{FLASH})\\,255\\,0)'",
                    "-f", "lavfi", "-i",
                    f"aevalsrc='if(lt(mod(t\\,1)\\,{FLASH})\\,0.8*sin(2*PI*1000*t)\\,0)':s=48000:d={seconds}",
                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le",
                    str(path)], check=True)


def start_times(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,start_time", "-of", "json",
                          str(path)], capture_output=True, text=True, check=True).stdout
    return {s["codec_type"]: float(s.get("start_time", 0)) for s in json.loads(out)["streams"]}


def video_onsets(path, start):
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-vf", f"crop={W}:{H}:{X}:{Y},scale=1:1,format=gray",
                        "-f", "rawvideo", "-"], capture_output=True, check=True)
    luma, fps = r.stdout, 30
    return [start + i / fps for i in range(1, len(luma)) if luma[i] > 128 >= luma[i - 1]]


def audio_onsets(path, start):
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-vn", "-ac", "1", "-ar", "48000", "-f", "s16le",
                        "-"], capture_output=True, check=True)
    samples = array("h", r.stdout)
    window = 48  # 1 ms
    loud = [max(abs(v) for v in samples[i:i + window]) > 3000 for i in range(0, len(samples) - window, window)]
    onsets, quiet_run = [], 0
    for i, on in enumerate(loud):
        if on and quiet_run >= 200:  # at least 200 ms of silence before a beep
            onsets.append(start + i / 1000)
        quiet_run = 0 if on else quiet_run + 1
    return onsets


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=int, default=60)
    a = ap.parse_args()
    with WineSession(sound=True) as s:
        app = s.install_app()
        for dll in ("krvscreenrec.dll", "krvaudiorec.dll"):
            if s.regsvr32(app / dll).returncode != 0:
                sys.exit(f"registration of {dll} failed")
        s.env["KRVAUDIOREC_CAPTURE_INPUT"] = "1"  # Wine has no loopback capture
        pattern = s.work / "flash.mkv"
        make_pattern(pattern, a.seconds + 40)
        s._spawn(["ffplay", "-loglevel", "error", "-noborder", "-left", str(X), "-top", str(Y), str(pattern)],
                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        logfile = app / "KorvaneScreenRec.log"
        (app / "KorvaneScreenRec.xml").write_text(
            '<?xml version="1.0"?>\n<Configuration><Settings><FileLog>TRUE</FileLog>'
            r"<RecordingVideoFolder>C:\krvvideos</RecordingVideoFolder>"
            "<RecVideoShowCountdown>FALSE</RecVideoShowCountdown><ShowVideoEditor>FALSE</ShowVideoEditor>"
            "</Settings></Configuration>\n")
        proc = s.start([app / "KorvaneScreenRec.exe"])
        hwnd = s.wait_window("TKRV_SREC_Main", 30)
        if not hwnd:
            sys.exit("the main window did not appear")
        log = lambda: logfile.read_text(errors="replace") if logfile.exists() else ""  # noqa: E731
        s.wintool("command", hwnd, COMMANDS["ID_RECORD_FULLSCREEN"])
        end = time.time() + 60
        while "frame=" not in log():
            if time.time() > end:
                sys.exit("the recording did not start:\n" + log()[-2000:])
            time.sleep(0.1)
        time.sleep(a.seconds)
        s.wintool("click", s.component(hwnd, "stop_button")["hwnd"])
        end = time.time() + 60
        while "Inf - Recording exit code:" not in log():
            if time.time() > end:
                sys.exit("the recording did not end:\n" + log()[-2000:])
            time.sleep(0.2)
        s.exit_program(proc)
        video = glob.glob(str(s.prefix / "drive_c" / "krvvideos" / "Video_*.mp4"))[0]
        starts = start_times(video)
        flashes = video_onsets(video, starts.get("video", 0))
        beeps = audio_onsets(video, starts.get("audio", 0))

    pairs = []
    for v in flashes:
        near = min(beeps, key=lambda b: abs(b - v), default=None)
        if near is not None and abs(near - v) < 0.5:
            pairs.append((v, (near - v) * 1000))
    if len(pairs) < 10:
        sys.exit(f"too few flashes matched a beep ({len(pairs)} of {len(flashes)} flashes, {len(beeps)} beeps)")
    first = statistics.median(o for _, o in pairs[:5])
    last = statistics.median(o for _, o in pairs[-5:])
    print(f"{a.seconds} s full-display recording through the program, flash + beep once a second")
    print(f"flashes {len(flashes)}, beeps {len(beeps)}, matched {len(pairs)}")
    print(f"audio - video at the start (median of first 5): {first:+7.1f} ms   (at {pairs[0][0]:.1f} s)")
    print(f"audio - video at the end   (median of last 5):  {last:+7.1f} ms   (at {pairs[-1][0]:.1f} s)")
    print(f"drift over the recording:                        {last - first:+7.1f} ms")
    print(f"every offset (ms): {' '.join(f'{o:+.0f}' for _, o in pairs)}")


if __name__ == "__main__":
    main()
