#!/usr/bin/env bash
# Renders the task editor's main window as the Windows build draws it under
# wine (Qt's Windows platform on a virtual display, Debian's CJK font in the
# prefix), with the same five stored tasks as scripts/render_window.sh.
# Needs the Windows build that scripts/test.sh leaves in build-win/.
# Usage: scripts/render_window_wine.sh [OUT.png]   (default docs/main_window_wine.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../tests/kit.sh
. "$root/tests/kit.sh"
# Five rows make the window 1050 pixels high.
render_with_wine window 1280x1200 "$(realpath -m "${1:-$root/docs/main_window_wine.png}")" \
    "$root/tools/five_tasks.json"
