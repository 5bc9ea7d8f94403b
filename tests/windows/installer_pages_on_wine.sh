#!/usr/bin/env bash
# installer_pages_on_wine.sh SETUP RECORDER WINDOW-TEXTS [SHOTS-FOLDER]
# The installer's and uninstaller's pages as a Chinese user clicks through
# them, on a virtual display of 1366x768 in a fresh prefix with a
# Chinese locale: each page's texts read off its controls by WINDOW-TEXTS and
# checked, every box in Chinese only. The install, an upgrade over it (the
# editor open first: the box that asks to close it) and the uninstall. With
# SHOTS-FOLDER, each page is saved there as a PNG (scripts/render_installer.sh).
set -euo pipefail
setup=$(realpath "$1")
recorder=$(realpath "$2")
reader=$(realpath "$3")
shots=${4:+$(realpath "$4")}
# shellcheck source=../kit.sh
. "$(dirname "$0")/../kit.sh"
# shellcheck source=editor_keys.sh
. "$(dirname "$0")/editor_keys.sh"

start_wine_desktop installer-pages-on-wine 1366x768
# A Chinese locale for wine (its fonts and the system's buttons follow it),
# made in the test's folder so that the machine's locales need not hold it.
mkdir -p "$work/locales"
localedef -i zh_CN -f UTF-8 "$work/locales/zh_CN.UTF-8" 2>/dev/null ||
    [ -d "$work/locales/zh_CN.UTF-8" ] || fail "cannot make the zh_CN.UTF-8 locale"
export LOCPATH=$work/locales LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
use_shutdown_recorder "$recorder" "$work/shutdown-calls"
# shellcheck source=installer_common.sh
. "$(dirname "$0")/installer_common.sh"

# The texts of the windows titled "Morvane 安装" or "Morvane 卸载".
texts() { wine "$reader" "Morvane " 2>/dev/null | tr -d '\r'; }
# Read whole first: grep -q stopping early would fail the pipe.
shows() {
    local shown
    shown=$(texts)
    grep -qF -- "$1" <<<"$shown"
}
# Waits for the page that shows $1, checks that nothing on it is English
# (three Latin words in a row; the licence's own text aside), and saves it
# as $2.png unless $2 is empty.
page() {
    wait_for 120 shows "$1" || fail "no page showing $1; the windows show: $(texts)"
    local english
    english=$(texts | grep -v '^RichEdit' | grep -E '[A-Za-z]+ [A-Za-z]+ [A-Za-z]+') || true
    [ -z "$english" ] || fail "English on the page showing $1: $english"
    if [ -n "$shots" ] && [ -n "$2" ]; then
        # Only for the pictures: a moment for the page to be drawn, which
        # nothing on the X side tells.
        sleep 1
        xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$shots/$2.png"
    fi
}
# The installer's window, "Morvane 安装" or "Morvane 卸载" (each page may
# add to the title).
setup_window() { xdotool search --onlyvisible --name "^Morvane $1" 2>/dev/null | head -n 1 || true; }
setup_window_shown() { [ -n "$(setup_window "$1")" ]; }
setup_window_gone() { [ -z "$(setup_window "$1")" ]; }
# Clicks the button $1 of the installer's window or box, once it is there.
click() { wait_for 60 wine "$reader" "Morvane " "$1" 2>/dev/null || fail "no button $1: $(texts)"; }
editor_runs() { [ -n "$(prefix_pids 'Programs.Morvane.main\.exe')" ]; }
close_editor() {
    local pid
    for pid in $(prefix_pids 'Programs.Morvane.main\.exe'); do kill "$pid"; done
    wait_for 60 window_gone Morvane || fail "the editor did not close"
}

# 1. A first install, page by page.
wine "$setup" >/dev/null 2>&1 &
page "欢迎安装 Morvane" installer-welcome
click "下一步(&N) >"
page "GNU LESSER GENERAL PUBLIC LICENSE" installer-licence
shows "GNU GENERAL PUBLIC LICENSE" || fail "the licence page lacks the GPL"
click "我接受(&I)"
page "选择组件" installer-components
# The pointer on 桌面快捷方式, the list's second row, shows its
# description; a click there ticks it. The other buttons are clicked
# through their own message, wherever the keyboard is.
read -r left top _ _ row < <(texts | awk -F'\t' '$1 == "SysTreeView32" { print $4 }')
xdotool mousemove --sync $((left + 3 * row)) $((top + 3 * row / 2)) click 1
page "在桌面上放一个打开 Morvane 任务编辑器的快捷方式" installer-components
click "下一步(&N) >"
page "选择安装位置" installer-folder
shows "$folder_windows" || fail "the folder page does not offer $folder_windows: $(texts)"
click "安装(&I)"
page "运行 Morvane" installer-finish
shows $'Button\t[x]\t运行 Morvane\t' || fail "运行 Morvane is not ticked: $(texts)"
[ -f "$folder/main.exe" ] || fail "nothing was installed"
[ -f "$desktop" ] || fail "no desktop shortcut although it was ticked"
# 完成 with 运行 Morvane ticked starts the editor.
click "完成(&F)"
wait_for 120 window_shown Morvane || fail "完成 did not start the editor"
editor_runs || fail "the editor that runs is not the installed one"

# 2. An upgrade, with the editor still open: the welcome page names both
# versions; installing asks to close the editor, and goes on once it is.
version=$(reg_value "$uninstall_key" DisplayVersion)
wine "$setup" >/dev/null 2>&1 &
page "升级 Morvane" upgrade-welcome
shows "已安装的版本：$version" || fail "the upgrade does not say which version is installed: $(texts)"
shows "将安装的版本：" || fail "the upgrade does not say which version it installs: $(texts)"
click "下一步(&N) >"
page "GNU LESSER GENERAL PUBLIC LICENSE" upgrade-licence
click "我接受(&I)"
page "选择组件" upgrade-components
click "下一步(&N) >"
page "选择安装位置" upgrade-folder
click "安装(&I)"
# No picture of the box: wine leaves it black in the screen's image.
page 'Morvane 任务编辑器正在运行，请先关闭它，然后点“重试”' ""
shows "重试(&R)" || fail "the box has no 重试: $(texts)"
shows "取消" || fail "the box has no 取消: $(texts)"
close_editor
click "重试(&R)"
page "运行 Morvane" upgrade-finish
[ -f "$desktop" ] || fail "the upgrade lost the desktop shortcut"
# Untick 运行 Morvane: 完成 then starts nothing.
click "运行 Morvane"
wait_for 30 shows $'Button\t[ ]\t运行 Morvane\t' || fail "运行 Morvane did not untick: $(texts)"
click "完成(&F)"
wait_for 60 setup_window_gone 安装 || fail "the installer did not close: $(texts)"
editor_runs && fail "完成 started the editor although 运行 Morvane was not ticked"

# 3. The uninstaller's pages: it asks, removes, and says 卸载完成; the
# user's files are named as kept.
echo '[]' >"$folder/config.json"
wine "$folder/uninstall.exe" >/dev/null 2>&1 &
page "从本机卸载 Morvane" uninstall-confirm
click "卸载(&U)"
page "任务文件 config.json 与记录 logs 是您的" uninstall-kept
click "确定"
page "卸载完成" uninstall-done
click "关闭(&L)"
wait_for 60 setup_window_gone 卸载 || fail "the uninstaller did not close"
[ ! -e "$folder/main.exe" ] || fail "the uninstaller left main.exe"
[ ! -e "$desktop" ] || fail "the uninstaller left the desktop shortcut"
echo "PASS: the installer's and uninstaller's pages, in Chinese only, clicked through"
