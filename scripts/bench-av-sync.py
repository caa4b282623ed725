#!/usr/bin/env python3
"""Benchmark (not a test): are sound and picture in step in a recording made through the
program? A pattern that flashes white and beeps at the same instant once a second plays on
the test display and sound server while the program records the whole display for
--seconds. Each flash and beep is found in the file; the audio-minus-video offset is printed
for the first and last flashes, and the drift between them. Goal: both within 40 ms. The
player itself keeps sound and picture in step only to a frame or so.

    python3 scripts/bench-av-sync.py [--seconds 60 | --long] [--mic]

--long records 30 minutes. --mic mixes in a microphone (the monitor of a second sink of the
test sound server, playing a steady 1500 Hz tone); the beeps are then found behind a 1 kHz
band-pass. The program's and the encoder's memory, threads and open handles (as Wine holds
them on the Linux side) are printed shortly after the start and just before the end: they
must not grow.

Uses the Windows build in $KRV_WIN_BUILD (default build/win64)."""
import argparse
import glob
import json
import os
import re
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


def audio_onsets(path, start, band=False):
    filters = ["-af", "bandpass=f=1000:width_type=h:w=200"] if band else []
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-vn", "-ac", "1", "-ar", "48000", *filters,
                        "-f", "s16le", "-"], capture_output=True, check=True)
    samples = array("h", r.stdout)
    window = 48  # 1 ms
    loud = [max(abs(v) for v in samples[i:i + window]) > 3000 for i in range(0, len(samples) - window, window)]
    onsets, quiet_run = [], 0
    for i, on in enumerate(loud):
        if on and quiet_run >= 200:  # at least 200 ms of silence before a beep
            onsets.append(start + i / 1000)
        quiet_run = 0 if on else quiet_run + 1
    return onsets


