; Morvane's installer: for the user who runs it, into a folder they may write
; to, since both programs write beside themselves. Written by hand rather than
; through CPack's NSIS template, which installs for all users (HKLM, admin
; rights) and knows nothing of a runner that holds drennet.exe open or of the
; user's own files in the install folder.
;
; makensis -DPACKAGE_FOLDER=... -DFILE_LIST=... -DPLACES=... -DPACKAGE_SIZE=...
;          -DHELPER=... -DREADME=... -DLICENCE=... -DOUTFILE=... -DICON=...
;          -DVERSION=... installer.nsi
; (FILE_LIST, PLACES and PACKAGE_SIZE as cmake/InstallerFileList.cmake writes
; them; HELPER is installer-helper.exe, README the installed README.txt,
; LICENCE the licence page's text)
Unicode true
Target amd64-unicode
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include "${PACKAGE_SIZE}"
!include LogicLib.nsh
!include MUI2.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Morvane"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "Morvane"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Morvane"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Morvane ${VERSION}"
; A file that cannot be written is never skipped: the copy would be half old.
AllowSkipFiles off
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_COMPONENTSPAGE_SMALLDESC

; The installed version, when there is one: the welcome page of an upgrade
; says what it replaces.
Var installed_version
Var welcome_title
Var welcome_text

!define MUI_WELCOMEPAGE_TITLE "$welcome_title"
!define MUI_WELCOMEPAGE_TEXT "$welcome_text"
!insertmacro MUI_PAGE_WELCOME
; Qt's DLLs come under the LGPL, which builds on the GPL: both texts, as
; shipped beside the programs.
!define MUI_LICENSEPAGE_TEXT_TOP "任务编辑器使用的 Qt 库按 GNU LGPL 第 3 版提供（它以 GNU GPL 第 3 版为基础）："
; NSIS's own line below names a button "我同意" that the page calls 我接受.
!define MUI_LICENSEPAGE_TEXT_BOTTOM "如果您接受许可证的条款，请点“我接受(I)”继续安装。"
!insertmacro MUI_PAGE_LICENSE "${LICENCE}"
!insertmacro MUI_PAGE_COMPONENTS
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE ask_to_close_editor
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "运行 Morvane"
!define MUI_FINISHPAGE_RUN_FUNCTION start_editor
!insertmacro MUI_PAGE_FINISH
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE un.ask_to_close_editor
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; Chinese only: a second language would put English beside it on some
; systems.
!insertmacro MUI_LANGUAGE "SimpChinese"

; How many of the folder's runners ran before the installer ended them: as
; many are started again once it is done or has given up.
Var runners_before

; The checks both the installer and the uninstaller make before they touch
; the folder, through installer-helper.exe in the temporary folder. Each
; ends the install (exit code 2 with /S) rather than change a thing when the
; folder is not ready; the runners ended are started again first.
!macro FOLDER_CHECKS UN OWN_FILES
Function ${UN}run_helper
    ; The command after the helper's name is on the stack; the exit code and
    ; the line it printed come back in $0 and $1 ($2 is used too).
    Exch $2
    nsExec::ExecToStack '"$PLUGINSDIR\installer-helper.exe" $2'
    Pop $0
    Pop $1
    Pop $2
    ${Do}
        StrCpy $2 $1 1 -1
        ${If} $2 == "$\n"
        ${OrIf} $2 == "$\r"
            StrCpy $1 $1 -1
        ${Else}
            ${Break}
        ${EndIf}
    ${Loop}
FunctionEnd

Function ${UN}start_runners_again
    ${If} $runners_before > 0
        SetOutPath "$INSTDIR"
        Exec '"$INSTDIR\drennet.exe"'
        StrCpy $runners_before 0
    ${EndIf}
FunctionEnd

Function ${UN}extract_helper
    InitPluginsDir
    ${IfNot} ${FileExists} "$PLUGINSDIR\installer-helper.exe"
        File "/oname=$PLUGINSDIR\installer-helper.exe" "${HELPER}"
    ${EndIf}
FunctionEnd

; Asked on leaving the page before the work, where the question box is
; the window's own, and again by the work itself (for /S, and for an editor
; started in between). Whether the editor was closed: 0 when 取消.
Function ${UN}editor_closed
    Call ${UN}extract_helper
    check:
    Push 'editor-open "$INSTDIR"'
    Call ${UN}run_helper
    ${If} $0 != 0
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Morvane 任务编辑器正在运行，请先关闭它，然后点“重试”" /SD IDCANCEL IDRETRY check
        Push 0
        Return
    ${EndIf}
    Push 1
