#!/usr/bin/env bash
# Pictures of every page of the installer and the uninstaller at 1366x768,
# as a Chinese user clicks through them under wine: the install, an upgrade
# over it with the editor open, and the uninstall. The page test
# (tests/windows/installer_pages_on_wine.sh) takes them while it checks each
# page's texts. Needs the Windows build that scripts/test.sh or
# scripts/package.sh leaves in build-win/.
# Usage: scripts/render_installer.sh [FOLDER]   (default docs/installer)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=deps.sh
. "$root/scripts/deps.sh"
ensure_packages "${picture_packages[@]}"
out=$(realpath -m "${1:-$root/docs/installer}")
build=$root/build-win
for file in Morvane-setup-x64.exe tests/windows/shutdown-recorder.exe tests/windows/window-texts.exe; do
    [ -f "$build/$file" ] || { echo "no $build/$file: run scripts/test.sh first" >&2; exit 1; }
done
mkdir -p "$out"
TZ=${TZ:-Asia/Shanghai} bash "$root/tests/windows/installer_pages_on_wine.sh" "$build/Morvane-setup-x64.exe" \
    "$build/tests/windows/shutdown-recorder.exe" "$build/tests/windows/window-texts.exe" "$out"
ls "$out"/*.png
