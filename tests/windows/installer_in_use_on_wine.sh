#!/usr/bin/env bash
# installer_in_use_on_wine.sh SETUP ZIP RECORDER
# The installer and uninstaller where the install folder is in use, in a
# fresh wine prefix on a virtual display, each run silent: with the editor
# open from the folder nothing changes, the exit code says so and the
# folder's runner keeps running; once it is closed the upgrade goes through
# and the runner runs again; a DLL held by another program stops it with
# nothing changed and the runner started again. A portable copy's runner is never ended by
# them, and a link planted in translations\ is refused, never followed.
set -euo pipefail
setup=$(realpath "$1")
zip=$(realpath "$2")
recorder=$(realpath "$3")
# shellcheck source=../kit.sh
. "$(dirname "$0")/../kit.sh"
# shellcheck source=editor_keys.sh
. "$(dirname "$0")/editor_keys.sh"

start_wine_desktop installer-in-use-on-wine
# Before any runner starts.
use_shutdown_recorder "$recorder" "$work/shutdown-calls"
# shellcheck source=installer_common.sh
. "$(dirname "$0")/installer_common.sh"

# What the folder holds, byte for byte, and what the registry says of it.
folder_state() {
    (
        cd "$folder" || exit 1
        find . -printf '%p %y %l\n' | sort
        find . -type f -print0 | sort -z | xargs -0 md5sum
    )
    # An absent value is a state too.
    reg_value "$uninstall_key" DisplayVersion || echo "no DisplayVersion"
    reg_value "$run_key" Morvane || echo "no Run value"
}
# Running, not a process that ended and waits to be reaped.
alive() { [ -d "/proc/$1" ] && ! grep -q '^[0-9]* ([^)]*) Z' "/proc/$1/stat" 2>/dev/null; }
# The programs run from the install folder, started by their full path so
# that their command lines tell them from the portable copy's.
folder_pids() { prefix_pids "Programs.Morvane.$1"; }
a_folder_runner() { [ -n "$(folder_pids 'drennet\.exe')" ]; }
no_folder_runner() { [ -z "$(folder_pids 'drennet\.exe')" ]; }
no_editor() { [ -z "$(folder_pids 'main\.exe')" ]; }
start_in() { (cd "$1" && wine "$(windows_path "$1")\\$2" >/dev/null 2>&1 &); }
# A task far ahead keeps a runner running and fires nothing.
far_task() {
    task_file "$(date_task '2099-01-01 00:00:00')" >"$1/config.json"
}

wine "$setup" /S || fail "the first install failed"
[ -f "$folder/main.exe" ] || fail "nothing installed in $folder"
far_task "$folder"
(cd "$folder" && wine "$folder_windows\\drennet.exe" >/dev/null 2>&1 &)
wait_for 60 a_folder_runner || fail "the folder's runner did not start"
runner=$(folder_pids 'drennet\.exe')
(cd "$folder" && wine "$folder_windows\\main.exe" >"$work/editor.out" 2>&1 &)
wait_for 120 window_shown Morvane || fail "the editor did not open: $(cat "$work/editor.out")"
editor=$(folder_pids 'main\.exe')
[ -n "$editor" ] || fail "no main.exe runs from $folder"
# A file the upgrade would put back, changed: whether it did is plain.
printf 'changed\r\n' >>"$folder/README.txt"
before=$(folder_state)

# 1. An upgrade with the editor open: refused with a non-zero exit code,
# nothing changed, the old runner still the one running.
code=0
wine "$setup" /S || code=$?
[ "$code" -ne 0 ] || fail "the upgrade with the editor open exited 0"
[ "$(folder_state)" = "$before" ] || fail "the refused upgrade changed the folder: $(diff <(echo "$before") <(folder_state))"
alive "$runner" || fail "the refused upgrade ended the runner"
[ "$(folder_pids 'drennet\.exe')" = "$runner" ] || fail "runners after the refused upgrade: $(folder_pids 'drennet\.exe')"

# 2. The uninstaller with the editor open, run in place to see its exit
# code: nothing removed.
code=0
wine "$folder/uninstall.exe" /S "_?=$folder_windows" || code=$?
[ "$code" -ne 0 ] || fail "the uninstall with the editor open exited 0"
[ "$(folder_state)" = "$before" ] || fail "the refused uninstall changed the folder: $(diff <(echo "$before") <(folder_state))"
alive "$runner" || fail "the refused uninstall ended the runner"

# 3. The editor closed, the upgrade goes through: README.txt put back, the
# runner ended and started again from the folder.
kill "$editor"
wait_for 60 window_gone Morvane || fail "the editor did not close"
wait_for 60 no_editor || fail "main.exe still runs"
wine "$setup" /S || fail "the upgrade with the editor closed exited $?"
grep -q changed "$folder/README.txt" && fail "the upgrade left the changed README.txt"
new_runner() { [ -n "$(folder_pids 'drennet\.exe')" ] && ! alive "$runner"; }
wait_for 60 new_runner || fail "after the upgrade: runner $(folder_pids 'drennet\.exe') (was $runner)"