FunctionEnd

Function ${UN}ask_to_close_editor
    Call ${UN}editor_closed
    Pop $0
    ${If} $0 == 0
        Abort
    ${EndIf}
FunctionEnd

Function ${UN}prepare_folder
    StrCpy $runners_before 0
    Call ${UN}extract_helper
    File "/oname=$PLUGINSDIR\package.txt" "${PLACES}"
    ; Besides the package: what the installer writes and the uninstaller
    ; deletes there.
    CopyFiles /SILENT "$PLUGINSDIR\package.txt" "$PLUGINSDIR\places.txt"
    FileOpen $0 "$PLUGINSDIR\places.txt" a
    FileSeek $0 0 END
    FileWrite $0 "${OWN_FILES}drennet.status$\nconfig.json.lock$\n"
    FileClose $0
    ${IfNot} ${FileExists} "$INSTDIR\*.*"
        Return
    ${EndIf}
    check:
    Call ${UN}editor_closed
    Pop $0
    ${If} $0 == 0
        SetErrorLevel 2
        Abort "Morvane 任务编辑器正在运行，没有做任何改动。"
    ${EndIf}
    Push 'links "$INSTDIR" "$PLUGINSDIR\places.txt"'
    Call ${UN}run_helper
    ${If} $0 != 0
        StrCpy $1 "$INSTDIR\$1"
        ${If} $1 == "$INSTDIR\."
            StrCpy $1 "$INSTDIR"
        ${EndIf}
        MessageBox MB_OK|MB_ICONSTOP "$1 是一个链接（或连接点），指向别处。为了不改动别处的文件，不会经由它写入或删除。请移走它后再试。" /SD IDOK
        SetErrorLevel 2
        Abort "$1 是链接，没有做任何改动。"
    ${EndIf}
    Push 'end-runners "$INSTDIR"'
    Call ${UN}run_helper
    ${If} $0 != 0
        MessageBox MB_OK|MB_ICONSTOP "无法结束从 $INSTDIR 运行的 drennet.exe，没有做任何改动。" /SD IDOK
        SetErrorLevel 2
        Abort "无法结束 drennet.exe，没有做任何改动。"
    ${EndIf}
    StrCpy $runners_before $1
    Push 'in-use "$INSTDIR" "$PLUGINSDIR\places.txt"'
    Call ${UN}run_helper
    ${If} $0 != 0
        Call ${UN}start_runners_again
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$INSTDIR\$1 正被其他程序使用，无法替换。请关闭使用它的程序，然后点“重试”" /SD IDCANCEL IDRETRY check
        SetErrorLevel 2
        Abort "$INSTDIR\$1 正被使用，没有做任何改动。"
    ${EndIf}
FunctionEnd
!macroend
; The uninstaller is not replaced, and may be the program running: a copy
; of itself in the temporary folder, or itself when started with _?=.
!insertmacro FOLDER_CHECKS "" "uninstall.exe$\n"
!insertmacro FOLDER_CHECKS "un." ""

Section "Morvane" program
    SectionIn RO
    SetShellVarContext current
    Call prepare_folder
    SetOutPath "$INSTDIR"
    File /r "${PACKAGE_FOLDER}\*"
    ; The zip's README.txt tells how to unpack; this one speaks of the
    ; installed program.
    File "/oname=README.txt" "${README}"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    ; The working folder of a shortcut is the output folder: the install
    ; folder, where the editor keeps config.json.
    CreateShortcut "$SMPROGRAMS\Morvane.lnk" "$INSTDIR\main.exe" "" "$INSTDIR\main.exe" 0
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Morvane"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Morvane"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\main.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" ${ESTIMATED_SIZE}
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ; The folder's runner ran the user's tasks before the upgrade, conditions
    ; included: it runs them again now, not at the next logon.
    Call start_runners_again
