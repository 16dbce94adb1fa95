; The installer of recordbook for 64-bit Windows, built by tools/windows/installer.sh with
; Debian's makensis. Three ways to install, each consistent in where everything goes:
;   为所有用户安装 (per machine; the administrator): the program in Program Files, the home
;     (settings, database, logs) in %ProgramData%\recordbook, which the Users group may change, a
;     Windows service serving from it at boot, an inbound firewall rule for its port (private
;     networks unless chosen otherwise; removed by the uninstaller), and the Start-menu entry, the
;     start at log-on and the uninstall entry of every user (HKLM).
;   仅为当前用户安装 (no elevation): the program in %LOCALAPPDATA%\Programs\recordbook, the home in
;     %APPDATA%\recordbook, and the Start-menu entry, the start at log-on and the uninstall entry
;     of this user (HKCU).
;   便携安装: the program and its home in one chosen folder, which must be writable; this user's
;     Start-menu and uninstall entries.
; The installer runs as the user who started it; choosing the per-machine way starts it again
; elevated. An upgrade keeps the way and folder of the installation it finds.
; The administrator's password is asked on a page of its own (twice, at least 8 characters) and
; handed to the program in a file of the installer's private temporary folder, which the program
; removes as soon as it has read it: never on a command line, in webserver.ini or in a log.
; An upgrade that finds a database may keep the password it has (fields left empty).
;
; A running recordbook is asked to close before the files are replaced or removed
; (recordbook.exe --close of the installed copy), and an upgrade starts it again if it ran.
;
; Silent use (/S):
;   recordbook-setup.exe /S /ADMINPASSWORD=PASSWORD [/ALLUSERS|/CURRENTUSER|/PORTABLE] [/LOGON]
;                        [/FIREWALL=PRIVATE|DOMAIN|ALL|NONE] [/D=FOLDER]
;     /ADMINPASSWORD  the administrator's password; needed unless the home has a database
;     /ALLUSERS     per machine (the installer must run elevated); the default when it does
;     /CURRENTUSER  for this user only; the default otherwise
;     /PORTABLE     program and home in FOLDER (give /D=, the last option, without quotes)
;     /LOGON        start the control window when a user logs on
;     /FIREWALL=    per machine, the networks the firewall lets reach the port: PRIVATE (the
;                   default), DOMAIN (private and domain), ALL, or NONE (no rule)
;   uninstall.exe /S [/REMOVEDATA]
;     /REMOVEDATA  also delete the home with its database; without it the home stays

Unicode true
Target amd64-unicode
RequestExecutionLevel user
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
!define SERVICE "recordbook"
; The inbound rule of the per-machine installation, by this name in the firewall's list.
!define FIREWALL_RULE "${NAME}"
; ERROR_ELEVATION_REQUIRED: the exit status of a silent per-machine installation not elevated.
!define NEEDS_ELEVATION 740
; The exit status of a silent installation refused for what it was given.
!define REFUSED 2

!include MUI2.nsh
!include nsDialogs.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include x64.nsh

Name "${NAME}"
OutFile "${OUTFILE}"
BrandingText "${NAME} ${VERSION}"
; Empty: each way of installing has its own folder, unless /D= gives one.
InstallDir ""

Var Home  ; the folder the program runs from: settings, database, logs
Var AdminPassword  ; typed or given with /ADMINPASSWORD=; empty: keep the database's
Var PasswordField
Var PasswordRepeatField
Var WasRunning  ; 1 when a recordbook ran before the installer closed it
Var Mode  ; machine, user or portable
Var Logon  ; 1: start the control window at log-on
Var Elevated  ; 1: started again elevated by the per-machine choice; its pages are done
Var FolderGiven  ; 1: $INSTDIR is the user's (/D=)
Var EarlierMode  ; the way of the installation found, if any
Var EarlierFolder
Var MachineChoice
Var UserChoice
Var PortableChoice
Var LogonBox
Var Firewall  ; private, domain, all or none
Var FirewallList

; The fewest characters of the administrator's password, as the program asks.
!define MIN_PASSWORD 8

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipWhenElevated
!define MUI_WELCOMEPAGE_TITLE "欢迎安装 ${NAME} ${VERSION}"
!define MUI_WELCOMEPAGE_TEXT "${NAME}是记录簿借出与归还的网络服务：装在一台电脑上，同一网络中的电脑用浏览器登录使用。$\r$\n$\r$\n安装程序将询问管理员 admin 的密码；已有的数据库和设置在升级时保留。$\r$\n$\r$\n点击 [下一步(N)] 继续。"
!insertmacro MUI_PAGE_WELCOME
Page custom ModePage ModePageLeave
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE FolderPageLeave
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

