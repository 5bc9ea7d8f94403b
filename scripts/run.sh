#!/usr/bin/env bash
# Builds both programs and starts the task editor in a working folder that
# holds both of them (default ~/Morvane, or the folder given). The task file
# config.json and the action log logs live in that folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/deps.sh"
ensure_packages "${build_packages[@]}" "${run_packages[@]}"

build_native
if [ ! -x "$root/build/src/main" ]; then
    echo "The task editor is not built yet in this version." >&2
    exit 1
fi
work=${1:-$HOME/Morvane}
mkdir -p "$work"
install -m 755 "$root/build/src/main" "$root/build/src/backend/drennet" "$work/"
cd "$work"
exec ./main
