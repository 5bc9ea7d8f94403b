#!/usr/bin/env bash
# Builds the two programs (and the runner's warning window and idle reader)
# and starts the task editor in a working folder that holds them (default
# ~/Morvane, or the folder given). The task file config.json and the action
# log logs live in that folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The editor is a window: it needs a display (X11 or Wayland). Said before
# anything is built, so that a machine without one learns it at once.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display to open the task editor's window on (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
    echo "Run this from a desktop session, or over 'ssh -X', or on a virtual display that" >&2
    echo "nobody sees:" >&2
    echo "    xvfb-run -a scripts/run.sh${1:+ $1}" >&2
    exit 1
fi

# shellcheck source=deps.sh
. "$root/scripts/deps.sh"
ensure_packages "${build_packages[@]}" "${run_packages[@]}"

# Only the editor, the runner and its warning window: the tests and
# benchmarks are for scripts/test.sh.
build_preset "$root" native --target main drennet drennet-notice drennet-tray drennet-idle drennet-awake

work=${1:-$HOME/Morvane}
mkdir -p "$work"
# The runner finds its warning window, its icon, its idle reader and the helper that
# keeps the machine awake beside itself.
install -m 755 "$root/build/src/main" "$root/build/src/backend/drennet" \
    "$root/build/src/backend/drennet-notice" "$root/build/src/backend/drennet-tray" \
    "$root/build/src/backend/drennet-idle" \
    "$root/build/src/backend/drennet-awake" "$work/"
cd "$work"
exec ./main
