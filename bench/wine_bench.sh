# Sourced by the benchmarks of the Windows runner under wine, after they set
# $build: the build's wine prefix, the runner and the recording shutdown.exe
# it needs, and the time zone the tests pin.
prefix=$build/wine-prefix
runner=$build/src/backend/drennet.exe
recorder=$build/tests/windows/shutdown-recorder.exe
for program in "$runner" "$recorder"; do
    [ -f "$program" ] || { echo "missing $program: run scripts/test.sh first" >&2; exit 1; }
done

export TZ=Asia/Shanghai WINEDLLOVERRIDES=shutdown.exe=n
