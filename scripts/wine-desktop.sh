# shellcheck shell=bash
# Sourced by what shows a Windows window under wine: a virtual X display of
# its own and a wine prefix that draws on it, with a CJK font, as a Windows
# machine in China has.

# Starts Xvfb on a free display (of the size given, 1280x1024 by default) and
# exports DISPLAY; end_desktop ends it.
start_virtual_display() {
    local said
    said=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "${1:-1280x1024}x24" -nolisten tcp 3>"$said" 2>/dev/null &
    virtual_display_pid=$!
    # Xvfb writes the display's number once it takes clients; a loaded
    # machine may take a while.
    for _ in $(seq 600); do [ -s "$said" ] && break; sleep 0.1; done
    [ -s "$said" ] || { echo "Xvfb did not start" >&2; rm -f "$said"; return 1; }
    DISPLAY=:$(cat "$said")
    export DISPLAY
    rm -f "$said"
}

# Makes the prefix WINEPREFIX once (the first of several callers at a time)
# and puts Debian's CJK font into it.
prepare_desktop_prefix() {
    export WINEDEBUG=-all WINEARCH=win64
    mkdir -p "$(dirname "$WINEPREFIX")"
    # A wineboot that fails is tried again, and said: once, on a loaded
    # machine, one failed at once, and the test ended without a word.
    local said attempt
    said=$(mktemp)
    for attempt in 1 2 3; do
        if (
            flock 9
            if [ ! -f "$WINEPREFIX/system.reg" ]; then
                WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >"$said" 2>&1 || exit 1
                wineserver --wait
            fi
        ) 9>"$WINEPREFIX.lock"; then
            break
        fi
        echo "wineboot failed (attempt $attempt): $(tail -n 5 "$said")" >&2
        [ "$attempt" -lt 3 ] || { rm -f "$said"; return 1; }
        WINEPREFIX=$WINEPREFIX wineserver -k 2>/dev/null || true
        rm -f "$WINEPREFIX/system.reg"
    done
    rm -f "$said"
    cp /usr/share/fonts/truetype/wqy/wqy-zenhei.ttc "$WINEPREFIX/drive_c/windows/Fonts/"
}

# Sets the DPI of the prefix's screen to $1 (96, wine's own, is 100%; 144
# is 150%), where winecfg sets it; programs started after it draw at it.
set_prefix_dpi() {
    wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$1" /f >/dev/null 2>&1
}

# The start of every wine test: a folder of its own, `work`
# (/tmp/morvane-$1-XXXXXX), holding a prefix made afresh as WINEPREFIX, on a
# virtual display of the size $2 (1280x1024 by default); the folder, the
# prefix's programs and the display all go when the script exits. The
# package's own folder is all that its programs may draw on, so wine is
# pointed at no Qt of the build. The Windows C library knows only the POSIX
# form of a zone ("CST-8"), which the script's own date arithmetic then
# reads the same way. The caller defines fail.
start_wine_desktop() {
    unset WAYLAND_DISPLAY WINEPATH WINEQT_PLUGIN_PATH
    if [ -n "${TZ-}" ] && [ -f "/usr/share/zoneinfo/$TZ" ]; then
        TZ=$(tail -n 1 "/usr/share/zoneinfo/$TZ")
        export TZ
    fi
    work=$(mktemp -d "/tmp/morvane-$1-XXXXXX")
    export WINEPREFIX=$work/wine-prefix
    trap 'end_desktop "$work"' EXIT
    start_virtual_display "${2:-1280x1024}" || fail "no virtual display"
    prepare_desktop_prefix
}

# From now on the prefix's windows open inside wine's own desktop (one X
# window of the size $1, 1280x1024 by default, as explorer /desktop makes),
# where wine, not the X server, decides which window has the foreground, as
# Windows does. The prefix's programs are ended so that the next start reads
# the setting.
use_wine_virtual_desktop() {
    wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f >/dev/null 2>&1
    wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ \
        /d "${1:-1280x1024}" /f >/dev/null 2>&1
    wineserver -k 2>/dev/null || true
    wineserver --wait 2>/dev/null || true
}

# Whether wine's desktop window is up on the display.
wine_desktop_shown() {
    xdotool search --onlyvisible --name ' - Wine desktop$' >/dev/null 2>&1
}

# The Windows form of a Linux path, through the drive that wine maps to /.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

# Ends the prefix's programs and the virtual display, and removes the folder
# $1; set as the EXIT trap by the callers.
end_desktop() {
    wineserver -k 2>/dev/null || true
    if [ -n "${virtual_display_pid:-}" ]; then kill "$virtual_display_pid" 2>/dev/null || true; fi
    rm -rf "$1"
}

# Puts the recording shutdown.exe $1 in place of the prefix's own (installed
# by every run: a wine update would bring wine's stub back), has it record
# into the file $2, and checks that it answers before anything is started;
# the caller defines fail.
use_shutdown_recorder() {
    cp "$1" "$WINEPREFIX/drive_c/windows/system32/shutdown.exe"
    export WINEDLLOVERRIDES=shutdown.exe=n
    MORVANE_SHUTDOWN_RECORD=$(windows_path "$2")
    export MORVANE_SHUTDOWN_RECORD
    # Asked up to five times: on a loaded machine a single wine start has
    # come to nothing. Nothing starts until the recorder has answered.
    local attempt said=
    for attempt in 1 2 3 4 5; do
        said=$(wine 'C:\windows\system32\shutdown.exe' recorder-probe 2>&1) || true
        [ "$(cat "$2" 2>/dev/null)" = recorder-probe ] && break
        [ "$attempt" = 5 ] &&
            fail "the prefix's shutdown.exe is not the recorder; nothing was started (wine said: $said)"
        sleep 1
    done
    rm -f "$2"
}

# The same natively: a recording `shutdown` and `systemctl` in the folder $1,
# put first on PATH, each call adding its arguments as one line to the file
# $2, checked before anything is started; the caller defines fail.
use_native_recorders() {
    mkdir -p "$1"
    printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\n' "$2" >"$1/shutdown"
    chmod 755 "$1/shutdown"
    cp "$1/shutdown" "$1/systemctl"
    export PATH=$1:$PATH
    [ "$(command -v shutdown)" = "$1/shutdown" ] || fail "the recorder is not first on PATH"
    shutdown recorder-probe
    [ "$(cat "$2" 2>/dev/null)" = recorder-probe ] || fail "the recorder does not answer"
    rm -f "$2"
}

# Unpacks the package zip $1 into a folder named 任务 in $2, as a user's
# folder may be named, and prints the package's own folder there.
unpack_package() {
    mkdir -p "$2/任务"
    (cd "$2/任务" && cmake -E tar xf "$1")
    find "$2/任务" -mindepth 1 -maxdepth 1 -type d | head -n 1
}
