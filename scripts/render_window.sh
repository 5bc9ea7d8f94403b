#!/usr/bin/env bash
# Renders the task editor's main window, as it opens with five stored tasks,
# to a PNG without any display (Qt's offscreen platform, with the CJK font for
# the Chinese texts). The tasks show each kind of next moment.
# Usage: scripts/render_window.sh [OUT.png]   (default docs/main_window.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=deps.sh
. "$root/scripts/deps.sh"
ensure_packages "${build_packages[@]}" "${run_packages[@]}"

out=$(realpath -m "${1:-$root/docs/main_window.png}")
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
QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 "${isolate[@]}" "$root/build/tools/render_window" "$out"
echo "$out"
