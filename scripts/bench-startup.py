"""Start-up time of the installed program against a minimal one-window program under the same
Wine: both are started alternately (five times each, after one warm-up start each), timed
from process creation until their window is visible, and until the program first answers a
message (its start-up work is over and its message loop runs). Both are ended politely
("Exit" / WM_CLOSE). Prints every time, the medians and their ratios.

    /usr/bin/python3 scripts/bench-startup.py [--rounds N] [--compare OTHER.exe ...]

--compare also times other builds of the program (for example one from before a change),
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
    visible, ready = (float(v) for v in r.stdout.split())
    return visible, ready


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--compare", type=Path, nargs="*", default=[])
    args = ap.parse_args()
    exit_cmd = str(COMMANDS["ID_EXIT"])
    with WineSession() as s:
        app = s.install_app()
        runs = {"program": ("TKRV_SREC_Main", exit_cmd, APP_DIR_WIN + r"\KorvaneScreenRec.exe"),
                "minimal": ("KrvMinimalWindow", "close", s.win_path(WIN_BUILD / "minwindow.exe"))}
        for i, other in enumerate(args.compare, 1):
            shutil.copy2(other, app / f"KorvaneScreenRec-compare{i}.exe")
            runs[f"compare{i}"] = ("TKRV_SREC_Main", exit_cmd, APP_DIR_WIN + rf"\KorvaneScreenRec-compare{i}.exe")
        # The first starts pay for the prefix's own start-up.
        for run in runs.values():
            start_once(s, *run)
        times = {name: [] for name in runs}
        for _ in range(args.rounds):
            for name, run in runs.items():
                times[name].append(start_once(s, *run))
    for i, other in enumerate(args.compare, 1):
        print(f"compare{i}: {other}")
    medians = {}
    for k, label in enumerate(("visible", "ready")):
        for name, values in times.items():
            column = [v[k] for v in values]
            medians[name, label] = statistics.median(column)
            print(f"{name:8s} {label:7s} ms: " + ", ".join(f"{v:.0f}" for v in column)
                  + f"   median {medians[name, label]:.0f}")
    for label in ("visible", "ready"):
        for name in runs:
            if name != "minimal":
                print(f"ratio {name} / minimal ({label}): {medians[name, label] / medians['minimal', label]:.2f}")


if __name__ == "__main__":
    main()
