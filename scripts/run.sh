#!/usr/bin/env bash
# Sets everything up (packages, build) and launches the browser.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
exec build/quorvex-browser