; The port of the home's settings (80 without one) in $0.
!macro READ_PORT
  ReadINIStr $0 "$Home\webserver.ini" "SERVER" "port"
  ${If} $0 == ""
    StrCpy $0 80
  ${EndIf}
!macroend

Section "-Program"
  Call SetHome
  ${If} $Mode == machine
    ; The service first: what runs after it is a window or a console.
    nsExec::ExecToLog '"$SYSDIR\net.exe" stop ${SERVICE}'
    Pop $0
  ${EndIf}
  Call CloseProgram
  SetOutPath "$INSTDIR"
  File "/oname=recordbook.exe" "${PROGRAM}"
  WriteUninstaller "$INSTDIR\uninstall.exe"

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
  ${If} $Mode == machine
    ; The service and the window of every user share the home: the Users group (S-1-5-32-545)
    ; may change what is in it, new files included.
    nsExec::ExecToLog '"$SYSDIR\icacls.exe" "$Home" /grant *S-1-5-32-545:(OI)(CI)M'
    Pop $0
    nsExec::ExecToLog '"$INSTDIR\recordbook.exe" --install-service --home "$Home"'
    Pop $0
    ${If} $0 != 0
      MessageBox MB_ICONEXCLAMATION "无法注册 Windows 服务 ${SERVICE}（见详细信息）；可以从开始菜单启动${NAME}。" /SD IDOK
    ${Else}
      nsExec::ExecToLog '"$SYSDIR\net.exe" start ${SERVICE}'
      Pop $0
    ${EndIf}
    Call AddFirewallRule
  ${EndIf}

  ; SHCTX: HKLM per machine, HKCU otherwise (SetShellVarContext of SetHome).
  WriteRegStr SHCTX "${SETTINGS_KEY}" "Home" "$Home"
  WriteRegStr SHCTX "${SETTINGS_KEY}" "InstallDir" "$INSTDIR"
  WriteRegStr SHCTX "${SETTINGS_KEY}" "Mode" "$Mode"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\recordbook.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  ; The help page the program itself serves, on the port of its settings.
  !insertmacro READ_PORT
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "URLInfoAbout" "http://localhost:$0/help.html"
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  IntFmt $0 "0x%08X" $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1

  Delete "$SMPROGRAMS\${OLD_NAME}\${OLD_NAME}服务管理器.lnk"
  Delete "$SMPROGRAMS\${OLD_NAME}\卸载${OLD_NAME}.lnk"
  RMDir "$SMPROGRAMS\${OLD_NAME}"
  CreateDirectory "$SMPROGRAMS\${NAME}"
  CreateShortcut "$SMPROGRAMS\${NAME}\${SHORTCUT}.lnk" "$INSTDIR\recordbook.exe" \
    '--home "$Home"' "$INSTDIR\recordbook.exe" 0
  CreateShortcut "$SMPROGRAMS\${NAME}\卸载${NAME}.lnk" "$INSTDIR\uninstall.exe"
  ${If} $Logon == 1
    WriteRegStr SHCTX "${RUN_KEY}" "recordbook" '"$INSTDIR\recordbook.exe" --home "$Home"'
  ${Else}
    DeleteRegValue SHCTX "${RUN_KEY}" "recordbook"
  ${EndIf}

  ; The program that ran before the upgrade runs again, silent or not (the service has).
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

; The inbound rule for the port of the settings, for recordbook.exe, on the chosen networks; an
; earlier rule of that name goes first, so an upgrade never leaves two.
Function AddFirewallRule
  nsExec::ExecToLog '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${FIREWALL_RULE}"'
  Pop $0
  WriteRegStr SHCTX "${SETTINGS_KEY}" "Firewall" "$Firewall"
  ${If} $Firewall == none
    Return
  ${ElseIf} $Firewall == domain
    StrCpy $1 "private,domain"
  ${ElseIf} $Firewall == all
    StrCpy $1 "any"
  ${Else}
    StrCpy $1 "private"
  ${EndIf}
  !insertmacro READ_PORT
  nsExec::ExecToLog '"$SYSDIR\netsh.exe" advfirewall firewall add rule name="${FIREWALL_RULE}" dir=in action=allow protocol=TCP localport=$0 profile=$1 program="$INSTDIR\recordbook.exe" enable=yes'
  Pop $0
  ${If} $0 != 0
    MessageBox MB_ICONEXCLAMATION "无法添加防火墙规则（见详细信息）；其他电脑可能无法访问端口 $0。" /SD IDOK
  ${EndIf}
