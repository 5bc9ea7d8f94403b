#!/usr/bin/env bash
# Renders the runner's warning window as the Windows build draws it under
# wine (Qt's Windows platform on a virtual display, Debian's CJK font in the
# prefix), 42 seconds before a shutdown, as scripts/render_notice.sh does.
# Needs the Windows build that scripts/test.sh leaves in build-win/.
# Usage: scripts/render_notice_wine.sh [OUT.png]   (default docs/notice_wine.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/wine-desktop.sh"
out=$(realpath -m "${1:-$root/docs/notice_wine.png}")
renderer=$root/build-win/tools/render_notice.exe
[ -f "$renderer" ] || { echo "no $renderer: run scripts/test.sh first" >&2; exit 1; }
qt=$(grep -s '^MORVANE_QT_WINDOWS:' "$root/build-win/CMakeCache.txt" | cut -d= -f2)

export WINEPREFIX=$root/build-win/wine-prefix-desktop
work=$(mktemp -d)
trap 'end_desktop "$work"' EXIT
start_virtual_display 1280x1024
prepare_desktop_prefix
WINEPATH=$(windows_path "$qt/bin")
WINEQT_PLUGIN_PATH=$(windows_path "$qt/plugins")
export WINEPATH WINEQT_PLUGIN_PATH
# The moment is shown in local time, which the Windows C library reads from
# TZ in its POSIX form only.
if [ -f "/usr/share/zoneinfo/${TZ:-Asia/Shanghai}" ]; then
    TZ=$(tail -n 1 "/usr/share/zoneinfo/${TZ:-Asia/Shanghai}")
    export TZ
fi
mkdir -p "$(dirname "$out")"
(cd "$work" && wine "$renderer" "$(windows_path "$work/notice.png")")
cp "$work/notice.png" "$out"
echo "$out"
