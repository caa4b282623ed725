"""Start-up time of the installed program against a minimal one-window program under the same
Wine: both are started alternately (five times each, after one warm-up start each), timed
from process creation until their window is visible, and ended politely ("Exit" / WM_CLOSE).
Prints every time, the medians and their ratio.

    /usr/bin/python3 scripts/bench-startup.py [--rounds N] [--compare OTHER.exe]

--compare also times another build of the program (for example one from before a change),
in the same rotation, from the same folder.
"""
import argparse
import shutil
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
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--compare", type=Path)
    args = ap.parse_args()
    exit_cmd = str(COMMANDS["ID_EXIT"])
    with WineSession() as s:
        app = s.install_app()
        runs = {"program": ("TKRV_SREC_Main", exit_cmd, APP_DIR_WIN + r"\KorvaneScreenRec.exe"),
                "minimal": ("KrvMinimalWindow", "close", s.win_path(WIN_BUILD / "minwindow.exe"))}
        if args.compare:
            shutil.copy2(args.compare, app / "KorvaneScreenRec-compare.exe")
            runs["compare"] = ("TKRV_SREC_Main", exit_cmd, APP_DIR_WIN + r"\KorvaneScreenRec-compare.exe")
        # The first starts pay for the prefix's own start-up.
        for run in runs.values():
            start_once(s, *run)
        times = {name: [] for name in runs}
        for _ in range(args.rounds):
            for name, run in runs.items():
                times[name].append(start_once(s, *run))
    medians = {name: statistics.median(values) for name, values in times.items()}
    for name, values in times.items():
        print(f"{name:8s} ms: " + ", ".join(f"{v:.0f}" for v in values) + f"   median {medians[name]:.0f}")
    for name in runs:
        if name != "minimal":
            print(f"ratio {name} / minimal: {medians[name] / medians['minimal']:.2f}")


if __name__ == "__main__":
    main()
