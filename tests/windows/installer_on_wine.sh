#!/usr/bin/env bash
# installer_on_wine.sh SETUP RECORDER
# The installer as a user meets it, in a wine prefix made afresh on a virtual
# display: a silent install for this user, the editor started in the install
# folder (where the Start-menu shortcut starts it) saving a task that fires,
# an upgrade over it that keeps the user's files and starts the runner again,
# and a silent uninstall that takes everything but the user's files away.
# The prefix's shutdown.exe is our recorder, checked before anything starts.
set -euo pipefail
setup=$(realpath "$1")
recorder=$(realpath "$2")
# shellcheck source=../kit.sh
. "$(dirname "$0")/../kit.sh"
# shellcheck source=editor_keys.sh
. "$(dirname "$0")/editor_keys.sh"

start_wine_desktop installer-on-wine
record=$work/shutdown-calls
use_shutdown_recorder "$recorder" "$record"
# shellcheck source=installer_common.sh
. "$(dirname "$0")/installer_common.sh"

# 1. A silent install for this user.
wine "$setup" /S
for file in main.exe drennet.exe uninstall.exe Qt5Core.dll Qt5Widgets.dll platforms/qwindows.dll README.txt; do
    [ -f "$folder/$file" ] || fail "the install folder lacks $file"
done
[ -f "$shortcut" ] || fail "no Start-menu shortcut at $shortcut"
# The shortcut starts main.exe with the install folder as its working folder.
# (Each string of the link is led by its length, which strings shows as a
# character: a string that holds the folder and not the program is it.)
strings -el "$shortcut" | grep -iF "$folder_windows" | grep -qivF main.exe ||
    fail "the shortcut names no working folder $folder_windows: $(strings -el "$shortcut" | tr '\n' ' ')"
# Notepad of any age reads the text as UTF-8 with its line ends.
[ "$(head -c 3 "$folder/README.txt" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
    fail "README.txt does not start with a UTF-8 byte-order mark"
[ "$(grep -c $'\r$' "$folder/README.txt")" -eq "$(wc -l <"$folder/README.txt")" ] ||
    fail "README.txt has a line without CRLF"
# The installed copy speaks of the installed program, not of a zip, and
# names every action and trigger the editor has.
! grep -qiE '解压|压缩包|unpack|zip' "$folder/README.txt" ||
    fail "the installed README.txt speaks of the zip: $(grep -iE '解压|压缩包|unpack|zip' "$folder/README.txt")"
grep -q 'Start menu' "$folder/README.txt" || fail "the installed README.txt does not say where Morvane starts"
for name in 关机 重启 睡眠 休眠 倒计时 定时 自定义 程序结束后 'CPU 空闲' 网络空闲 无人使用 uninstall.exe; do
    grep -qF "$name" "$folder/README.txt" || fail "the installed README.txt does not name $name"
done
[ "$(reg_value "$uninstall_key" DisplayName)" = Morvane ] || fail "no Apps & features entry"
for name in DisplayVersion Publisher DisplayIcon UninstallString QuietUninstallString \
    EstimatedSize NoModify NoRepair; do
    [ -n "$(reg_value "$uninstall_key" "$name")" ] || fail "the entry has no $name"
done
[ "$(reg_value "$uninstall_key" QuietUninstallString)" = "\"$folder_windows\\uninstall.exe\" /S" ] ||
    fail "QuietUninstallString: $(reg_value "$uninstall_key" QuietUninstallString)"
[ "$(reg_value "$uninstall_key" NoModify)" = 0x1 ] || fail "NoModify is not 1"
estimated=$(reg_value "$uninstall_key" EstimatedSize)
[ $((estimated)) -gt 1000 ] || fail "EstimatedSize $estimated KiB"

# 2. The editor, started in the install folder as the shortcut starts it,
# saves a task that fires through the recorder, and registers the folder's
# runner to start at logon.
(cd "$folder" && save_countdown_with_keys 6 "$work/editor.out" >/dev/null)
wait_for 180 test -s "$record" || fail "the task saved in the install folder did not fire"
[ "$(cat "$record")" = "-f -s -t 0" ] || fail "the recorder saw: $(cat "$record")"
wait_for 30 test -s "$folder/logs" || fail "no log line"
# Asked again until it answers: on a loaded machine one `wine reg query`
# has come back empty although the value was there.
run_value_is() { [ "$(reg_value "$run_key" Morvane)" = "$1" ]; }
wait_for 30 run_value_is "\"$folder_windows\\drennet.exe\" --at-logon" ||
    fail "the Run value after Save: $(reg_value "$run_key" Morvane)"
# A task far ahead keeps the runner running, as it would over an upgrade.
task_file "$(date_task '2099-01-01 00:00:00')" >"$folder/config.json"
wineserver -k 2>/dev/null || true
(cd "$folder" && wine drennet.exe >/dev/null 2>&1 &)
wait_for 60 one_runner || fail "$(runner_count) runners before the upgrade"
wait_for 60 grep -q '^task 0: next 2099' "$folder/drennet.status" || fail "the runner did not start"
old_runner=$(status_pid)
config_before=$(md5sum <"$folder/config.json")
logs_before=$(md5sum <"$folder/logs")

# 3. Installing again over it ends the runner, keeps the user's files byte
# for byte, and starts the runner again, since it ran before.
wine "$setup" /S
[ "$(md5sum <"$folder/config.json")" = "$config_before" ] || fail "the upgrade changed config.json"
[ "$(md5sum <"$folder/logs")" = "$logs_before" ] || fail "the upgrade changed logs"
new_runner_started() { [ -n "$(status_pid)" ] && [ "$(status_pid)" != "$old_runner" ] && one_runner; }
wait_for 60 new_runner_started || fail "after the upgrade: $(runner_count) runners, status pid $(status_pid) (was $old_runner)"

# 4. A silent uninstall: the runner ended, the programs, shortcut, entry and
# Run value gone, the user's files kept. The uninstaller runs on from a copy
# of itself, so its end is seen by what it leaves.
wine "$folder/uninstall.exe" /S
uninstalled() { [ ! -e "$folder/uninstall.exe" ] && [ ! -e "$folder/main.exe" ]; }
wait_for 120 uninstalled || fail "the uninstaller left its programs"
wineserver --wait 2>/dev/null || true
[ "$(runner_count)" -eq 0 ] || fail "a runner still runs after the uninstall"
leftover=$(cd "$folder" && find . -type f ! -name config.json ! -name logs | sort)
[ -z "$leftover" ] || fail "the uninstaller left: $leftover"
[ "$(md5sum <"$folder/config.json")" = "$config_before" ] || fail "the uninstall changed config.json"
[ "$(md5sum <"$folder/logs")" = "$logs_before" ] || fail "the uninstall changed logs"
[ ! -e "$shortcut" ] || fail "the shortcut is still there"
[ -z "$(reg_value "$uninstall_key" DisplayName)" ] || fail "the Apps & features entry is still there"
[ -z "$(reg_value "$run_key" Morvane)" ] || fail "the Run value is still there"
echo "PASS: installed for this user, ran a task from the install folder, upgraded keeping config.json and logs, uninstalled"
