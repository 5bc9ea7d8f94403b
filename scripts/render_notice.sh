#!/usr/bin/env bash
# Renders the runner's warning window, 42 seconds before a shutdown, to a PNG
# without any display (Qt's offscreen platform, with the CJK font for the
# Chinese texts).
# Usage: scripts/render_notice.sh [OUT.png]   (default docs/notice.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
ensure_packages "${build_packages[@]}" "${run_packages[@]}"

out=$(realpath -m "${1:-$root/docs/notice.png}")
build_native
mkdir -p "$(dirname "$out")"
QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 TZ=Asia/Shanghai "$root/build/tools/render_notice" "$out"
echo "$out"
