#!/usr/bin/env bash
# Runs a test program on a virtual X display of the given size (Xvfb, no
# window manager) with Qt's X11 platform, so that xdotool's input reaches it
# through a real X server.
# Usage: on_xvfb.sh WIDTHxHEIGHT PROGRAM [ARGUMENTS...]
set -euo pipefail
size=$1
shift
# shellcheck source=../kit.sh
. "$(dirname "$0")/../kit.sh"
virtual_display_pid=
trap '[ -n "$virtual_display_pid" ] && kill "$virtual_display_pid" 2>/dev/null || true' EXIT
start_virtual_display "$size"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
"$@"