FunctionEnd

Function IsAdministrator
  UserInfo::GetAccountType
FunctionEnd

; The shell folders and the registry root of $Mode, and the folder's default for it.
Function ApplyMode
  ${If} $Mode == machine
    SetShellVarContext all
  ${Else}
    SetShellVarContext current
  ${EndIf}
  ${If} $EarlierMode != ""
  ${AndIf} $Mode == $EarlierMode
    StrCpy $INSTDIR $EarlierFolder
  ${ElseIf} $FolderGiven != 1
    ${If} $Mode == machine
      StrCpy $INSTDIR "$PROGRAMFILES64\recordbook"
    ${ElseIf} $Mode == user
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\recordbook"
    ${Else}
      StrCpy $INSTDIR "$DOCUMENTS\recordbook"
    ${EndIf}
  ${EndIf}
FunctionEnd

; The home of $Mode: %ProgramData% per machine (the shell context is "all"), the user's
; application data, or the program's own folder.
Function SetHome
  ${If} $Mode == machine
    SetShellVarContext all
    StrCpy $Home "$APPDATA\recordbook"
  ${ElseIf} $Mode == user
    SetShellVarContext current
    StrCpy $Home "$APPDATA\recordbook"
  ${Else}
    SetShellVarContext current
    StrCpy $Home "$INSTDIR"
  ${EndIf}
FunctionEnd

; Pushes 1 when files can be made in $INSTDIR (made if missing), 0 otherwise.
Function FolderWritable
  ClearErrors
  CreateDirectory "$INSTDIR"
  FileOpen $0 "$INSTDIR\recordbook-setup.tmp" w
  ${If} ${Errors}
    Push 0
  ${Else}
    FileClose $0
    Delete "$INSTDIR\recordbook-setup.tmp"
    Push 1
  ${EndIf}
FunctionEnd

!macro REFUSE_UNWRITABLE
  MessageBox MB_ICONSTOP "无法写入所选的文件夹：$\n$INSTDIR$\n$\n便携安装把数据库、设置和日志放在程序所在的文件夹里，仅为当前用户安装也不能写入需要管理员权限的文件夹。请选择一个可以写入的文件夹（例如 D:\记录簿）。" /SD IDOK
!macroend

Function SkipWhenElevated
  ${If} $Elevated == 1
    Abort
  ${EndIf}
FunctionEnd

