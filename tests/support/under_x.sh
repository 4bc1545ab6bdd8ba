#!/usr/bin/env bash
# Runs a command under an X server of its own: Xvfb picks a free display
# itself (-displayfd) and goes when the command ends (and with its last
# client, should this script be killed). The command's exit code is this
# script's.
set -uo pipefail
dir=$(mktemp -d)
xvfb=
cleanup() {
    if [[ -n $xvfb ]]; then
        kill "$xvfb" 2>/dev/null
        wait "$xvfb" 2>/dev/null
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT
mkfifo "$dir/display"
Xvfb -displayfd 3 -nolisten tcp -terminate -screen 0 1280x1024x24 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
if ! read -r display <"$dir/display" || [[ -z $display ]]; then
    echo "under_x: Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    exit 1
fi
export DISPLAY=":$display"
# No session bus: for a display without one, the D-Bus library would start
# one of its own (autolaunch), which would outlive the command.
export DBUS_SESSION_BUS_ADDRESS=disabled:
"$@"
