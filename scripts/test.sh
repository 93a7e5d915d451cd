#!/usr/bin/env bash
# Sets everything up (packages, build) and runs the whole test suite: the unit tier and the
# browser tier, the latter under a virtual X display when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

export NO_AT_BRIDGE=1
# The tests share one session bus of their own, which also keeps them off the user's. Without
# one, the first test process that asks for a session bus starts it on the X display (D-Bus
# autolaunch) with that process's temporary folders, and every later process on the display
# finds that bus with those folders gone, which the web processes' sandbox cannot start in.
run_tests=(dbus-run-session -- ctest --test-dir build --output-on-failure --parallel 2 "$@")
if [[ -n "${DISPLAY:-}" ]]; then
    "${run_tests[@]}"
else
    xvfb-run --auto-servernum --server-args="-screen 0 1920x1080x24" "${run_tests[@]}"
fi
