; Morvane's installer: for the user who runs it, into a folder they may write
; to, since both programs write beside themselves. Written by hand rather than
; through CPack's NSIS template, which installs for all users (HKLM, admin
; rights) and knows nothing of a runner that holds drennet.exe open or of the
; user's own files in the install folder.
;
; makensis -DPACKAGE_FOLDER=... -DFILE_LIST=... -DPACKAGE_SIZE=... -DOUTFILE=...
;          -DICON=... -DVERSION=... installer.nsi
; (FILE_LIST and PACKAGE_SIZE as cmake/InstallerFileList.cmake writes them)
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
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "English"

; The runner keeps drennet.exe open, and every runner of this user ends the
; others at its start anyway, so all of this user's runners are ended. The
; program file is then taken away, which only works once the runner is gone.
!macro END_RUNNER
    nsExec::Exec 'taskkill /f /im drennet.exe'
    Pop $0
    StrCpy $1 0
    ${Do}
        ClearErrors
        Delete "$INSTDIR\drennet.exe"
        ${IfNot} ${FileExists} "$INSTDIR\drennet.exe"
            ${Break}
        ${EndIf}
        IntOp $1 $1 + 1
        ${If} $1 > 40
            Abort "drennet.exe 仍在运行，无法替换 / drennet.exe is still running"
        ${EndIf}
        Sleep 250
    ${Loop}
!macroend

Section "Morvane" program
    SectionIn RO
    SetShellVarContext current
    !insertmacro END_RUNNER
    SetOutPath "$INSTDIR"
    File /r "${PACKAGE_FOLDER}\*"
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
    ; A runner registered to start at logon from this folder ran the user's
    ; tasks before the upgrade: it runs them again now, not at the next logon.
    ReadRegStr $0 HKCU "${RUN_KEY}" "Morvane"
    ${If} $0 == '"$INSTDIR\drennet.exe" --at-logon'
        Exec '"$INSTDIR\drennet.exe"'
    ${EndIf}
SectionEnd

Section /o "桌面快捷方式 / Desktop shortcut" desktop
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    CreateShortcut "$DESKTOP\Morvane.lnk" "$INSTDIR\main.exe" "" "$INSTDIR\main.exe" 0
SectionEnd

Section "Uninstall"
    SetShellVarContext current
    !insertmacro END_RUNNER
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
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    ${If} ${FileExists} "$INSTDIR\*.*"
        DetailPrint "config.json 与 logs 保留在 $INSTDIR / config.json and logs are kept in $INSTDIR"
        MessageBox MB_OK|MB_ICONINFORMATION "任务文件 config.json 与记录 logs 是您的，保留在 $INSTDIR。$\r$\nThe task file config.json and the log logs are yours and stay in $INSTDIR." /SD IDOK
    ${EndIf}
SectionEnd
