#!/usr/bin/env bash
# wine-run.sh PREFIX PROGRAM.exe [ARGS...]
# Runs one Windows program of the cross build under wine, headless, in the
# build's own wine prefix, which is created on first use. Tests that run at the
# same time share the prefix and its wine server; the lock makes sure only the
# first of them creates it.
set -euo pipefail
# shellcheck source=wine-desktop.sh
. "$(dirname "$0")/wine-desktop.sh"
export WINEPREFIX=$1
shift
export WINEDEBUG=-all WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
use_posix_time_zone
# A test that steps the wall clock gets a prefix, and so a wine server, of its
# own, in which every program reads the clock through libfaketime with the
# offset the file MORVANE_CLOCK_OFFSET_FILE holds; each run starts unstepped.
# The machine's own clock is never set.
if [ -n "${MORVANE_CLOCK_OFFSET_FILE-}" ]; then
    WINEPREFIX=$WINEPREFIX-stepped-clock
    # Replaced whole, as a wine server still running may read it any time.
    echo +0 >"$MORVANE_CLOCK_OFFSET_FILE.next"
    mv "$MORVANE_CLOCK_OFFSET_FILE.next" "$MORVANE_CLOCK_OFFSET_FILE"
    export LD_PRELOAD=/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1
    export FAKETIME_TIMESTAMP_FILE=$MORVANE_CLOCK_OFFSET_FILE FAKETIME_NO_CACHE=1
    export DONT_FAKE_MONOTONIC=1
fi
# Wine keeps the host's QT_* variables from Windows programs and hands them
# WINEQT_* as QT_* instead. Qt Test on Windows writes to the debugger unless
# told to use standard error.
for variable in $(compgen -e); do
    case $variable in QT_*) export "WINE$variable=${!variable}" ;; esac
done
export WINEQT_FORCE_STDERR_LOGGING=1
# Programs with Qt find its DLLs and plug-ins in the Qt build (the zip holds
# them beside the programs instead).
if [ -n "${MORVANE_QT_WINDOWS-}" ]; then
    export WINEPATH="Z:${MORVANE_QT_WINDOWS//\//\\}\\bin"
    export WINEQT_PLUGIN_PATH="Z:${MORVANE_QT_WINDOWS//\//\\}\\plugins"
fi
boot_prefix
(
    flock 9
    if ! grep -qs '"Graphics"="null"' "$WINEPREFIX/user.reg"; then
        # Wine's display-less driver: programs can still make windows, such
        # as the hidden one through which the runner hears that the system
        # time was set. It takes effect once the wine server starts again.
        wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
        wineserver --wait
    fi
    if [ -n "${MORVANE_POWRPROF_RECORDER-}" ]; then
        install_powrprof_recorder "$MORVANE_POWRPROF_RECORDER"
    fi
) 9>"$WINEPREFIX.lock"
if [ -n "${MORVANE_POWRPROF_RECORDER-}" ]; then
    export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}powrprof=n
fi
exec wine "$@"
