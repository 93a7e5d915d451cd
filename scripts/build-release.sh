#!/usr/bin/env bash
# Installs what is missing and compiles the Release configuration, tests and benchmarks included,
# into build-release, without running anything. The optimiser of a Release build finds warnings of
# its own that the default build type never shows, and every warning is an error.
set -euo pipefail
cd "$(dirname "$0")/.."
QUORVEX_BUILD_TYPE=Release QUORVEX_BUILD_DIR=build-release exec scripts/setup.sh
