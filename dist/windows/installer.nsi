; The installer of recordbook for 64-bit Windows, built by tools/windows/installer.sh with
; Debian's makensis: recordbook.exe goes into Program Files and its home (settings, database,
; logs) into the user's application-data folder; or, as a portable installation, both into one
; chosen folder. A Start-menu entry, optionally a start at log-on, and an uninstaller that keeps
; the home unless asked.
;
;
; The administrator's password is asked on a page of its own (twice, at least 8 characters) and
; handed to the program in a file of the installer's private temporary folder, which the program
; removes as soon as it has read it: never on a command line, in webserver.ini or in a log.
; An upgrade that finds a database may keep the password it has (fields left empty).
;
; A running recordbook is asked to close before the files are replaced or removed
; (recordbook.exe --close of the installed copy), and an upgrade starts it again if it ran.
;
; Silent use (/S):
;   recordbook-setup.exe /S /ADMINPASSWORD=PASSWORD [/PORTABLE] [/LOGON] [/D=FOLDER]
;     /ADMINPASSWORD  the administrator's password; needed unless the home has a database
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
  !error "makensis -DPROGRAM=path\to\recordbook.exe -DSTARTER=path\to\webserver.ini -DVERSION=1.2.3 -DYEAR=2026 -DICON=path\to\icon.ico"
!endif

!define NAME "记录簿借还系统"
!define SHORTCUT "记录簿借还系统"
; The Start-menu folder of versions that went by another name, removed on upgrade.
!define OLD_NAME "记录簿管理系统"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\recordbook"
!define SETTINGS_KEY "Software\recordbook"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"
!define PUBLISHER "recordbook"

!include MUI2.nsh
!include nsDialogs.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include Sections.nsh
!include x64.nsh

Name "${NAME}"
OutFile "${OUTFILE}"
BrandingText "${NAME} ${VERSION}"
InstallDir "$PROGRAMFILES64\recordbook"

Var Home  ; the folder the program runs from: settings, database, logs
Var AdminPassword  ; typed or given with /ADMINPASSWORD=; empty: keep the database's
Var PasswordField
Var PasswordRepeatField
Var WasRunning  ; 1 when a recordbook ran before the installer closed it

; The fewest characters of the administrator's password, as the program asks.
!define MIN_PASSWORD 8

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_WELCOMEPAGE_TITLE "欢迎安装 ${NAME} ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "${NAME}是记录簿借出与归还的网络服务：装在一台电脑上，同一网络中的电脑用浏览器登录使用。$\r$\n$\r$\n安装程序将询问管理员 admin 的密码；已有的数据库和设置在升级时保留。$\r$\n$\r$\n点击 [下一步(N)] 继续。"
!insertmacro MUI_PAGE_WELCOME
!define MUI_COMPONENTSPAGE_NODESC
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
Page custom PasswordPage PasswordPageLeave
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_TITLE "${NAME} 安装完成"
!define MUI_FINISHPAGE_TEXT "${NAME} ${VERSION} 已安装。在开始菜单中可以找到“${NAME}”。$\r$\n$\r$\n在浏览器中打开控制窗口显示的地址，以 admin 和刚才设置的密码登录。"
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_TEXT "立即运行"
!define MUI_FINISHPAGE_RUN_FUNCTION RunProgram
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "SimpChinese"

; The version information of the installer and of the uninstaller it writes.
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductName" "${NAME}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "FileDescription" "${NAME} 安装程序"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_SIMPCHINESE} "LegalCopyright" "Copyright © ${YEAR} ${PUBLISHER}"

; First, so that the program's section below can read the choice; it does no work itself.
Section /o "便携安装（数据与程序放在所选文件夹）" SecPortable
SectionEnd

Section "程序" SecProgram
  SectionIn RO
  SetShellVarContext current
  Call CloseProgram
  SetOutPath "$INSTDIR"
  File "/oname=recordbook.exe" "${PROGRAM}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  Call ChooseHome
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
  ${If} $AdminPassword != ""
    Call StoreAdminPassword
  ${EndIf}

  WriteRegStr HKCU "${SETTINGS_KEY}" "Home" "$Home"
  WriteRegStr HKCU "${SETTINGS_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\recordbook.exe,0"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  ; The help page the program itself serves, on the port of its settings (80 without one).
  ReadINIStr $0 "$Home\webserver.ini" "SERVER" "port"
  ${If} $0 == ""
    StrCpy $0 80
  ${EndIf}
  WriteRegStr HKLM "${UNINSTALL_KEY}" "URLInfoAbout" "http://localhost:$0/help.html"
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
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

; Last: the program that ran before the upgrade runs again, silent or not.
Section "-Restart"
  ${If} $WasRunning == 1
    DetailPrint "重新启动${NAME}"
    Exec '"$INSTDIR\recordbook.exe" --home "$Home"'
  ${EndIf}
SectionEnd

