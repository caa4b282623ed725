#!/usr/bin/env bash
# Sets the machine up, builds both trees and runs every test tier:
# native unit tests (plain and with ASan/UBSan), a short fuzzing run of every parser,
# Windows tests under Wine, end-to-end tests.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
logs="$root/build/test-logs"
bash scripts/setup.sh || exit 1
rm -rf "$logs"; mkdir -p "$logs"
status=0
step() { echo; echo "=== $1"; }

step "set-up script against copies of both apt layouts"
/usr/bin/python3 tests/scripts/test_setup.py 2>&1 | tee "$logs/setup-script.log"
[ "${PIPESTATUS[0]}" = 0 ] || status=1

step "native build"
cmake --preset native >/dev/null && cmake --build --preset native || exit 1
step "native unit tests"
ctest --preset native -V 2>&1 | tee "$logs/native.log" | grep -E '^\[ *(PASSED|FAILED) *\]|tests passed|Failed' || true
grep -q '100% tests passed' "$logs/native.log" || status=1

step "native unit tests with AddressSanitizer and UBSan"
cmake --preset native-asan >/dev/null && cmake --build --preset native-asan || exit 1
ctest --preset native-asan -V 2>&1 | tee "$logs/native-asan.log" | grep -E '^\[ *(PASSED|FAILED) *\]|tests passed|Failed' || true
grep -q '100% tests passed' "$logs/native-asan.log" || status=1

step "fuzzing smoke run (each parser a few seconds on its seed corpus)"
bash scripts/fuzz.sh --smoke 4 2>&1 | tee "$logs/fuzz.log"
[ "${PIPESTATUS[0]}" = 0 ] || status=1

step "Windows build"
cmake --preset win64 >/dev/null && cmake --build --preset win64 || exit 1
step "Windows tests under Wine"
# Two programs at a time (each has its own prefix, display and sound server), the longest first.
ctest --preset win64 -V -j2 2>&1 | tee "$logs/win64.log" | grep -E '^\[ *(PASSED|FAILED) *\]|tests passed|Failed|^[0-9]+: \[ *FAILED' || true
grep -qE '100% tests passed|No tests were found' "$logs/win64.log" || status=1

step "end-to-end tests under Wine and Xvfb"
# Three modules at a time: the tests mostly wait on Wine and the display (one module keeps the
# machine about half busy); the sound-judging modules take more room (tests/e2e/run.py).
/usr/bin/python3 tests/e2e/run.py --jobs 3 2>&1 | tee "$logs/e2e.log"
[ "${PIPESTATUS[0]}" = 0 ] || status=1

/usr/bin/python3 scripts/summarize.py "$logs"/*.log
exit $status
