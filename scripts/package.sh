#!/usr/bin/env bash
# Makes the Windows packages and runs no test: the zip, which a user unpacks
# into a folder of their own, and the installer, which installs for the user
# who runs it. Both land in build-win/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=deps.sh
. "$root/scripts/deps.sh"
ensure_packages "${build_packages[@]}" "${package_packages[@]}"

MORVANE_QT_WINDOWS=$("$root/scripts/qt-windows.sh")
export MORVANE_QT_WINDOWS
build_preset "$root" windows --target windows_package windows_installer
for package in Morvane-windows-x64.zip Morvane-setup-x64.exe; do
    echo "$root/build-win/$package ($(du -k "$root/build-win/$package" | cut -f1) KiB)"
done
