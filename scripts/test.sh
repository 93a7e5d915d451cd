#!/usr/bin/env bash
# Sets everything up (packages, build) and runs the whole test suite: the unit tier and the
# browser tier, the latter in a session of its own when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

export NO_AT_BRIDGE=1
scripts/headless-session.sh ctest --test-dir build --output-on-failure --parallel 2 "$@"
