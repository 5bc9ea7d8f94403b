#!/usr/bin/env bash
# Takes a picture of the runner's icon and its tooltip in the notification
# area of wine's desktop, from the Windows package (build-win/, which
# scripts/test.sh or scripts/package.sh leaves), with a task two hours
# ahead, in a fresh prefix of its own on a virtual display. Nothing comes
# due while it runs, and the runner ends with the prefix.
# Usage: scripts/render_tray_wine.sh [OUT.png]   (default docs/tray_wine.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../tests/kit.sh
. "$root/tests/kit.sh"
out=$(realpath -m "${1:-$root/docs/tray_wine.png}")
zip=$root/build-win/Morvane-windows-x64.zip
[ -f "$zip" ] || { echo "no $zip: run scripts/package.sh first" >&2; exit 1; }
export TZ=${TZ:-Asia/Shanghai}
start_wine_desktop tray-picture 1024x768
# wine's desktop draws the tooltip in its own font, which has no Chinese.
wine reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Tahoma /t REG_SZ /d 'WenQuanYi Zen Hei' /f \
    >/dev/null 2>&1
mkdir "$work/app"
python3 -c "import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])" "$zip" "$work/app"
cd "$work/app"/*/
due=$(($(date +%s) + 7200))
task_file "$(date_task "$(local_moment "$due")")" >config.json
wine explorer /desktop=morvane,1024x768 drennet.exe >/dev/null 2>&1 &
shown() { xdotool search --name '^QTrayIconMessageWindow$' >/dev/null 2>&1; }
wait_for 60 shown || fail "the icon program shows nothing"
# The icon sits at the right end of the task bar along the bottom; the
# pointer rests on it until the tooltip is drawn.
sleep 3
xdotool mousemove 1012 757 sleep 0.5 mousemove 1013 757
sleep 3
mkdir -p "$(dirname "$out")"
xwd -root -silent | xwdtopnm 2>/dev/null | pnmcut -left 544 -top 688 -width 480 -height 80 | pnmtopng >"$out"
echo "$out"
