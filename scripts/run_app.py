"""Starts the program under Wine in its own prefix, on the user's display or a private one.

    run_app.py            interactive when an X display is there, else the demo
    run_app.py --demo     headless demo: starts the panel, takes a screenshot of it and one
                          with the program's own "Screenshot > Fullscreen", records a few
                          seconds of the virtual display when the capture filters are built,
                          and prints the files' paths
"""
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import COMMANDS, WIN_BUILD, WineSession, wait_until  # noqa: E402

OUT = ROOT / "out"
PREFIX = ROOT / ".cache" / "run-prefix"


def have_display():
    d = os.environ.get("DISPLAY")
    return bool(d) and subprocess.run(["xdpyinfo", "-display", d], capture_output=True).returncode == 0


def register_filters(s, app):
    for dll in ("krvscreenrec.dll", "krvaudiorec.dll"):
        if (app / dll).exists():
            s.regsvr32(app / dll)


def demo_settings(app, folder):
    """Settings of the demo run: no countdown, no editor, recordings and PNG screenshots into
    `folder`, a log."""
    (app / "KorvaneScreenRec.xml").write_text(
        '<?xml version="1.0"?>\n<Configuration><Settings>'
        "<FileLog>TRUE</FileLog><RecVideoShowCountdown>FALSE</RecVideoShowCountdown>"
        f"<ShowVideoEditor>FALSE</ShowVideoEditor><RecordingVideoFolder>{folder}</RecordingVideoFolder>"
        f"<SnapshotFileType>1</SnapshotFileType><SnapshotFolder>{folder}</SnapshotFolder>"
        "</Settings></Configuration>\n")


def demo_snapshot(s, hwnd):
    """The program's own full-display screenshot ("Screenshot > Fullscreen"). Returns its path."""
    before = set(OUT.glob("Screenshot_*.png"))
    s.wintool("command", hwnd, COMMANDS["ID_SNAP_FULLSCREEN"])
    made = wait_until(lambda: sorted(set(OUT.glob("Screenshot_*.png")) - before), 30)
    # Back to idle (panel shown again) before the next command.
    wait_until(lambda: s.window_info(hwnd)["visible"], 15)
    time.sleep(1)
    return made[-1] if made else None


def demo_record(s, app, hwnd, seconds=4):
    """A full-display recording with desktop audio (a tone on the sound server), started from
    the record menu and stopped with "Stop". Returns the MP4's path or None."""
    log = app / "KorvaneScreenRec.log"
    before = set(OUT.glob("Video_*.mp4"))
    tone = OUT / "demo-tone.wav"
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", str(tone), "synth", str(seconds + 4), "sine", "440",
                    "vol", "0.3"], check=True)
    s.procs.append(subprocess.Popen(["paplay", str(tone)], env=s.env))
    stop = next(c["hwnd"] for c in s.children(hwnd) if c["name"] == "stop_button")
    s.wintool("command", hwnd, COMMANDS["ID_RECORD_FULLSCREEN"])
    if not wait_until(lambda: log.exists() and "time=" in log.read_text(errors="replace"), 60, 0.1):
        print("the encoder did not start; see " + str(log))
        return None
    time.sleep(seconds)
    s.wintool("click", stop)
    wait_until(lambda: "Inf - Recording exit code:" in log.read_text(errors="replace"), 30)
    tone.unlink(missing_ok=True)
    made = sorted(set(OUT.glob("Video_*.mp4")) - before)
    return made[-1] if made else None


def demo(s, app):
    OUT.mkdir(exist_ok=True)
    settings = app / "KorvaneScreenRec.xml"
    kept = settings.read_bytes() if settings.exists() else None
    recording = None
    demo_settings(app, s.win_path(OUT))
    try:
        proc = s.start([app / "KorvaneScreenRec.exe"])
        hwnd = s.wait_window("TKRV_SREC_Main", 60)
        if not hwnd:
            sys.exit("the program did not start")
        wait_until(lambda: s.window_info(hwnd)["visible"], 10)
        s.xdotool("mousemove", 5, 5)
        time.sleep(1)
        shot = s.screenshot(OUT / "demo-panel.png")
        print(f"panel screenshot: {shot}")
        snapshot = demo_snapshot(s, hwnd)
        print(f"program's screenshot: {snapshot}")
        if all((app / dll).exists() for dll in ("krvscreenrec.dll", "krvaudiorec.dll")):
            recording = demo_record(s, app, hwnd)
        s.wintool("command", hwnd, COMMANDS["ID_EXIT"])
        proc.wait(timeout=30)
    finally:
        if kept is None:
            settings.unlink(missing_ok=True)
        else:
            settings.write_bytes(kept)
    if recording:
        streams = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                                  "stream=codec_name,width,height,r_frame_rate:format=duration", "-of", "compact",
                                  str(recording)], capture_output=True, text=True).stdout.strip()
        print(f"recording: {recording}")
        print(streams)


def main():
    headless = "--demo" in sys.argv or not have_display()
    # Desktop audio: under Wine the filter captures the sound server's monitor of the output.
    os.environ.setdefault("KRVAUDIOREC_CAPTURE_INPUT", "1")
    display = None if headless else os.environ["DISPLAY"]
    with WineSession(sound=headless, prefix=PREFIX, display=display) as s:
        app = s.install_app()
        register_filters(s, app)
        if headless:
            demo(s, app)
        else:
            proc = s.start([app / "KorvaneScreenRec.exe"], stdout=None, stderr=None)
            proc.wait()


if __name__ == "__main__":
    main()
