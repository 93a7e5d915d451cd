#!/usr/bin/env bash
# Runs a test program against a Secret Service of its own: a private session bus, and on it a
# GNOME Keyring daemon whose login keyring lives in a fresh temporary home and is unlocked with a
# throw-away password. The session bus and keyring of whoever runs the tests are never touched.
#
#   run_with_keyring.sh PROGRAM [ARGUMENTS...]
#   run_with_keyring.sh --without-service PROGRAM [ARGUMENTS...]
#
# The program learns that it runs here from QUORVEX_TEST_PRIVATE_KEYRING=1, and finds the
# keyring's folder in QUORVEX_TEST_KEYRING_DIR. When the daemon cannot be started at all, the
# program still runs, told why in QUORVEX_TEST_KEYRING_UNAVAILABLE, so that its tests can skip
# with that reason.
#
# With --without-service the private bus offers no services at all, as on a desktop where no
# Secret Service runs, and the program learns so from QUORVEX_TEST_NO_SECRET_SERVICE=1.
set -euo pipefail

without_service=false
if [[ "${1:-}" == "--without-service" ]]; then
    without_service=true
    shift
fi

if [[ "${1:-}" != "--on-private-bus" ]]; then
    home=$(mktemp -d -t quorvex-keyring-XXXXXX)
    trap 'rm -rf "$home"' EXIT
    mkdir -p "$home/data" "$home/config" "$home/cache" "$home/runtime" "$home/bus"
    chmod 700 "$home/runtime" "$home/bus"
    export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
    export XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime"
    if ! command -v dbus-run-session >/dev/null; then
        export QUORVEX_TEST_KEYRING_UNAVAILABLE="dbus-run-session is not installed"
        "$@"
        exit $?
    fi
    if $without_service; then
        # A session bus like the standard one, without the folders that make services
        # startable on demand.
        cat >"$home/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:dir=$home/bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
        dbus-run-session --config-file="$home/session.conf" -- "$0" --without-service \
            --on-private-bus "$@"
    else
        dbus-run-session -- "$0" --on-private-bus "$@"
    fi
    exit $?
fi
shift

if $without_service; then
    export QUORVEX_TEST_NO_SECRET_SERVICE=1
    exec "$@"
fi

export QUORVEX_TEST_PRIVATE_KEYRING=1
secrets_service_runs() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
        grep -q 'boolean true'
}

log="$HOME/keyring-daemon.log"
if ! command -v gnome-keyring-daemon >/dev/null; then
    export QUORVEX_TEST_KEYRING_UNAVAILABLE="gnome-keyring-daemon is not installed"
else
    # The password on standard input creates the login keyring and unlocks it; the daemon's
    # own output (its environment lines) is not needed on a bus of our own.
    printf '%s' "quorvex-test-keyring" |
        gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>"$log" || true
    for _ in $(seq 100); do
        secrets_service_runs && break
        sleep 0.1
    done
    if ! secrets_service_runs; then
        export QUORVEX_TEST_KEYRING_UNAVAILABLE="gnome-keyring-daemon did not start: $(tail -n 3 "$log" | tr '\n' ' ')"
    fi
fi
export QUORVEX_TEST_KEYRING_DIR="$XDG_DATA_HOME/keyrings"
exec "$@"
