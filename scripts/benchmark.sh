#!/usr/bin/env bash
# Builds the Release configuration (build-release, as scripts/build-release.sh does) with the
# benchmark harness, then measures the browser side by side with the engine's own minimal browser
# and prints one table. Extra arguments go to bench/benchmark.py (--runs N, --json FILE).
# Not part of CI or of the test suite: it takes a few minutes and its figures depend on the load
# of the machine, which it prints beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build-release.sh
cmake --build build-release --parallel "$(nproc)" --target quorvex_browser_bench
exec python3 bench/benchmark.py --build-dir build-release "$@"
