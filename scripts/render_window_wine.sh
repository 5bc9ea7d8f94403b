#!/usr/bin/env bash
# Renders the task editor's main window as the Windows build draws it under
# wine (Qt's Windows platform on a virtual display, Debian's CJK font in the
# prefix), with the same five stored tasks as scripts/render_window.sh.
# Needs the Windows build that scripts/test.sh leaves in build-win/.
# Usage: scripts/render_window_wine.sh [OUT.png]   (default docs/main_window_wine.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=wine-desktop.sh
. "$root/scripts/wine-desktop.sh"
out=$(realpath -m "${1:-$root/docs/main_window_wine.png}")
renderer=$root/build-win/tools/render_window.exe
[ -f "$renderer" ] || { echo "no $renderer: run scripts/test.sh first" >&2; exit 1; }
qt=$(grep -s '^MORVANE_QT_WINDOWS:' "$root/build-win/CMakeCache.txt" | cut -d= -f2)

export WINEPREFIX=$root/build-win/wine-prefix-desktop
work=$(mktemp -d)
trap 'end_desktop "$work"' EXIT
# Five rows make the window 1050 pixels high.
start_virtual_display 1280x1200
prepare_desktop_prefix
WINEPATH=$(windows_path "$qt/bin")
WINEQT_PLUGIN_PATH=$(windows_path "$qt/plugins")
export WINEPATH WINEQT_PLUGIN_PATH
if [ -f "/usr/share/zoneinfo/${TZ:-Asia/Shanghai}" ]; then
    TZ=$(tail -n 1 "/usr/share/zoneinfo/${TZ:-Asia/Shanghai}")
    export TZ
fi
cp "$root/tools/five_tasks.json" "$work/config.json"
mkdir -p "$(dirname "$out")"
(cd "$work" && wine "$renderer" "$(windows_path "$work/window.png")")
cp "$work/window.png" "$out"
echo "$out"
