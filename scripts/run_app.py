"""Installs the program with its installer (silently) into a Wine prefix of its own and starts
it there, on the user's display or a private one.

    run_app.py            interactive when an X display is there, else the demo
    run_app.py --demo     headless demo: an animated colour scene on the virtual display, a
                          screenshot of the panel with its record menu open, the program's
                          own "Screenshot > Fullscreen", a few seconds of the scene recorded
                          with a tone through the record menu, and the files' paths
"""
import os
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import (APP_DIR_WIN, COMMANDS, USER_DATA_WIN, USER_LOG_WIN, LIB, NO_VERSION_SERVICE, PROGRAM_KEY, VERSION_SERVICE_VALUE,  # noqa: E402
                     WIN_BUILD, WineSession, installer_path, wait_until)

OUT = ROOT / "out"
PREFIX = ROOT / ".cache" / "run-prefix"


def have_display():
    d = os.environ.get("DISPLAY")
    return bool(d) and subprocess.run(["xdpyinfo", "-display", d], capture_output=True).returncode == 0


def prepare_prefix():
    """The run prefix: made once from the plain template; Carlito substituted for Calibri."""
    script = '. "$0" && { [ -f "$1/system.reg" ] || krv_new_prefix "$1"; } && krv_prefix_fonts "$1"'
    subprocess.run(["bash", "-c", script, str(LIB), str(PREFIX)], check=True)


def install(s):
    """Runs the built installer silently unless this very build is installed already.
    Returns the installed program's folder."""
    setup = installer_path()
    if not setup:
        sys.exit("no installer in " + str(WIN_BUILD) + " (is makensis installed? run scripts/setup.sh)")
    stamp = PREFIX / ".installed"
    built = f"{setup.name} {setup.stat().st_size} {setup.stat().st_mtime_ns}"
    if not stamp.exists() or stamp.read_text() != built:
        print(f"installing {setup.name} into {PREFIX}")
        r = s.run([setup, "/S"], timeout=300)
        if r.returncode != 0:
            sys.exit(f"the installer failed with exit code {r.returncode}")
        stamp.write_text(built)
    # No version service is reachable from here: don't let every start wait for one.
    s.reg_add(PROGRAM_KEY, VERSION_SERVICE_VALUE, NO_VERSION_SERVICE)
    return s.unix_path(APP_DIR_WIN)


def demo_settings(data, folder):
    """Settings of the demo run, in the program's per-user folder `data`: no countdown, no
    editor, recordings and PNG screenshots into `folder`, a log."""
    data.mkdir(parents=True, exist_ok=True)
    (data / "KorvaneScreenRec.xml").write_text(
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


def demo_record(s, logs, hwnd, seconds=4):
    """A full-display recording with desktop audio (a tone on the sound server), started from
    the record menu and stopped with "Stop". Returns the MP4's path or None."""
    log = logs / "KorvaneScreenRec.log"
    before = set(OUT.glob("Video_*.mp4"))
    tone = OUT / "demo-tone.wav"
    # Long enough for a slow encoder start; stopped with the recording.
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", str(tone), "synth", "90", "sine", "440", "vol", "0.3"],
                   check=True)
    player = subprocess.Popen(["paplay", str(tone)], env=s.env)
    s.procs.append(player)
    stop = next(c["hwnd"] for c in s.children(hwnd) if c["name"] == "stop_button")
    s.wintool("command", hwnd, COMMANDS["ID_RECORD_FULLSCREEN"])
    if not wait_until(lambda: log.exists() and "time=" in log.read_text(errors="replace"), 60, 0.1):
        print("the encoder did not start; see " + str(log))
        return None
    time.sleep(seconds)
    s.wintool("click", stop)
    wait_until(lambda: "Inf - Recording exit code:" in log.read_text(errors="replace"), 30)
    player.terminate()
    player.wait()
    tone.unlink(missing_ok=True)
    made = sorted(set(OUT.glob("Video_*.mp4")) - before)
    return made[-1] if made else None


def demo_menu_shot(s, hwnd):
    """A screenshot of the panel with its record menu open; the menu is closed again."""
    button = s.component(hwnd, "rec_button")
    s.wintool("click", button["hwnd"])
    menu = s.wait_window("#32768", 10)
    time.sleep(0.5)
    shot = s.screenshot(OUT / "demo-panel-menu.png")
    if menu:
        s.wintool("post", hwnd, 0x001F, 0, 0, check=False)  # WM_CANCELMODE ends the menu
        wait_until(lambda: not s.wait_window("#32768", 0.2), 5)
    return shot if menu else None