def resources(s, name):
    """Resident memory (MB), threads and open handles of the session's process `name`."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            cmd = Path(f"/proc/{pid}/cmdline").read_bytes()
            env = Path(f"/proc/{pid}/environ").read_bytes()
            if name.encode() not in cmd or f"WINEPREFIX={s.prefix}".encode() not in env or cmd.startswith(b"wine\0"):
                continue
            status = dict(line.split(":", 1) for line in Path(f"/proc/{pid}/status").read_text().splitlines()
                          if ":" in line)
            return (int(status["VmRSS"].split()[0]) / 1024, int(status["Threads"]),
                    len(os.listdir(f"/proc/{pid}/fd")))
        except (OSError, KeyError, ValueError):
            continue
    return None


def plays_to_end(path):
    """Decodes the whole file; (True, duration) when it decodes without an error."""
    r = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-f", "null", "-"], capture_output=True, text=True)
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", str(path)],
                         capture_output=True, text=True).stdout.strip()
    return r.returncode == 0 and not r.stderr.strip(), float(out or 0)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=int, default=60)
    ap.add_argument("--long", action="store_true", help="record 30 minutes")
    ap.add_argument("--mic", action="store_true", help="mix in a microphone playing 1500 Hz")
    a = ap.parse_args()
    if a.long:
        a.seconds = 1800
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
        mix = ""
        if a.mic:
            subprocess.run(["pactl", "load-module", "module-null-sink", "sink_name=mic_sink", "rate=48000",
                            "channels=2", "sink_properties=device.description=KrvMic"], env=s.env, check=True,
                           capture_output=True)
            tone = s.work / "mic.wav"
            subprocess.run(["sox", "-q", "-n", "-r", "48000", "-c", "2", "-b", "16", str(tone), "synth",
                            str(a.seconds + 60), "sine", "1500", "vol", "0.1"], check=True)
            s._spawn(["paplay", "-d", "mic_sink", str(tone)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            mix = "<RecMicMix>TRUE</RecMicMix><RecMicMixDevice>Monitor of KrvMic</RecMicMixDevice>"
        logfile = app / "KorvaneScreenRec.log"
        (app / "KorvaneScreenRec.xml").write_text(
            '<?xml version="1.0"?>\n<Configuration><Settings><FileLog>TRUE</FileLog>'
            r"<RecordingVideoFolder>C:\krvvideos</RecordingVideoFolder>"
            "<RecVideoShowCountdown>FALSE</RecVideoShowCountdown><ShowVideoEditor>FALSE</ShowVideoEditor>"
            f"{mix}</Settings></Configuration>\n")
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
        started = time.time()
        time.sleep(min(10, a.seconds))
        usage = {"start": {n: resources(s, n) for n in ("KorvaneScreenRec.exe", "ffmpeg.exe")}}
        time.sleep(max(0.0, started + a.seconds - 2 - time.time()))
        usage["end"] = {n: resources(s, n) for n in ("KorvaneScreenRec.exe", "ffmpeg.exe")}
        time.sleep(max(0.0, started + a.seconds - time.time()))
        s.wintool("click", s.component(hwnd, "stop_button")["hwnd"])
        end = time.time() + 60
        while "Inf - Recording exit code:" not in log():
            if time.time() > end:
                sys.exit("the recording did not end:\n" + log()[-2000:])
            time.sleep(0.2)
        s.exit_program(proc)
        # Where sound may have gone missing: the encoder's full real-time buffer drops whole
        # packets, our source says when it went back to the clock.
        log_text = log()
        dropped = {kind: len(re.findall(rf"real-time buffer .*\[{kind} input\] too full", log_text))
                   for kind in ("video", "audio")}
        source_lines = {line: log_text.count(line)
                        for line in sorted(set(re.findall(r"krvaudiorecorder: [^\r\n]*", log_text)))}
        video = glob.glob(str(s.prefix / "drive_c" / "krvvideos" / "Video_*.mp4"))[0]
        starts = start_times(video)
        flashes = video_onsets(video, starts.get("video", 0))
        beeps = audio_onsets(video, starts.get("audio", 0), band=a.mic)
        plays, duration = plays_to_end(video)

    pairs = []
    for v in flashes:
        near = min(beeps, key=lambda b: abs(b - v), default=None)
        if near is not None and abs(near - v) < 0.5:
            pairs.append((v, (near - v) * 1000))
    if len(pairs) < 10:
        sys.exit(f"too few flashes matched a beep ({len(pairs)} of {len(flashes)} flashes, {len(beeps)} beeps)")
    # Single offsets scatter by tens of milliseconds (a frame's capture, the player's own
    # presentation): the start and the end are the medians of a minute each (5 in a short run).
    span = 5 if a.seconds < 300 else 60
    first = statistics.median(o for _, o in pairs[:span])
    last = statistics.median(o for _, o in pairs[-span:])
    what = " with the microphone mixed in" if a.mic else ""
    print(f"{a.seconds} s full-display recording through the program{what}, flash + beep once a second")
    print(f"file: {duration:.1f} s, decodes to its end without an error: {'yes' if plays else 'NO'}")
    for when in ("start", "end"):
        for name, r in usage[when].items():
            text = f"{r[0]:7.1f} MB resident, {r[1]:3d} threads, {r[2]:4d} open handles" if r else "not found"
            print(f"{name:22} at the {when:5}: {text}")
    print(f"flashes {len(flashes)}, beeps {len(beeps)}, matched {len(pairs)}")
    print(f"encoder's real-time buffer too full, frame dropped: video {dropped['video']} times, "
          f"audio {dropped['audio']} times")
    for line, count in source_lines.items():
        print(f"source: {line} ({count}x)")
    print(f"audio - video at the start (median of first {span}): {first:+7.1f} ms   (from {pairs[0][0]:.1f} s)")
    print(f"audio - video at the end   (median of last {span}):  {last:+7.1f} ms   (to {pairs[-1][0]:.1f} s)")
    print(f"drift over the recording:                         {last - first:+7.1f} ms")
    if a.seconds >= 600:
        step = 300
        medians = [statistics.median(o for v, o in pairs if t <= v < t + step) for t in range(0, a.seconds, step)
                   if any(t <= v < t + step for v, _ in pairs)]
        print(f"median per {step // 60} minutes (ms): {' '.join(f'{m:+.0f}' for m in medians)}")
        # A flash shows in the first frame captured after it, up to a frame (33 ms) later. The
        # pattern follows the sound server's clock and capture the system's, so that lateness
        # slides through a frame every minute or two and the offsets trace a sawtooth; its upper
        # edge (flashes caught right at a capture) is the sound's own offset.
        edges = []
        for t in range(0, a.seconds, step):
            window = sorted(o for v, o in pairs if t <= v < t + step)
            if window:
                edges.append(window[int(0.9 * (len(window) - 1))])
        print(f"upper edge (90th percentile) per {step // 60} minutes (ms): {' '.join(f'{e:+.0f}' for e in edges)}")
    print(f"every offset (ms): {' '.join(f'{o:+.0f}' for _, o in pairs)}")


if __name__ == "__main__":
    main()
