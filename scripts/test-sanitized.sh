#!/usr/bin/env bash
# Builds the browser, its script helper and both test tiers with AddressSanitizer and
# UndefinedBehaviorSanitizer into build-sanitize, and runs the unit and browser tests there (in a
# session of its own when there is no display). Any report of either sanitizer fails its test.
# Only this project's code is instrumented: GTK, GLib and WebKit are the system's builds, and
# WebKit's own page and network processes run uninstrumented.
set -euo pipefail
cd "$(dirname "$0")/.."
# Unoptimised: it builds in about half the time, and the tests' time goes to the uninstrumented
# engine, not to this project's code.
QUORVEX_BUILD_DIR=build-sanitize QUORVEX_BUILD_TYPE=Debug QUORVEX_CMAKE_ARGS="-DQUORVEX_SANITIZE=ON" \
    scripts/setup.sh

# Leaks are checked when each unit test process ends; the browser test executable turns the leak
# check off for itself (see tests/browser/main.cpp), every other check stays on.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export NO_AT_BRIDGE=1
scripts/headless-session.sh ctest --test-dir build-sanitize --output-on-failure --parallel 2 "$@"