Function ModePage
  ${If} $Elevated == 1
    Abort
  ${EndIf}
  !insertmacro MUI_HEADER_TEXT "安装方式" "选择为谁安装${NAME}。"
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateRadioButton} 0 0 100% 12u "为所有用户安装（需要管理员权限）"
  Pop $MachineChoice
  ${NSD_CreateLabel} 12u 13u 95% 18u "程序装入 Program Files，数据放在 %ProgramData%\recordbook；作为 Windows 服务开机运行，无人登录时也能使用。"
  Pop $0
  ${NSD_CreateRadioButton} 0 34u 100% 12u "仅为当前用户安装"
  Pop $UserChoice
  ${NSD_CreateLabel} 12u 47u 95% 18u "无需管理员权限。程序装入 %LOCALAPPDATA%\Programs，数据放在 %APPDATA%\recordbook。"
  Pop $0
  ${NSD_CreateRadioButton} 0 68u 100% 12u "便携安装（程序与数据放在所选的同一文件夹）"
  Pop $PortableChoice
  ${NSD_CreateCheckbox} 0 88u 100% 12u "登录 Windows 时启动控制窗口"
  Pop $LogonBox
  ${NSD_CreateLabel} 0 106u 45% 12u "防火墙（为所有用户安装时）："
  Pop $0
  ${NSD_CreateDropList} 46% 104u 54% 60u ""
  Pop $FirewallList
  ${NSD_CB_AddString} $FirewallList "仅允许专用网络访问（推荐）"
  ${NSD_CB_AddString} $FirewallList "允许专用网络和域网络访问"
  ${NSD_CB_AddString} $FirewallList "允许所有网络访问（包括公用网络）"
  ${NSD_CB_AddString} $FirewallList "不添加防火墙规则"
  ${If} $Firewall == domain
    ${NSD_CB_SelectString} $FirewallList "允许专用网络和域网络访问"
  ${ElseIf} $Firewall == all
    ${NSD_CB_SelectString} $FirewallList "允许所有网络访问（包括公用网络）"
  ${ElseIf} $Firewall == none
    ${NSD_CB_SelectString} $FirewallList "不添加防火墙规则"
  ${Else}
    ${NSD_CB_SelectString} $FirewallList "仅允许专用网络访问（推荐）"
  ${EndIf}
  ${If} $Mode == machine
    ${NSD_Check} $MachineChoice
  ${ElseIf} $Mode == user
    ${NSD_Check} $UserChoice
  ${Else}
    ${NSD_Check} $PortableChoice
  ${EndIf}
  ${If} $Logon == 1
    ${NSD_Check} $LogonBox
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function ModePageLeave
  ${NSD_GetState} $MachineChoice $0
  ${NSD_GetState} $UserChoice $1
  ${If} $0 == ${BST_CHECKED}
    StrCpy $Mode machine
  ${ElseIf} $1 == ${BST_CHECKED}
    StrCpy $Mode user
  ${Else}
    StrCpy $Mode portable
  ${EndIf}
  ${NSD_GetState} $LogonBox $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $Logon 1
  ${Else}
    StrCpy $Logon 0
  ${EndIf}
  ${NSD_GetText} $FirewallList $0
  ${If} $0 == "允许专用网络和域网络访问"
    StrCpy $Firewall domain
  ${ElseIf} $0 == "允许所有网络访问（包括公用网络）"
    StrCpy $Firewall all
  ${ElseIf} $0 == "不添加防火墙规则"
    StrCpy $Firewall none
  ${Else}
    StrCpy $Firewall private
  ${EndIf}
  Call IsAdministrator
  Pop $0
  ${If} $Mode == machine
  ${AndIf} $0 != "Admin"
    ; Again, elevated, with the choices so far; the password is asked there, never passed on.
    StrCpy $1 "/ALLUSERS /ELEVATED /FIREWALL=$Firewall"
    ${If} $Logon == 1
      StrCpy $1 "$1 /LOGON"
    ${EndIf}
    HideWindow
    ClearErrors
    ExecShellWait "runas" "$EXEPATH" "$1"
    ${If} ${Errors}
      BringToFront
      MessageBox MB_ICONEXCLAMATION "为所有用户安装需要管理员权限。请以管理员身份确认，或选择“仅为当前用户安装”。"
      Abort
    ${EndIf}
    Quit
  ${EndIf}
  Call ApplyMode
FunctionEnd

Function FolderPageLeave
  Call FolderWritable
  Pop $0
  ${If} $0 != 1
    !insertmacro REFUSE_UNWRITABLE
    Abort
  ${EndIf}
FunctionEnd

