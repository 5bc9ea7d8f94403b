#!/usr/bin/env bash
# Renders the runner's warning window as the Windows build draws it under
# wine (Qt's Windows platform on a virtual display, Debian's CJK font in the
# prefix), 42 seconds before a shutdown, as scripts/render_notice.sh does.
# Needs the Windows build that scripts/test.sh leaves in build-win/.
# Usage: scripts/render_notice_wine.sh [OUT.png]   (default docs/notice_wine.png)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=../tests/kit.sh
. "$root/tests/kit.sh"
render_with_wine notice 1280x1024 "$(realpath -m "${1:-$root/docs/notice_wine.png}")"
