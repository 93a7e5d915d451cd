#!/usr/bin/env bash
# Sets everything up (packages, build) and runs the whole test suite: the unit tier and the
# browser tier, the latter under a virtual X display when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

export NO_AT_BRIDGE=1
run_tests=(ctest --test-dir build --output-on-failure --parallel 2 "$@")
if [[ -n "${DISPLAY:-}" ]]; then
    "${run_tests[@]}"
else
    xvfb-run --auto-servernum --server-args="-screen 0 1920x1080x24" "${run_tests[@]}"
fi