Function PasswordPage
  Call SetHome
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
  ${If} $INSTDIR != ""
    StrCpy $FolderGiven 1
  ${EndIf}
  ; An earlier installation's way and folder are the defaults: per machine first.
  ReadRegStr $EarlierFolder HKLM "${SETTINGS_KEY}" "InstallDir"
  ${If} $EarlierFolder != ""
    StrCpy $EarlierMode machine
  ${Else}
    ReadRegStr $EarlierFolder HKCU "${SETTINGS_KEY}" "InstallDir"
    ReadRegStr $EarlierMode HKCU "${SETTINGS_KEY}" "Mode"
  ${EndIf}
  ; A folder given elsewhere is another installation.
  ${If} $EarlierFolder == ""
    StrCpy $EarlierMode ""
  ${ElseIf} $FolderGiven == 1
  ${AndIf} $INSTDIR != $EarlierFolder
    StrCpy $EarlierMode ""
  ${EndIf}
  Call IsAdministrator
  Pop $0
  ${If} $EarlierMode != ""
    StrCpy $Mode $EarlierMode
  ${ElseIf} $0 == "Admin"
    StrCpy $Mode machine
  ${Else}
    StrCpy $Mode user
  ${EndIf}
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/ALLUSERS" $R1
  ${IfNot} ${Errors}
    StrCpy $Mode machine
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/CURRENTUSER" $R1
  ${IfNot} ${Errors}
    StrCpy $Mode user
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/PORTABLE" $R1
  ${IfNot} ${Errors}
    StrCpy $Mode portable
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/LOGON" $R1
  ${IfNot} ${Errors}
    StrCpy $Logon 1
  ${EndIf}
  ClearErrors
  ${GetOptions} $R0 "/ELEVATED" $R1
  ${IfNot} ${Errors}
    StrCpy $Elevated 1
  ${EndIf}
  ${GetOptions} $R0 "/ADMINPASSWORD=" $AdminPassword
  StrCpy $Firewall private
  ClearErrors
  ${GetOptions} $R0 "/FIREWALL=" $R1
  ${IfNot} ${Errors}
    ; StrCmp ignores letter case.
    ${If} $R1 == "DOMAIN"
      StrCpy $Firewall domain
    ${ElseIf} $R1 == "ALL"
      StrCpy $Firewall all
    ${ElseIf} $R1 == "NONE"
      StrCpy $Firewall none
    ${ElseIf} $R1 != "PRIVATE"
      MessageBox MB_ICONSTOP "/FIREWALL= 只能是 PRIVATE、DOMAIN、ALL 或 NONE。" /SD IDOK
      SetErrorLevel ${REFUSED}
      Quit
    ${EndIf}
  ${EndIf}
  Call ApplyMode
  ${If} ${Silent}
    ${If} $Mode == machine
    ${AndIf} $0 != "Admin"
      MessageBox MB_ICONSTOP "为所有用户安装需要管理员权限：请以管理员身份运行。" /SD IDOK
      SetErrorLevel ${NEEDS_ELEVATION}
      Quit
    ${EndIf}
    Call FolderWritable
    Pop $R1
    ${If} $R1 != 1
      !insertmacro REFUSE_UNWRITABLE
      SetErrorLevel ${REFUSED}
      Quit
    ${EndIf}
    Call SetHome
    StrLen $R1 $AdminPassword
    ${If} $R1 < ${MIN_PASSWORD}
    ${AndIfNot} ${FileExists} "$Home\vazur.db"
      MessageBox MB_ICONSTOP "静默安装需要 /ADMINPASSWORD=密码（至少 ${MIN_PASSWORD} 个字符）。" /SD IDOK
      SetErrorLevel ${REFUSED}
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

; The uninstaller of a per-machine installation (the one HKLM names) works in HKLM and the
; shared folders, and starts itself again elevated when it is not.
Function un.onInit
  SetRegView 64
  ReadRegStr $0 HKLM "${SETTINGS_KEY}" "InstallDir"
  ${If} $0 == $INSTDIR
    StrCpy $Mode machine
    SetShellVarContext all
    UserInfo::GetAccountType
    Pop $0
    ${If} $0 != "Admin"
      ${GetParameters} $R0
      ClearErrors
      ExecShellWait "runas" "$EXEPATH" "$R0 _?=$INSTDIR"
      ${If} ${Errors}
        MessageBox MB_ICONSTOP "卸载为所有用户安装的${NAME}需要管理员权限。" /SD IDOK
        SetErrorLevel ${NEEDS_ELEVATION}
      ${EndIf}
      Quit
    ${EndIf}
  ${Else}
    StrCpy $Mode user
    SetShellVarContext current
  ${EndIf}
  ReadRegStr $Home SHCTX "${SETTINGS_KEY}" "Home"
FunctionEnd

Section "Uninstall"
  ${If} $Mode == machine
    nsExec::ExecToLog '"$SYSDIR\net.exe" stop ${SERVICE}'
    Pop $0
  ${EndIf}
  Call un.CloseProgram
  ${If} $Mode == machine
    nsExec::ExecToLog '"$INSTDIR\recordbook.exe" --uninstall-service'
    Pop $0
    nsExec::ExecToLog '"$SYSDIR\netsh.exe" advfirewall firewall delete rule name="${FIREWALL_RULE}"'
    Pop $0
  ${EndIf}

  Delete "$INSTDIR\recordbook.exe"
  Delete "$INSTDIR\uninstall.exe"
  Delete "$SMPROGRAMS\${NAME}\${SHORTCUT}.lnk"
  Delete "$SMPROGRAMS\${NAME}\卸载${NAME}.lnk"
  RMDir "$SMPROGRAMS\${NAME}"
  DeleteRegValue SHCTX "${RUN_KEY}" "recordbook"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  ; The way and the home stay for a later installation, unless the home goes below.
  DeleteRegValue SHCTX "${SETTINGS_KEY}" "InstallDir"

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
    DeleteRegKey SHCTX "${SETTINGS_KEY}"
  ${EndIf}
  RMDir "$INSTDIR"
SectionEnd
