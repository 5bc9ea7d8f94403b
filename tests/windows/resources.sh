#!/usr/bin/env bash
# resources.sh PROGRAM.exe DESCRIPTION [PROGRAM.exe DESCRIPTION ...]
# Each Windows program carries an icon, a version that names it, and the
# manifest it is meant to have, as Explorer and Task Manager read them.
set -euo pipefail
# shellcheck source=../kit.sh
. "$(dirname "$0")/../kit.sh"
utf16() { iconv -f UTF-16LE -t UTF-8 -c | tr -d '\0'; }
while [ $# -ge 2 ]; do
    program=$1 description=$2
    shift 2
    listed=$(wrestool -l "$program")
    for kind in 'type=group_icon' 'type=version' '--type=24 '; do
        grep -qe "$kind" <<<"$listed" || fail "$program has no $kind resource: $listed"
    done
    version=$(wrestool -x --raw -t 16 "$program" | utf16)
    for text in "FileDescription$description" ProductNameMorvane CompanyNameMorvane \
        "OriginalFilename$(basename "$program")" LegalCopyright; do
        grep -qF "$text" <<<"${version//$'\0'/}" || fail "$program's version lacks $text"
    done
    manifest=$(wrestool -x --raw -t 24 "$program")
    for text in 'level="asInvoker"' '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}' \
        'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"'; do
        grep -qF "$text" <<<"$manifest" || fail "$program's manifest lacks $text"
    done
    # Qt 5 declares per-monitor awareness itself; one in the manifest would win.
    ! grep -qiE 'dpiAware' <<<"$manifest" || fail "$program's manifest states DPI awareness"
done
echo "PASS: icon, version and manifest in every program"
