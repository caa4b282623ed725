#!/usr/bin/env bash
# Sets the machine up, builds the Windows binaries and runs Korvane Screen Recorder under Wine
# in a prefix of its own (.cache/run-prefix). On a machine without an X display, or with
# --demo, it runs the headless demo instead and prints what it produced.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
cmake --preset win64 >/dev/null
# Only what runs: the installer (with the program, both sources and the player it packs), the
# demo's scene and the window tool that drives the program; no test programs.
cmake --build --preset win64 --target installer KorvaneScreenRec krvaudiorec krvscreenrec krvplayer demoscene wintool
exec /usr/bin/python3 scripts/run_app.py "$@"
