#!/usr/bin/env bash
# Builds both programs and starts the task editor in a working folder that
# holds both of them (default ~/Morvane, or the folder given). The task file
# config.json and the action log logs live in that folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
ensure_packages "${build_packages[@]}" "${run_packages[@]}"

build_native
# The editor is a window: it needs a display (X11 or Wayland). Without one,
# xvfb-run gives it a virtual one, which nobody sees but which lets the editor
# start, for example over ssh.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display to open the task editor's window on (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
    echo "Run this from a desktop session, or over 'ssh -X', or without any display:" >&2
    echo "    xvfb-run scripts/run.sh${1:+ $1}" >&2
    exit 1
fi
work=${1:-$HOME/Morvane}
mkdir -p "$work"
install -m 755 "$root/build/src/main" "$root/build/src/backend/drennet" "$work/"
cd "$work"
exec ./main
