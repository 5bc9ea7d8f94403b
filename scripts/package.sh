#!/usr/bin/env bash
# Makes the Windows packages and runs no test: the zip, which a user unpacks
# into a folder of their own, and the installer, which installs for the user
# who runs it. Both land in build-win/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/deps.sh
. "$root/scripts/deps.sh"
ensure_packages "${build_packages[@]}" "${test_packages[@]}"

qt_windows=$("$root/scripts/qt-windows.sh")
cmake -S "$root" -B "$root/build-win" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-posix.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DMORVANE_TESTS=ON -DMORVANE_QT_WINDOWS="$qt_windows" >/dev/null
cmake --build "$root/build-win" --target windows_package windows_installer
for package in Morvane-windows-x64.zip Morvane-setup-x64.exe; do
    echo "$root/build-win/$package ($(du -k "$root/build-win/$package" | cut -f1) KiB)"
done
