"""Starts the program under Wine in its own prefix, on the user's display or a private one.

    run_app.py            interactive when an X display is there, else the demo
    run_app.py --demo     headless demo: starts the panel, takes a screenshot, records a few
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


def demo(s, app):
    OUT.mkdir(exist_ok=True)
    proc = s.start([app / "KorvaneScreenRec.exe"])
    hwnd = s.wait_window("TKRV_SREC_Main", 60)
    if not hwnd:
        sys.exit("the program did not start")
    wait_until(lambda: s.window_info(hwnd)["visible"], 10)
    s.xdotool("mousemove", 5, 5)
    time.sleep(1)
    shot = s.screenshot(OUT / "demo-panel.png")
    print(f"panel screenshot: {shot}")
    s.wintool("command", hwnd, COMMANDS["ID_EXIT"])
    proc.wait(timeout=30)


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
