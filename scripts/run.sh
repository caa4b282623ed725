#!/usr/bin/env bash
# Sets the machine up, builds the Windows binaries and runs Korvane Screen Recorder under Wine
# in a prefix of its own (.cache/run-prefix). On a machine without an X display, or with
# --demo, it runs the headless demo instead and prints what it produced.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
cmake --preset win64 >/dev/null
cmake --build --preset win64
exec /usr/bin/python3 scripts/run_app.py "$@"
