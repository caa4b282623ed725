#!/usr/bin/env bash
# Runs one Windows program under Wine in a fresh prefix on a private X display (and, with
# KRV_WITH_SOUND=1, a private sound server); exits with the program's exit code.
set -u
. "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
work="$(mktemp -d /tmp/krv-wine.XXXXXX)"
krv_new_prefix "$work/prefix"
export WINEPREFIX="$work/prefix"
krv_start_xvfb || exit 1
export DISPLAY="$KRV_DISPLAY"
pulse_pid=
if [ "${KRV_WITH_SOUND:-0}" = 1 ]; then krv_start_pulse "$work/run" && pulse_pid=$KRV_PULSE_PID; fi
export KRV_SOURCE_DIR="$KRV_ROOT" KRV_WORK_DIR="$work"
krv_wine "$@"
rc=$?
wineserver -k >/dev/null 2>&1
# The server folder is named after the prefix's inode, which a later prefix may get again.
wineserver -w >/dev/null 2>&1
kill "$KRV_XVFB_PID" 2>/dev/null
[ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null
wait 2>/dev/null
rm -rf "$work"
exit $rc
