"""Start-up time of the installed program against a minimal one-window program under the same
Wine: both are started alternately (five times each, after one warm-up start each), timed
from process creation until their window is visible, and ended politely ("Exit" / WM_CLOSE).
Prints every time, the medians and their ratio.

    /usr/bin/python3 scripts/bench-startup.py [ROUNDS]
"""
import statistics
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
sys.path.insert(0, str(ROOT / "tests" / "e2e"))
from harness import APP_DIR_WIN, COMMANDS, WIN_BUILD, WineSession  # noqa: E402


def start_once(s, cls, close, exe):
    r = s.run([WIN_BUILD / "startbench.exe", cls, close, exe], timeout=90)
    if r.returncode != 0:
        raise RuntimeError(f"{exe}: startbench exit {r.returncode}: {r.stderr.strip()}")
    return float(r.stdout.strip())


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    with WineSession() as s:
        s.install_app()
        program = ("TKRV_SREC_Main", str(COMMANDS["ID_EXIT"]), APP_DIR_WIN + r"\KorvaneScreenRec.exe")
        minimal = ("KrvMinimalWindow", "close", s.win_path(WIN_BUILD / "minwindow.exe"))
        # The first starts pay for the prefix's own start-up.
        start_once(s, *program)
        start_once(s, *minimal)
        times = {"program": [], "minimal": []}
        for _ in range(rounds):
            times["program"].append(start_once(s, *program))
            times["minimal"].append(start_once(s, *minimal))
    for name, values in times.items():
        print(f"{name:8s} ms: " + ", ".join(f"{v:.0f}" for v in values) + f"   median {statistics.median(values):.0f}")
    ratio = statistics.median(times["program"]) / statistics.median(times["minimal"])
    print(f"ratio program / minimal: {ratio:.2f}")


if __name__ == "__main__":
    main()
