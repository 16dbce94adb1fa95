; The installer of recordbook for 64-bit Windows, built by tools/windows/installer.sh with
; Debian's makensis: recordbook.exe goes into Program Files and its home (settings, database,
; logs) into the user's application-data folder; or, as a portable installation, both into one
; chosen folder. A Start-menu entry, optionally a start at log-on, and an uninstaller that keeps
; the home unless asked.
;
; Silent use (/S):
;   recordbook-setup.exe /S [/PORTABLE] [/LOGON] [/D=FOLDER]
;     /PORTABLE  program and home in FOLDER (give /D=, the last option, without quotes)
;     /LOGON     start the program when the user logs on
;   uninstall.exe /S [/REMOVEDATA]
;     /REMOVEDATA  also delete the home with its database; without it the home stays

Unicode true
Target amd64-unicode
RequestExecutionLevel admin
SetCompressor /SOLID lzma

!ifndef OUTFILE
  !define OUTFILE recordbook-setup.exe
!endif
!ifndef PROGRAM
  !error "makensis -DPROGRAM=path\to\recordbook.exe -DSTARTER=path\to\webserver.ini"
!endif

!define NAME "记录簿借还系统"
!define SHORTCUT "记录簿借还系统"
; The Start-menu folder of versions that went by another name, removed on upgrade.
!define OLD_NAME "记录簿管理系统"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\recordbook"
!define SETTINGS_KEY "Software\recordbook"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh
!include x64.nsh

Name "${NAME}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\recordbook"

Var Home  ; the folder the program runs from: settings, database, logs

!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

; First, so that the program's section below can read the choice; it does no work itself.
Section /o "便携安装（数据与程序放在所选文件夹）" SecPortable
SectionEnd

Section "程序" SecProgram
  SectionIn RO
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=recordbook.exe" "${PROGRAM}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  ${If} ${SectionIsSelected} ${SecPortable}
    StrCpy $Home "$INSTDIR"
  ${Else}
    StrCpy $Home "$APPDATA\recordbook"
  ${EndIf}
  CreateDirectory "$Home"
  ; A home of an earlier installation keeps its settings and its database.
  ${IfNot} ${FileExists} "$Home\webserver.ini"
    SetOutPath "$Home"
    File "/oname=webserver.ini" "${STARTER}"
  ${EndIf}
  nsExec::ExecToLog '"$INSTDIR\recordbook.exe" --home "$Home" --init-db'
  Pop $0
  ${If} $0 != 0
    MessageBox MB_ICONSTOP "无法创建数据库：$Home\vazur.db" /SD IDOK
    Abort
  ${EndIf}

  WriteRegStr HKCU "${SETTINGS_KEY}" "Home" "$Home"
  WriteRegStr HKCU "${SETTINGS_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\recordbook.exe"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "开始菜单快捷方式" SecStartMenu
  SetShellVarContext current
  Delete "$SMPROGRAMS\${OLD_NAME}\${OLD_NAME}服务管理器.lnk"
  Delete "$SMPROGRAMS\${OLD_NAME}\卸载${OLD_NAME}.lnk"
  RMDir "$SMPROGRAMS\${OLD_NAME}"
  CreateDirectory "$SMPROGRAMS\${NAME}"
  CreateShortcut "$SMPROGRAMS\${NAME}\${SHORTCUT}.lnk" "$INSTDIR\recordbook.exe" \
    '--home "$Home"' "$INSTDIR\recordbook.exe" 0
  CreateShortcut "$SMPROGRAMS\${NAME}\卸载${NAME}.lnk" "$INSTDIR\uninstall.exe"
SectionEnd

Section /o "登录时启动" SecLogon
  WriteRegStr HKCU "${RUN_KEY}" "recordbook" '"$INSTDIR\recordbook.exe" --home "$Home"'
SectionEnd

Function .onInit
  ${IfNot} ${RunningX64}
    MessageBox MB_ICONSTOP "本程序需要 64 位 Windows。" /SD IDOK
    Abort
  ${EndIf}
  SetRegView 64
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/PORTABLE" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecPortable}
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/LOGON" $R1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecLogon}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  SetRegView 64
  ReadRegStr $Home HKCU "${SETTINGS_KEY}" "Home"

  Delete "$INSTDIR\recordbook.exe"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$SMPROGRAMS\${NAME}\${SHORTCUT}.lnk"
  Delete "$SMPROGRAMS\${NAME}\卸载${NAME}.lnk"
  RMDir "$SMPROGRAMS\${NAME}"
  DeleteRegValue HKCU "${RUN_KEY}" "recordbook"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"

  ; The home goes only when asked: by /REMOVEDATA, or by Yes to the question (not asked when
  ; silent).
  StrCpy $R2 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/REMOVEDATA" $R1
  ${IfNot} ${Errors}
    StrCpy $R2 1
  ${ElseIfNot} ${Silent}
  ${AndIf} $Home != ""
    ${If} ${Cmd} `MessageBox MB_YESNO|MB_ICONQUESTION|MB_DEFBUTTON2 "是否同时删除数据库、设置和日志？$\n$Home$\n选择“否”将保留它们。" IDYES`
      StrCpy $R2 1
    ${EndIf}
  ${EndIf}
  ${If} $R2 == 1
  ${AndIf} $Home != ""
    ; Only what the program keeps in its home; a portable home is also the program's folder.
    Delete "$Home\vazur.db"
    Delete "$Home\vazur.db-wal"
    Delete "$Home\vazur.db-shm"
    Delete "$Home\webserver.ini"
    Delete "$Home\error.log"
    RMDir /r "$Home\log"
    RMDir /r "$Home\config"
    ; The daily backups in their default folder (a backupdir elsewhere is the user's to keep).
    RMDir /r "$Home\backup"
    RMDir "$Home"
    DeleteRegKey HKCU "${SETTINGS_KEY}"
  ${EndIf}
  RMDir "$INSTDIR"
SectionEnd
