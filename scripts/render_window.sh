#!/usr/bin/env bash
# Renders the task editor's main window, as it opens with five stored tasks,
# to a PNG without any display (Qt's offscreen platform, with the CJK font for
# the Chinese texts). The tasks show each kind of next moment.
# Usage: scripts/render_window.sh [--answered [--scroll-end]] [OUT.png [WIDTHxHEIGHT]]
# The work area is a tall screen's unless given. Without arguments it draws
# docs/main_window.png and the compact layout on three laptop work areas,
# docs/main_window_WIDTHxHEIGHT.png, and docs/main_window_answered*.png.
# --answered draws the window at 2027-01-08 11:50:00 with a runner of the
# folder running, whose status file (tools/answered_tasks.status) tells of a
# postponed, a run and a skipped task; --scroll-end shows the last rows of
# the compact layout's list.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=deps.sh
. "$root/scripts/deps.sh"
ensure_packages "${build_packages[@]}" "${run_packages[@]}"

answered=
options=()
if [ "${1:-}" = --answered ]; then
    answered=1
    shift
    options=(--at "2027-01-08 11:50:00" --runner)
    if [ "${1:-}" = --scroll-end ]; then
        options+=(--scroll-end)
        shift
    fi
fi
if [ $# -eq 0 ] && [ -z "$answered" ]; then
    "$0" "$root/docs/main_window.png"
    for screen in 1366x728 1280x693 1920x1040; do
        "$0" "$root/docs/main_window_$screen.png" "$screen"
    done
    "$0" --answered "$root/docs/main_window_answered.png"
    "$0" --answered "$root/docs/main_window_answered_1366x728.png" 1366x728
    "$0" --answered --scroll-end "$root/docs/main_window_answered_1366x728_end.png" 1366x728
    exit 0
fi
[ $# -ge 1 ] || { echo "usage: $0 [--answered [--scroll-end]] [OUT.png [WIDTHxHEIGHT]]" >&2; exit 2; }
out=$(realpath -m "$1")
build_preset "$root" native
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$(dirname "$out")"
cd "$work"
if [ -n "$answered" ]; then
    cp "$root/tools/answered_tasks.json" config.json
    cp "$root/tools/answered_tasks.status" drennet.status
    # The fixture's moments are local moments of one zone.
    export TZ=Asia/Shanghai
else
    cp "$root/tools/five_tasks.json" config.json
fi
# In a PID namespace of its own (when root may make one) no runner of the
# machine is seen, so the status line always shows a folder without one.
isolate=()
if [ "$(id -u)" -eq 0 ] && unshare -fp --mount-proc true 2>/dev/null; then
    isolate=(unshare -fp --mount-proc)
fi
QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 "${isolate[@]}" "$root/build/tools/render_window" "$out" ${2:+"$2"} \
    "${options[@]}"
echo "$out"
