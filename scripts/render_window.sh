#!/usr/bin/env bash
# Renders the task editor's main window, as it opens with five stored tasks,
# to a PNG without any display (Qt's offscreen platform, with the CJK font for
# the Chinese texts). The tasks show each kind of next moment.
# Usage: scripts/render_window.sh [OUT.png [WIDTHxHEIGHT]]
# The work area is a tall screen's unless given. Without arguments it draws
# docs/main_window.png and the compact layout on three laptop work areas,
# docs/main_window_WIDTHxHEIGHT.png.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=deps.sh
. "$root/scripts/deps.sh"
ensure_packages "${build_packages[@]}" "${run_packages[@]}"

if [ $# -eq 0 ]; then
    "$0" "$root/docs/main_window.png"
    for screen in 1366x728 1280x693 1920x1040; do
        "$0" "$root/docs/main_window_$screen.png" "$screen"
    done
    exit 0
fi
out=$(realpath -m "$1")
build_preset "$root" native
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$(dirname "$out")"
cd "$work"
cp "$root/tools/five_tasks.json" config.json
# In a PID namespace of its own (when root may make one) no runner of the
# machine is seen, so the status line always shows a folder without one.
isolate=()
if [ "$(id -u)" -eq 0 ] && unshare -fp --mount-proc true 2>/dev/null; then
    isolate=(unshare -fp --mount-proc)
fi
QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 "${isolate[@]}" "$root/build/tools/render_window" "$out" ${2:+"$2"}
echo "$out"