SectionEnd

Section /o "桌面快捷方式" desktop
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    CreateShortcut "$DESKTOP\Morvane.lnk" "$INSTDIR\main.exe" "" "$INSTDIR\main.exe" 0
SectionEnd

!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
    !insertmacro MUI_DESCRIPTION_TEXT ${program} "任务编辑器 main.exe、执行任务的 drennet.exe 与提醒程序，以及“开始”菜单中的 Morvane。"
    !insertmacro MUI_DESCRIPTION_TEXT ${desktop} "在桌面上放一个打开 Morvane 任务编辑器的快捷方式。"
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Function .onInit
    ; An upgrade keeps the desktop shortcut the user chose before.
    SetShellVarContext current
    ${If} ${FileExists} "$DESKTOP\Morvane.lnk"
        SectionSetFlags ${desktop} ${SF_SELECTED}
    ${EndIf}
    ReadRegStr $installed_version HKCU "${UNINSTALL_KEY}" "DisplayVersion"
    ${If} $installed_version == ""
        StrCpy $welcome_title "欢迎安装 Morvane ${VERSION}"
        StrCpy $welcome_text "Morvane 按倒计时、定时规则或您设定的条件，关闭、重启这台电脑，或让它睡眠、休眠。$\r$\n$\r$\n它只为当前用户安装，不需要管理员权限。$\r$\n$\r$\n点“下一步(N)”继续。"
    ${Else}
        StrCpy $welcome_title "升级 Morvane"
        StrCpy $welcome_text "已安装的版本：$installed_version$\r$\n将安装的版本：${VERSION}$\r$\n$\r$\n您的任务（config.json）与执行记录（logs）保持不变；安装时会先结束、之后再启动这个文件夹里正在运行的 drennet.exe。$\r$\n$\r$\n请先关闭 Morvane 任务编辑器，然后点“下一步(N)”继续。"
    ${EndIf}
FunctionEnd

; The editor works in the folder it is started in: the install folder.
Function start_editor
    SetOutPath "$INSTDIR"
    Exec '"$INSTDIR\main.exe"'
FunctionEnd

Section "Uninstall"
    SetShellVarContext current
    Call un.prepare_folder
    ReadRegStr $0 HKCU "${RUN_KEY}" "Morvane"
    ${If} $0 == '"$INSTDIR\drennet.exe" --at-logon'
        DeleteRegValue HKCU "${RUN_KEY}" "Morvane"
    ${EndIf}
    ; Only the files the installer brought, the runner's status and Save's
    ; lock; the task file, its backups and the action log are the user's.
    !include "${FILE_LIST}"
    Delete "$INSTDIR\drennet.status"
    Delete "$INSTDIR\config.json.lock"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "$SMPROGRAMS\Morvane.lnk"
    Delete "$DESKTOP\Morvane.lnk"
    ; Done only when nothing of the package is left.
    Push 'remaining "$INSTDIR" "$PLUGINSDIR\package.txt"'
    Call un.run_helper
    ${If} $0 != 0
        MessageBox MB_OK|MB_ICONSTOP "$INSTDIR\$1 无法删除，卸载没有完成。" /SD IDOK
        SetErrorLevel 2
        Abort "$INSTDIR\$1 无法删除。"
    ${EndIf}
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ${If} ${FileExists} "$INSTDIR\*.*"
        DetailPrint "config.json 与 logs 保留在 $INSTDIR"
        MessageBox MB_OK|MB_ICONINFORMATION "任务文件 config.json 与记录 logs 是您的，保留在 $INSTDIR。" /SD IDOK
    ${EndIf}
SectionEnd
