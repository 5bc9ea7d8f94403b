#!/usr/bin/env bash
# Renders the runner's warning window, 42 seconds before a shutdown, to a PNG
# without any display (Qt's offscreen platform, with the CJK font for the
# Chinese texts); with --together, the warning that a restart due 2 s later
# has joined.
# Usage: scripts/render_notice.sh [--together] [OUT.png]
#   (default docs/notice.png, or docs/notice_together.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
ensure_packages "${build_packages[@]}" "${run_packages[@]}"

together=()
default=notice.png
if [ "${1-}" = --together ]; then
    together=(--together)
    default=notice_together.png
    shift
fi
out=$(realpath -m "${1:-$root/docs/$default}")
build_preset "$root" native
mkdir -p "$(dirname "$out")"
QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 TZ=Asia/Shanghai "$root/build/tools/render_notice" \
    "${together[@]}" "$out"
echo "$out"
