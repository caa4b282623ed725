#!/usr/bin/env bash
# Sets the machine up, builds both trees and runs every test tier:
# native unit tests (plain and with ASan/UBSan), a short fuzzing run of every parser,
# Windows tests under Wine, end-to-end tests. Ends with each tier's time and result, every
# failed test by name, the slowest end-to-end tests and one closing count.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
logs="$root/build/test-logs"
started=$SECONDS
bash scripts/setup.sh || exit 1
rm -rf "$logs"; mkdir -p "$logs"
status=0
tier_name= tier_start=0
# tier NAME: starts timing a tier; tier_end STATUS: writes "seconds status name" to times.txt.
tier() { echo; echo "=== $1"; tier_name="$1"; tier_start=$SECONDS; }
tier_end() {
  echo "$((SECONDS - tier_start)) $1 $tier_name" >>"$logs/times.txt"
  [ "$1" = 0 ] || status=1
}
# A build that fails ends the run; the closing lines still say where.
give_up() { tier_end 1; /usr/bin/python3 scripts/summarize.py --times "$logs/times.txt" "$logs"/*.log; exit 1; }
echo "$((SECONDS - started)) 0 machine set-up" >"$logs/times.txt"

tier "scripts: set-up against copies of both apt layouts, the test runners' counts, the run command's Wine set-up"
rc=0
/usr/bin/python3 tests/scripts/test_setup.py 2>&1 | tee "$logs/setup-script.log"
[ "${PIPESTATUS[0]}" = 0 ] || rc=1
/usr/bin/python3 tests/scripts/test_runners.py 2>&1 | tee "$logs/runners.log"
[ "${PIPESTATUS[0]}" = 0 ] || rc=1
/usr/bin/python3 tests/scripts/test_run_command.py 2>&1 | tee "$logs/run-command.log"
[ "${PIPESTATUS[0]}" = 0 ] || rc=1
tier_end $rc

tier "native build and unit tests"
cmake --preset native >/dev/null && cmake --build --preset native || give_up
ctest --preset native -V 2>&1 | tee "$logs/native.log" | grep -E '^\[ *(PASSED|FAILED) *\]|tests passed|Failed' || true
grep -q '100% tests passed' "$logs/native.log"; tier_end $?

tier "native unit tests with AddressSanitizer and UBSan"
cmake --preset native-asan >/dev/null && cmake --build --preset native-asan || give_up
ctest --preset native-asan -V 2>&1 | tee "$logs/native-asan.log" | grep -E '^\[ *(PASSED|FAILED) *\]|tests passed|Failed' || true
grep -q '100% tests passed' "$logs/native-asan.log"; tier_end $?

tier "fuzzing smoke run (each parser a few seconds on its seed corpus)"
bash scripts/fuzz.sh --smoke 4 2>&1 | tee "$logs/fuzz.log"
tier_end "${PIPESTATUS[0]}"

tier "Windows build and tests under Wine"
cmake --preset win64 >/dev/null && cmake --build --preset win64 || give_up
# Two programs at a time (each has its own prefix, display and sound server), the longest first.
ctest --preset win64 -V -j2 2>&1 | tee "$logs/win64.log" | grep -E '^\[ *(PASSED|FAILED) *\]|tests passed|Failed|^[0-9]+: \[ *FAILED' || true
grep -qE '100% tests passed|No tests were found' "$logs/win64.log"; tier_end $?

tier "end-to-end tests under Wine and Xvfb"
# Side by side as far as the machine has room (tests/e2e/run.py).
/usr/bin/python3 tests/e2e/run.py --parallel 2>&1 | tee "$logs/e2e.log"
tier_end "${PIPESTATUS[0]}"

/usr/bin/python3 scripts/summarize.py --times "$logs/times.txt" "$logs"/*.log
exit $status