; Closes every running recordbook, for the installer and the uninstaller: the installed copy's
; --close asks each to stop its service cleanly and exit, and waits up to 20 s (exit status 0: none
; left). A copy without --close (an older version says 2, a usage error) or none installed: the
; system ends recordbook.exe (taskkill /F). That loses no data: every change is an SQLite
; transaction in write-ahead-log mode, whole or not at all; only requests in flight are cut.
; Sets $WasRunning to 1 when a control window ran: it holds the single-instance marker.
!macro CLOSE_PROGRAM un
Function ${un}CloseProgram
  StrCpy $WasRunning 0
  System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "Local\RaVirEzurov") p .r1'
  ${If} $1 != 0
    System::Call 'kernel32::CloseHandle(p r1)'
    StrCpy $WasRunning 1
  ${EndIf}
  retry:
  StrCpy $0 2
  ${If} ${FileExists} "$INSTDIR\recordbook.exe"
    DetailPrint "正在关闭运行中的${NAME}"
    nsExec::ExecToLog '"$INSTDIR\recordbook.exe" --close'
    Pop $0
  ${EndIf}
  ${If} $0 != 0
  ${AndIf} $0 != 1
    nsExec::ExecToLog '"$SYSDIR\taskkill.exe" /F /IM recordbook.exe'
    Pop $0
    ; The system frees an ended program's files a moment later.
    Sleep 2000
    StrCpy $0 0
  ${EndIf}
  ${If} $0 != 0
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${NAME}仍在运行，无法替换或删除它的文件。$\n请在控制窗口中点击“退出服务管理器”，然后点击“重试”。" /SD IDCANCEL IDRETRY retry
    SetErrorLevel 3
    Abort "${NAME}仍在运行"
  ${EndIf}
FunctionEnd
!macroend
!insertmacro CLOSE_PROGRAM ""
!insertmacro CLOSE_PROGRAM "un."

Function RunProgram
  Exec '"$INSTDIR\recordbook.exe" --home "$Home"'
FunctionEnd

Function ChooseHome
  ${If} ${SectionIsSelected} ${SecPortable}
    StrCpy $Home "$INSTDIR"
  ${Else}
    StrCpy $Home "$APPDATA\recordbook"
  ${EndIf}
FunctionEnd

Function PasswordPage
  Call ChooseHome
  !insertmacro MUI_HEADER_TEXT "管理员密码" "设置管理员 admin 的登录密码。"
  nsDialogs::Create 1018
  Pop $0
  ${If} ${FileExists} "$Home\vazur.db"
    StrCpy $1 "已有数据库：两栏都留空则保留现有的管理员密码。"
  ${Else}
    StrCpy $1 "请牢记此密码，登录时用户名为 admin。"
  ${EndIf}
  ${NSD_CreateLabel} 0 0 100% 24u "管理员密码至少 ${MIN_PASSWORD} 个字符，两次输入须一致。$\n$1"
  Pop $0
  ${NSD_CreateLabel} 0 34u 30% 12u "管理员密码："
  Pop $0
  ${NSD_CreatePassword} 32% 32u 60% 12u "$AdminPassword"
  Pop $PasswordField
  ${NSD_CreateLabel} 0 54u 30% 12u "再次输入密码："
  Pop $0
  ${NSD_CreatePassword} 32% 52u 60% 12u "$AdminPassword"
  Pop $PasswordRepeatField
  ${NSD_SetFocus} $PasswordField
  nsDialogs::Show
FunctionEnd

Function PasswordPageLeave
  ${NSD_GetText} $PasswordField $0
  ${NSD_GetText} $PasswordRepeatField $1
  ${If} $0 == ""
  ${AndIf} $1 == ""
  ${AndIf} ${FileExists} "$Home\vazur.db"
    StrCpy $AdminPassword ""
    Return
  ${EndIf}
  ; StrCmpS: the password's letter case counts.
  StrCmpS $0 $1 +3
    MessageBox MB_ICONEXCLAMATION "两次输入的密码不一致。"
    Abort
  StrLen $2 $0
  ${If} $2 < ${MIN_PASSWORD}
    MessageBox MB_ICONEXCLAMATION "管理员密码至少需要 ${MIN_PASSWORD} 个字符。"
    Abort
  ${EndIf}
  StrCpy $AdminPassword $0
FunctionEnd

; Hands $AdminPassword to the program in a UTF-16 file of $PLUGINSDIR (the installing user's own
; temporary folder), which the program deletes once read; the digest goes into the database.
Function StoreAdminPassword
  InitPluginsDir
  StrCpy $1 "$PLUGINSDIR\adminpassword.txt"
  FileOpen $0 $1 w
  FileWriteUTF16LE /BOM $0 $AdminPassword
  FileClose $0
  StrCpy $AdminPassword ""
  nsExec::ExecToLog '"$INSTDIR\recordbook.exe" --home "$Home" --set-admin-password "$1"'
  Pop $0
  Delete $1
  ${If} $0 != 0
    MessageBox MB_ICONSTOP "无法设置管理员密码（见上方的详细信息）。" /SD IDOK
    SetErrorLevel 1
    Abort
  ${EndIf}
FunctionEnd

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
  ${GetOptions} $R0 "/ADMINPASSWORD=" $AdminPassword
  ${If} ${Silent}
    Call ChooseHome
    StrLen $R1 $AdminPassword
    ${If} $R1 < ${MIN_PASSWORD}
    ${AndIfNot} ${FileExists} "$Home\vazur.db"
      MessageBox MB_ICONSTOP "静默安装需要 /ADMINPASSWORD=密码（至少 ${MIN_PASSWORD} 个字符）。" /SD IDOK
      SetErrorLevel 2
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Section "Uninstall"
  SetShellVarContext current
  SetRegView 64
  ReadRegStr $Home HKCU "${SETTINGS_KEY}" "Home"
  Call un.CloseProgram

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
