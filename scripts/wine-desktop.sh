# shellcheck shell=bash
# Sourced by what runs Windows programs under wine (tests/kit.sh, which
# the tests and the pictures source, and scripts/wine-run.sh): a wine prefix
# made once, the time zone in the form the Windows C library reads, and, for
# what shows a window, a virtual X display of its own and a prefix that draws
# on it, with a CJK font, as a Windows machine in China has. The functions
# that wait or fail use tests/kit.sh's wait_for and fail.

# Windows programs see TZ too, and the Windows C library reads it itself but
# knows only the POSIX form ("CST-8"); a zone name such as Asia/Shanghai would
# silently mean UTC there. The POSIX rule that ends the zone's file says the
# same to both sides. TZ becomes that rule for TZ's zone, or $1's when TZ is
# unset.
use_posix_time_zone() {
    local zone=${TZ:-${1-}}
    if [ -n "$zone" ] && [ -f "/usr/share/zoneinfo/$zone" ]; then
        TZ=$(tail -n 1 "/usr/share/zoneinfo/$zone")
        export TZ
    fi
}

# Makes the prefix WINEPREFIX once: the first of several callers at a time
# makes it, the others wait on its lock. A wineboot that fails is tried
# again, and said: once, on a loaded machine, one failed at once, and the
# test ended without a word.
boot_prefix() {
    export WINEDEBUG=-all WINEARCH=win64
    mkdir -p "$(dirname "$WINEPREFIX")"
    local said attempt
    said=$(mktemp)
    for attempt in 1 2 3; do
        if (
            flock 9
            if [ ! -f "$WINEPREFIX/system.reg" ]; then
                # Without a display wine cannot offer to install Mono or
                # Gecko; nothing here needs them.
                WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >"$said" 2>&1 || exit 1
                # The registry reaches the prefix only when the server ends.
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
}

# Starts Xvfb on a free display (of the size given, 1280x1024 by default) and
# exports DISPLAY; end_desktop ends it.
start_virtual_display() {
    local said
    said=$(mktemp)
    Xvfb -displayfd 3 -screen 0 "${1:-1280x1024}x24" -nolisten tcp 3>"$said" 2>/dev/null &
    virtual_display_pid=$!
    # Xvfb writes the display's number once it takes clients; a loaded
    # machine may take a while.
    wait_for 60 test -s "$said" || { echo "Xvfb did not start" >&2; rm -f "$said"; return 1; }
    DISPLAY=:$(cat "$said")
    export DISPLAY
    rm -f "$said"
}

# Makes the prefix WINEPREFIX once and puts Debian's CJK font into it.
prepare_desktop_prefix() {
    boot_prefix || return 1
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
# pointed at no Qt of the build. TZ takes the POSIX form, which the
# script's own date arithmetic then reads the same way.
start_wine_desktop() {
    unset WAYLAND_DISPLAY WINEPATH WINEQT_PLUGIN_PATH
    use_posix_time_zone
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
# into the file $2, and checks that it answers before anything is started.
use_shutdown_recorder() {
    cp "$1" "$WINEPREFIX/drive_c/windows/system32/shutdown.exe"
    export WINEDLLOVERRIDES=shutdown.exe=n
    MORVANE_SHUTDOWN_RECORD=$(windows_path "$2")
    export MORVANE_SHUTDOWN_RECORD
    # Asked again until it answers: on a loaded machine a single wine start
    # has come to nothing. Nothing starts until the recorder has answered.
    wait_for 60 shutdown_recorder_answers "$2" ||
        fail "the prefix's shutdown.exe is not the recorder; nothing was started (wine said: $wine_said)"
    rm -f "$2"
}
# Whether the prefix's shutdown.exe, asked, writes its probe into $1; what
# wine said is kept in wine_said.
shutdown_recorder_answers() {
    wine_said=$(wine 'C:\windows\system32\shutdown.exe' recorder-probe 2>&1) || true
    [ "$(cat "$1" 2>/dev/null)" = recorder-probe ]
}

# Puts the recording powrprof.dll $1 into the prefix's system folder, for
# sleep and hibernation (put in by every run, as a wine update would bring
# its own back), renamed into place so that a program that has the earlier
# copy loaded keeps it whole. The caller then prefers it to wine's own
# (WINEDLLOVERRIDES powrprof=n).
install_powrprof_recorder() {
    local installed=$WINEPREFIX/drive_c/windows/system32/powrprof.dll
    if ! cmp -s "$1" "$installed"; then
        cp "$1" "$installed.next"
        mv "$installed.next" "$installed"
    fi
}

# The Linux IDs of this prefix's processes (wine's processes carry its
# WINEPREFIX) whose command line holds $1 (a grep -i pattern).
prefix_pids() {
    local process
    for process in /proc/[0-9]*; do
        grep -qzx "WINEPREFIX=$WINEPREFIX" "$process/environ" 2>/dev/null &&
            tr '\0' ' ' <"$process/cmdline" 2>/dev/null | grep -qi -- "$1" &&
            echo "${process#/proc/}"
    done
    return 0
}

# Unpacks the package zip $1 into a folder named 任务 in $2, as a user's
# folder may be named, and prints the package's own folder there.
unpack_package() {
    mkdir -p "$2/任务"
    (cd "$2/任务" && cmake -E tar xf "$1")
    find "$2/任务" -mindepth 1 -maxdepth 1 -type d | head -n 1
}

# Draws a picture with build-win/tools/render_$1.exe (Qt's Windows platform
# on a virtual display of the size $2, Debian's CJK font in the prefix, the
# build's Qt) into the PNG $3, in a folder of its own, with $4 as its task
# file if given; the local time is Asia/Shanghai's unless TZ says another.
render_with_wine() {
    local root renderer qt
    root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
    renderer=$root/build-win/tools/render_$1.exe
    [ -f "$renderer" ] || { echo "no $renderer: run scripts/test.sh first" >&2; exit 1; }
    qt=$(grep -s '^MORVANE_QT_WINDOWS:' "$root/build-win/CMakeCache.txt" | cut -d= -f2)
    export WINEPREFIX=$root/build-win/wine-prefix-desktop
    work=$(mktemp -d)
    trap 'end_desktop "$work"' EXIT
    start_virtual_display "$2"
    prepare_desktop_prefix
    WINEPATH=$(windows_path "$qt/bin")
    WINEQT_PLUGIN_PATH=$(windows_path "$qt/plugins")
    export WINEPATH WINEQT_PLUGIN_PATH
    use_posix_time_zone Asia/Shanghai
    if [ -n "${4-}" ]; then cp "$4" "$work/config.json"; fi
    mkdir -p "$(dirname "$3")"
    (cd "$work" && wine "$renderer" "$(windows_path "$work/$1.png")")
    cp "$work/$1.png" "$3"
    echo "$3"
}
