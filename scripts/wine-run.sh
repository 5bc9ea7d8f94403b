#!/usr/bin/env bash
# wine-run.sh PREFIX PROGRAM.exe [ARGS...]
# Runs one Windows program of the cross build under wine, headless, in the
# build's own wine prefix, which is created on first use. Tests that run at the
# same time share the prefix and its wine server; the lock makes sure only the
# first of them creates it.
set -euo pipefail
export WINEPREFIX=$1
shift
export WINEDEBUG=-all WINEARCH=win64
unset DISPLAY WAYLAND_DISPLAY
# Windows programs see TZ too, and the Windows C library reads it itself but
# knows only the POSIX form ("CST-8"); a zone name such as Asia/Shanghai would
# silently mean UTC there. The POSIX rule that ends the zone's file says the
# same to both sides.
if [ -n "${TZ-}" ] && [ -f "/usr/share/zoneinfo/$TZ" ]; then
    TZ=$(tail -n 1 "/usr/share/zoneinfo/$TZ")
    export TZ
fi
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
mkdir -p "$(dirname "$WINEPREFIX")"
(
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        # Without a display wine cannot offer to install Mono or Gecko; no
        # test needs them.
        WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >/dev/null 2>&1
        # The registry reaches the prefix only when the server ends.
        wineserver --wait
    fi
    if ! grep -qs '"Graphics"="null"' "$WINEPREFIX/user.reg"; then
        # Wine's display-less driver: programs can still make windows, such
        # as the hidden one through which the runner hears that the system
        # time was set. It takes effect once the wine server starts again.
        wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
        wineserver --wait
    fi
    # The recording powrprof.dll in the system folder, put in by every run
    # (a wine update would bring its own back) and renamed into place, so a
    # program that has the earlier copy loaded keeps it whole.
    if [ -n "${MORVANE_POWRPROF_RECORDER-}" ]; then
        installed=$WINEPREFIX/drive_c/windows/system32/powrprof.dll
        if ! cmp -s "$MORVANE_POWRPROF_RECORDER" "$installed"; then
            cp "$MORVANE_POWRPROF_RECORDER" "$installed.next"
            mv "$installed.next" "$installed"
        fi
    fi
) 9>"$WINEPREFIX.lock"
if [ -n "${MORVANE_POWRPROF_RECORDER-}" ]; then
    export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:+$WINEDLLOVERRIDES;}powrprof=n
fi
exec wine "$@"