# 4. A program of another name holding the folder's Qt DLLs (the editor
# copied as other.exe): the runner is ended, a DLL found in use, and the
# upgrade gives up with nothing changed and the runner started again.
cp "$folder/main.exe" "$folder/other.exe"
(cd "$folder" && wine "$folder_windows\other.exe" >"$work/other.out" 2>&1 &)
wait_for 120 window_shown Morvane || fail "other.exe did not open: $(cat "$work/other.out")"
runner=$(folder_pids 'drennet\.exe')
before=$(folder_state)
code=0
wine "$setup" /S || code=$?
[ "$code" -ne 0 ] || fail "the upgrade with Qt5Core.dll in use exited 0"
[ "$(folder_state)" = "$before" ] || fail "the upgrade that gave up changed the folder: $(diff <(echo "$before") <(folder_state))"
wait_for 60 a_folder_runner || fail "the upgrade that gave up did not start the runner again"
alive "$runner" && fail "the runner was never ended, so the DLL was never tried"
for pid in $(folder_pids 'other\.exe'); do kill "$pid"; done
wait_for 60 window_gone Morvane || fail "other.exe did not close"
rm "$folder/other.exe"

# 5. A portable copy's runner, started last, ends the folder's (a runner
# ends the earlier ones of its name). The upgrade and the uninstall leave
# it running, and start no runner of the folder's, none having run.
portable=$(unpack_package "$zip" "$work")
far_task "$portable"
start_in "$portable" drennet.exe
portable_runner() { prefix_pids "$(basename "$portable").drennet\.exe"; }
portable_runs() { [ -n "$(portable_runner)" ]; }
wait_for 60 portable_runs || fail "the portable runner did not start"
wait_for 60 no_folder_runner || fail "the portable runner left the folder's running"
other=$(portable_runner)
wine "$setup" /S || fail "the upgrade beside a portable runner exited $?"
alive "$other" || fail "the upgrade ended the portable copy's runner"
[ -z "$(folder_pids 'drennet\.exe')" ] || fail "the upgrade started a runner that was not running"
wine "$folder/uninstall.exe" /S "_?=$folder_windows" || fail "the uninstall exited $?"
alive "$other" || fail "the uninstall ended the portable copy's runner"
[ ! -e "$folder/main.exe" ] || fail "the uninstall left main.exe"
# Run in place, the uninstaller cannot delete itself.
leftover=$(cd "$folder" && find . -mindepth 1 ! -name config.json ! -name logs ! -name uninstall.exe | sort)
[ -z "$leftover" ] || fail "the uninstaller left: $leftover"

# 6. translations\ planted as a link to a folder elsewhere: the installer
# refuses it and writes nothing, there or anywhere in the folder.
mkdir "$work/elsewhere"
echo keep >"$work/elsewhere/qt_zh_CN.qm"
rm -f "$folder/uninstall.exe"
ln -s "$work/elsewhere" "$folder/translations"
before=$(folder_state)
code=0
wine "$setup" /S || code=$?
[ "$code" -ne 0 ] || fail "the install over a linked translations\\ exited 0"
if [ "$(ls "$work/elsewhere")" != qt_zh_CN.qm ] || [ "$(cat "$work/elsewhere/qt_zh_CN.qm")" != keep ]; then
    fail "the installer wrote through the link: $(ls -l "$work/elsewhere")"
fi
[ "$(folder_state)" = "$before" ] || fail "the refused install changed the folder: $(diff <(echo "$before") <(folder_state))"

# 7. The same link planted in an installed folder: the uninstaller refuses
# it and deletes nothing through it.
rm "$folder/translations"
wine "$setup" /S || fail "the install without the link exited $?"
mv "$folder/translations" "$work/translations-installed"
ln -s "$work/elsewhere" "$folder/translations"
cp "$work/translations-installed/"* "$work/elsewhere/"
kept=$(ls "$work/elsewhere")
code=0
wine "$folder/uninstall.exe" /S "_?=$folder_windows" || code=$?
[ "$code" -ne 0 ] || fail "the uninstall over a linked translations\\ exited 0"
[ "$(ls "$work/elsewhere")" = "$kept" ] || fail "the uninstaller deleted through the link: $(ls "$work/elsewhere")"
[ -f "$folder/main.exe" ] || fail "the refused uninstall removed main.exe"
alive "$other" || fail "the portable copy's runner ended"
echo "PASS: the editor open stops upgrade and uninstall with nothing changed and the runner running; closed, the upgrade restarts the runner; a portable runner survives; linked translations\\ refused"
