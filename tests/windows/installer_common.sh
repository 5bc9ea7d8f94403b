# shellcheck shell=bash
# Sourced by the installer's wine tests, after start_wine_desktop: where the
# installer puts things in the prefix, and which of the prefix's programs
# run. The caller sources tests/kit.sh first.

unix_path() { wine winepath -u "$1" 2>/dev/null | tr -d '\r'; }
windows_variable() { wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r'; }
local_app_data=$(windows_variable LOCALAPPDATA)
folder_windows="$local_app_data\\Programs\\Morvane"
folder=$(unix_path "$folder_windows")
# shellcheck disable=SC2034
shortcut=$(unix_path "$(windows_variable APPDATA)\\Microsoft\\Windows\\Start Menu\\Programs\\Morvane.lnk")
# shellcheck disable=SC2034
uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Morvane'
# shellcheck disable=SC2034
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
reg_value() { wine reg query "$1" /v "$2" 2>/dev/null | tr -d '\r' | awk -v name="$2" '$1 == name { $1 = ""; $2 = ""; sub(/^  /, ""); print }'; }

runner_pids() { prefix_pids 'drennet\.exe'; }
runner_count() { runner_pids | wc -l; }
one_runner() { [ "$(runner_count)" -eq 1 ]; }
status_pid() { sed -n 's/^pid \([0-9]*\)\r\{0,1\}$/\1/p' "$folder/drennet.status" 2>/dev/null; }

# Wine links the prefix's Desktop to the Linux home: a folder of the
# prefix's own instead, so that the installer's desktop shortcut is made,
# looked for and deleted in the test's folder only.
desktop_folder=$(unix_path "$(windows_variable USERPROFILE)\\Desktop")
if [ -L "$desktop_folder" ]; then rm "$desktop_folder"; fi
mkdir -p "$desktop_folder"
# shellcheck disable=SC2034
desktop=$desktop_folder/Morvane.lnk
