#!/usr/bin/env bash
# Runs a command in a desktop session of its own when there is no display: a virtual X display,
# a private session bus and a private runtime folder, all gone when the command ends.
#
# The session bus and runtime folder matter as much as the display. Without them, the first
# program to ask for a bus autolaunches one on the X display with its own environment, and the
# accessibility bus started on it puts its socket under that program's folders; every later web
# process sandbox then binds a socket that is gone once the first program has cleaned up.
# With a display (a developer's desktop), the command runs in that session as it stands.
set -euo pipefail
if [[ -n ${DISPLAY:-} ]]; then
    exec "$@"
fi
runtime_dir=$(mktemp -d)
trap 'rm -rf "$runtime_dir"' EXIT
chmod 700 "$runtime_dir"
export XDG_RUNTIME_DIR=$runtime_dir
unset DBUS_SESSION_BUS_ADDRESS
xvfb-run --auto-servernum --server-args="-screen 0 1920x1080x24" dbus-run-session -- "$@"