def frame_facts(path, duration):
    """Mean brightness of six frames spread over the recording, and how much each differs from
    the one before (0..255)."""
    times = [duration * k / 7 for k in range(1, 7)]
    frames = []
    for t in times:
        raw = subprocess.run(["ffmpeg", "-v", "error", "-ss", str(t), "-i", str(path), "-frames:v", "1", "-vf",
                              "scale=160:100", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                             capture_output=True).stdout
        if len(raw) == 160 * 100 * 3:
            frames.append(raw)
    means = [sum(f) / len(f) for f in frames]
    diffs = [sum(abs(a - b) for a, b in zip(f, g)) / len(f) for f, g in zip(frames, frames[1:])]
    return means, diffs


def tone_level(path):
    """The recording's audio mean level in dB, as ffmpeg's volumedetect reports it."""
    r = subprocess.run(["ffmpeg", "-v", "info", "-i", str(path), "-vn", "-af", "volumedetect", "-f", "null", "-"],
                       capture_output=True, text=True)
    for line in r.stderr.splitlines():
        if "mean_volume:" in line:
            return float(line.split("mean_volume:")[1].split()[0])
    return None


def demo(s, app):
    OUT.mkdir(exist_ok=True)
    # Where the installed program keeps its settings and log.
    data = s.unix_path(USER_DATA_WIN)
    settings = data / "KorvaneScreenRec.xml"
    kept = settings.read_bytes() if settings.exists() else None
    recording = None
    demo_settings(data, s.win_path(OUT))
    try:
        # Something worth recording: an animated colour scene over the whole display.
        scene = s.start([WIN_BUILD / "demoscene.exe"])
        s.wait_window("KrvDemoScene", 30)
        proc = s.start([app / "KorvaneScreenRec.exe"])
        hwnd = s.wait_window("TKRV_SREC_Main", 60)
        if not hwnd:
            sys.exit("the program did not start")
        wait_until(lambda: s.window_info(hwnd)["visible"], 10)
        s.xdotool("mousemove", 5, 5)
        time.sleep(1)
        print(f"panel screenshot: {s.screenshot(OUT / 'demo-panel.png')}")
        print(f"panel with its record menu open: {demo_menu_shot(s, hwnd)}")
        print(f"program's screenshot: {demo_snapshot(s, hwnd)}")
        recording = demo_record(s, s.unix_path(USER_LOG_WIN), hwnd)
        s.wintool("command", hwnd, COMMANDS["ID_EXIT"])
        proc.wait(timeout=30)
        scene.terminate()
    finally:
        if kept is None:
            settings.unlink(missing_ok=True)
        else:
            settings.write_bytes(kept)
    if not recording:
        sys.exit("no recording was made; see " + str(s.unix_path(USER_LOG_WIN) / "KorvaneScreenRec.log"))
    streams = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                              "stream=codec_name,width,height,r_frame_rate:format=duration", "-of", "compact",
                              str(recording)], capture_output=True, text=True).stdout.strip()
    print(f"recording: {recording}")
    print(streams)
    duration = float(subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0",
                                     str(recording)], capture_output=True, text=True).stdout.strip() or 0)
    means, diffs = frame_facts(recording, duration)
    level = tone_level(recording)
    print("frame brightness (0-255): " + ", ".join(f"{m:.0f}" for m in means))
    print("change between frames (0-255): " + ", ".join(f"{d:.1f}" for d in diffs))
    print(f"audio mean level: {level} dB")
    # A starved machine may repeat a frame now and then; a still recording repeats them all.
    moving = sum(d >= 1 for d in diffs)
    if len(means) < 4 or min(means) < 20 or moving < len(diffs) / 2 or level is None or level < -40:
        sys.exit("the recording is black, still or silent")


def capture_switch(private_sound_server):
    """The desktop-audio filter's test switch (capture the default input): only with the private
    sound server, whose default input is the monitor of what plays. On the user's own server the
    default input is the microphone."""
    return {"KRVAUDIOREC_CAPTURE_INPUT": "1"} if private_sound_server else {}


def main():
    headless = "--demo" in sys.argv or not have_display()
    display = None if headless else os.environ["DISPLAY"]
    prepare_prefix()
    with WineSession(sound=headless, prefix=PREFIX, display=display, installed=False) as s:
        s.env.update(capture_switch(headless))
        app = install(s)
        if headless:
            demo(s, app)
        else:
            proc = s.start([app / "KorvaneScreenRec.exe"], stdout=None, stderr=None)
            proc.wait()


if __name__ == "__main__":
    main()
