#!/usr/bin/env bash
# Checks every shell script of the clone with Debian's shellcheck, following
# what each sources (.shellcheckrc). Prints each finding and fails on any.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
scripts=(.ci/run scripts/*.sh bench/*.sh)
mapfile -t -O "${#scripts[@]}" scripts < <(find tests -name '*.sh' | sort)
if ! shellcheck -x -f gcc "${scripts[@]}"; then
    echo "shellcheck: findings in the shell scripts above" >&2
    exit 1
fi
echo "shellcheck: ${#scripts[@]} shell scripts, no findings"
