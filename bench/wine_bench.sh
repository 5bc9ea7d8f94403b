# shellcheck shell=bash
# Sourced by the benchmarks of the Windows runner under wine, with the
# Windows build's folder as its argument: sets the build's wine prefix, the
# runner and the recording shutdown.exe it needs for the caller, and the
# time zone the tests pin.
build=$1
# shellcheck disable=SC2034 # read by the script that sources this
prefix=$build/wine-prefix
runner=$build/src/backend/drennet.exe
recorder=$build/tests/windows/shutdown-recorder.exe
for program in "$runner" "$recorder"; do
    [ -f "$program" ] || { echo "missing $program: run scripts/test.sh first" >&2; exit 1; }
done

export TZ=Asia/Shanghai WINEDLLOVERRIDES=shutdown.exe=n
