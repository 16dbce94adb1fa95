#!/usr/bin/env bash
# Packs BUILD_FOLDER/recordbook-setup.exe with Debian's makensis from dist/windows/installer.nsi,
# and tests it under Wine: an interactive installation worked page by page on a virtual X
# display (its password page refusing a short password; screenshots into
# BUILD_FOLDER/installer-test/), the files, the home, the Start-menu entry (started, the program
# serves from that home and signs the administrator in with the password typed, not with the
# starter one); uninstall keeping the database; a silent installation that keeps the database's
# password, with the start at log-on; uninstall removing the home with /REMOVEDATA; a silent
# installation refused without /ADMINPASSWORD= and done with it; a portable installation into a
# folder of Chinese characters.
# Usage: tools/windows/installer.sh [--no-tests] [BUILD_FOLDER]   (default build-win)
# The tests run in a Wine prefix of their own, made afresh: BUILD_FOLDER/wine-installer.
set -euo pipefail
source "$(dirname "$0")/env.sh"  # compile_helper; the settings below are this script's own

cd "$(dirname "$0")/../.."
root=$PWD
tests=1
if [[ "${1:-}" == "--no-tests" ]]; then
  tests=0
  shift
fi
build=${1:-build-win}
wine=/usr/lib/wine/wine64

# The starter settings, as ./run.sh writes them.
stage=$root/$build/installer
rm -rf "$stage" && mkdir -p "$stage"
printf '[SERVER]\r\nport=8080\r\nadminpassword=tovel\r\noverduedays=30\r\nreports=1\r\n' \
  >"$stage/webserver.ini"
# The version of the program's own version information; a build without one (no window, so no
# resources) takes the project's.
version_of() {
  x86_64-w64-mingw32-windres -J coff -O rc -i "$1" 2>/dev/null |
    sed -n 's/^ *VALUE "ProductVersion", "\([0-9.]*\)".*/\1/p' | head -1
}
version=$(version_of "$build/recordbook.exe")
[[ -n $version ]] || version=$(sed -n 's/^project(recordbook VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
if [[ -z $version ]]; then
  echo "installer: neither recordbook.exe nor CMakeLists.txt names a version: 0.0.0" >&2
  version=0.0.0
fi
year=$(date -u -d "@${SOURCE_DATE_EPOCH:-$(date +%s)}" +%Y)
makensis -V2 -DPROGRAM="$root/$build/recordbook.exe" -DSTARTER="$stage/webserver.ini" \
  -DVERSION="$version" -DYEAR="$year" -DICON="$root/res/active.ico" \
  -DOUTFILE="$root/$build/recordbook-setup.exe" dist/windows/installer.nsi
echo "installer: $build/recordbook-setup.exe, version $version"
((tests)) || exit 0

export WINEPREFIX=$root/$build/wine-installer WINEDEBUG=-all
out=$root/$build/installer-test
rm -rf "$out" && mkdir -p "$out"
# The probe that works the installer's pages from inside Wine (tools/windows/setup-probe.cpp).
compile_helper tools/windows/setup-probe.cpp "$build/setup-probe.exe"
compile_helper tools/windows/netsh-recorder.cpp "$build/netsh-recorder.exe"
probe() { "$wine" "$build/setup-probe.exe" "$@"; }
shot() { import -window root -display "$DISPLAY" "$out/$1.png"; }
# The program started from the Start menu opens its window: an X display for it.
export DISPLAY=${RB_TEST_DISPLAY:-:92}
xvfb=
if ! xdpyinfo -display "$DISPLAY" >/dev/null 2>&1; then
  Xvfb "$DISPLAY" -screen 0 1024x768x24 -nolisten tcp &
  xvfb=$!
  for _ in $(seq 1 50); do xdpyinfo -display "$DISPLAY" >/dev/null 2>&1 && break; sleep 0.1; done
fi
cleanup() {
  "${wine%64}server64" -k 2>/dev/null || true
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT
rm -rf "$WINEPREFIX"
"$wine" wineboot -i >/dev/null 2>&1
# One virtual desktop for the installer's windows, and the Chinese glyphs of Debian's WenQuanYi
# font linked to the dialog fonts as a Chinese Windows links its own.
"$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d rb /f >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v rb /d 1024x768 /f >/dev/null 2>&1
for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif" "Segoe UI"; do
  "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
    /v "$face" /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null 2>&1
done
# The Chinese pages ask for 宋体 (SimSun), which Debian does not have.
for face in 宋体 SimSun; do
  "$wine" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$face" /d 'WenQuanYi Micro Hei' \
    /f >/dev/null 2>&1
done

die() {
  echo "installer: FAILED: $*" >&2
  exit 1
}
unix() { "$wine" winepath -u "$1" 2>/dev/null; }
winappdata=$("$wine" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
appdata=$(unix "$winappdata")
winlocalappdata=$("$wine" cmd /c echo %LOCALAPPDATA% 2>/dev/null | tr -d '\r')
# The program installed for the current user, its home, and the Start-menu folder.
winprogram="$winlocalappdata\\Programs\\recordbook"
program=$(unix "$winprogram")
home="$appdata/recordbook"
menu="$appdata/Microsoft/Windows/Start Menu/Programs/记录簿借还系统"
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
uninstall_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\recordbook'
# The same installed for all users.
machine_program="$WINEPREFIX/drive_c/Program Files/recordbook"
machine_home="$WINEPREFIX/drive_c/ProgramData/recordbook"
machine_menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/记录簿借还系统"
setup="Z:${root//\//\\}\\$build\\recordbook-setup.exe"
# The uninstaller runs a copy of itself and returns at once (its in-place option _?= cannot pass
# Wine's quoting of a path with blanks): the work is done when Wine's last process has ended.
uninstall() {
  "$wine" "$1\\uninstall.exe" /S "${@:2}"
  "${wine%64}server64" -w
}
logon_entry() { "$wine" reg query "${1:-HKCU}${run_key#HKCU}" /v recordbook 2>/dev/null | tr -d '\r' | grep recordbook || true; }
has_key() { "$wine" reg query "$1" >/dev/null 2>&1; }
# Where a sign-in as admin with a password lands: adminusers.vexa when it is right.
landing() {
  curl -s -o /dev/null -w '%{redirect_url}' --data-urlencode username=admin \
    --data-urlencode "password=$2" "http://127.0.0.1:$1/signin.vexa"
}
# The installed program serving HOME (Windows path) on PORT, started headless in the background.
serve() {
  sed -i "s/^port=.*/port=$2\r/" "$(unix "$1")/webserver.ini"
  "$wine" "$3" --home "$1" --headless >/dev/null 2>&1 &
  wait_for "$2"
}
wait_for() {
  for _ in $(seq 1 120); do
    curl -s -o /dev/null "http://127.0.0.1:$1/" && return 0
    sleep 0.5
  done
  die "nothing answers on port $1"
}
# The administrator signs in with PASSWORD, and no longer with the starter password.
signs_in() {
  [[ $(landing "$1" "$2") == */adminusers.vexa ]] || die "admin cannot sign in with the password set"
  [[ $(landing "$1" tovel) != */admin* ]] || die "the starter password still signs admin in"
}
# The process ids of the running recordbook.exe, as Windows sees them (Wine's tasklist prints
# nothing; its wmic writes UTF-16).
pids() {
  "$wine" wmic process get name,processid 2>/dev/null | iconv -f UTF-16 -t UTF-8 | tr -d '\r' |
    awk 'tolower($1) == "recordbook.exe" { print $2 }' | sort | tr '\n' ' '
}
kept() {
  [[ $(sqlite3 "$home/vazur.db" "SELECT Name FROM Operators WHERE CID='k1'") == kept ]] ||
    die "$1 did not keep the database's rows"
  grep -q '^overduedays=45' "$home/webserver.ini" || die "$1 did not keep the changed webserver.ini"
}
stop_wine() {
  "${wine%64}server64" -k
  "${wine%64}server64" -w
}

echo "installer: interactive install, the password page refusing a short password"
typed='Typed-Pass-1'
"$wine" "$setup" >/dev/null 2>&1 &
installer=$!
probe wait "欢迎安装 记录簿借还系统 $version" || die "no welcome page"
shot 0-welcome
probe click "下一步"
probe wait "安装方式" || die "no page of the ways to install"
# Wine runs every program as an administrator: the per-machine way is the default.
[[ $(probe checked "为所有用户安装" | tr -d '\r') == 1 ]] || die "为所有用户安装 is not the default"
probe click "仅为当前用户安装"
shot 1-ways
probe click "下一步"
probe wait "选择安装位置" || die "no folder page"
probe click "下一步"
probe wait "管理员密码至少 8 个字符" || die "no password page"
# The footer names the product and its version (the welcome and finish pages have none).
probe texts | tr -d '\r' >"$out/password.txt"
grep -qx "Static: 记录簿借还系统 $version" "$out/password.txt" || die "the footer does not name the version"
probe type 0 'short12'
probe type 1 'short12'
shot 2-password-short
probe click "安装"
probe wait "至少需要 8 个字符" || die "a short password was not refused"
shot 3-password-refused
probe click "OK"  # Wine's English message box
probe type 0 "$typed"
probe type 1 "$typed-typo"
probe click "安装"
probe wait "两次输入的密码不一致" || die "two different passwords were not refused"
probe click "OK"  # Wine's English message box
probe type 1 "$typed"
shot 4-password-typed
probe click "安装"
probe wait "记录簿借还系统 安装完成" || die "no finish page"
shot 5-finish
probe texts | tr -d '\r' >"$out/finish.txt"
[[ $(probe checked "立即运行" | tr -d '\r') == 1 ]] || die "立即运行 is not ticked"
# 立即运行 starts the program on its home: on a port of the test's own.
port=$((20000 + RANDOM % 20000))
sed -i "s/^port=.*/port=$port\r/" "$home/webserver.ini"
probe click "完成"
wait "$installer" || die "the interactive installer ended with $?"
wait_for "$port"
stop_wine

echo "installer: the version information and the uninstall entry"
for exe in "$build/recordbook-setup.exe" "$program/uninstall.exe"; do
  x86_64-w64-mingw32-windres -J coff -O rc -i "$exe" >"$out/${exe##*/}.rc"
  [[ $(version_of "$exe") == "$version" ]] || die "$exe has no version $version"
  # windres leaves out a version of zeros.
  [[ $version == 0.0.0 ]] || grep -q "^ *PRODUCTVERSION ${version//./, }, 0" "$out/${exe##*/}.rc" ||
    die "$exe has no product version number"
  # 记录簿借还系统, as windres writes it.
  grep -qF 'VALUE "ProductName", L"\x8bb0\x5f55\x7c3f\x501f\x8fd8\x7cfb\x7edf"' "$out/${exe##*/}.rc" ||
    die "$exe has no product name"
done
# Exported, in UTF-16 (reg query prints Chinese as "?" into a pipe).
has_key "HKLM\\$uninstall_key" && die "a current user's installation has an uninstall entry for all users"
"$wine" reg export "HKCU\\$uninstall_key" \
  'C:\uninstall-entry.reg' /y >/dev/null 2>&1 || die "no uninstall entry"
iconv -f UTF-16 -t UTF-8 "$WINEPREFIX/drive_c/uninstall-entry.reg" | tr -d '\r' >"$out/uninstall-entry.txt"
entry() { sed -n "s/^\"$1\"=\"\\{0,1\\}\\([^\"]*\\)\"\\{0,1\\}\$/\\1/p" "$out/uninstall-entry.txt"; }
[[ $(entry DisplayName) == 记录簿借还系统 && $(entry DisplayVersion) == "$version" &&
  $(entry Publisher) == recordbook && $(entry DisplayIcon) == *'\\recordbook.exe,0' &&
  $(entry URLInfoAbout) == http://localhost:8080/help.html ]] ||
  die "the uninstall entry's values: $(cat "$out/uninstall-entry.txt")"
size=$((16#$(entry EstimatedSize | sed 's/^dword://')))
((size > 1000 && size < 100000)) || die "EstimatedSize $size KB is not the program's size"
[[ -f $program/recordbook.exe && -f $program/uninstall.exe ]] || die "no program files"
[[ -f "$menu/记录簿借还系统.lnk" ]] || die "no Start-menu entry"
[[ $(sqlite3 "$home/vazur.db" "SELECT count(*) FROM sqlite_master WHERE type='table'
  AND name IN ('UsrList', 'Operators', 'OperationLog')") == 3 ]] ||
  die "no database with its three tables in $home"
grep -q '^adminpassword=tovel' "$home/webserver.ini" || die "no starter webserver.ini"
[[ -z $(logon_entry) ]] || die "a start at log-on nobody asked for"

[[ -z $(grep -rl "$typed" "$home" "$WINEPREFIX/drive_c/users" 2>/dev/null) ]] ||
  die "the password stands in the clear in a file"

echo "installer: the Start-menu entry starts the program with that home and the password typed"
port=$((20000 + RANDOM % 20000))
sed -i "s/^port=.*/port=$port\r/" "$home/webserver.ini"
"$wine" start /unix "$menu/记录簿借还系统.lnk"
wait_for "$port"
[[ $(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/") == 302 ]] ||
  die "the program started from the Start menu does not answer on its home's port"
signs_in "$port" "$typed"

echo "installer: a silent upgrade with the program running closes it, replaces it and starts it again"
sqlite3 "$home/vazur.db" "INSERT INTO Operators(CID, Name, Password) VALUES ('k1', 'kept', 'x')" ||
  die "cannot write a row"
printf 'overduedays=45\r\n' >>"$home/webserver.ini"
sed -i '/^overduedays=30/d' "$home/webserver.ini"
before=$(pids)
[[ -n $before ]] || die "tasklist does not show the running program"
touch -d 2000-01-01 "$program/recordbook.exe"
"$wine" "$setup" /S || die "the upgrade ended with $?"
[[ $(stat -c %Y "$program/recordbook.exe") != $(date -d 2000-01-01 +%s) ]] ||
  die "the upgrade left the old program"
wait_for "$port"
after=$(pids)
[[ -n $after && $after != "$before" ]] || die "the program was not started again ($before, then $after)"
kept "the upgrade"
signs_in "$port" "$typed"

echo "installer: uninstall with the program running ends it and keeps the data"
uninstall "$winprogram"
[[ -z $(pids) ]] || die "the program still runs after uninstall: $(pids)"
! curl -s -o /dev/null "http://127.0.0.1:$port/" || die "the uninstalled program still serves"
[[ ! -e $program ]] || die "the program's folder is still there: $(ls "$program")"
[[ ! -e "$menu/记录簿借还系统.lnk" ]] || die "the Start-menu entry is still there"
kept "uninstall"

echo "installer: install again silently with the start at log-on; the home and its password are kept"
"$wine" "$setup" /S /CURRENTUSER /LOGON || die "the installer ended with $?"
kept "the second installation"
logon_entry | grep -q -- '--home' || die "no start at log-on"
serve "$winappdata\\recordbook" "$port" "$winprogram\\recordbook.exe"
signs_in "$port" "$typed"
stop_wine

echo "installer: uninstall with /REMOVEDATA removes the home"
uninstall "$winprogram" /REMOVEDATA
[[ ! -e $home ]] || die "the home is still there: $(ls "$home")"
[[ -z $(logon_entry) ]] || die "the start at log-on is still there"

echo "installer: a silent installation without a home needs /ADMINPASSWORD="
status=0
"$wine" "$setup" /S /CURRENTUSER || status=$?
[[ $status == 2 && ! -e $program/recordbook.exe ]] ||
  die "a silent installation without a password ended with $status"
silent='Silent-Pass-2'
"$wine" "$setup" /S /CURRENTUSER "/ADMINPASSWORD=$silent" || die "the installer ended with $?"
serve "$winappdata\\recordbook" "$port" "$winprogram\\recordbook.exe"
signs_in "$port" "$silent"
stop_wine
[[ -z $(grep -rl "$silent" "$home" "$WINEPREFIX/drive_c/users" 2>/dev/null) ]] ||
  die "the password stands in the clear in a file"
uninstall "$winprogram" /REMOVEDATA

echo "installer: for all users: Program Files, the home in ProgramData, HKLM, the service, the firewall"
# Wine's netsh has no firewall: what it says is kept, and a recorder takes its place.
"$wine" netsh advfirewall firewall add rule name=test dir=in action=allow protocol=TCP \
  localport=8080 2>&1 | tr -d '\r' >"$out/wine-netsh.txt" || true
cp "$build/netsh-recorder.exe" "$WINEPREFIX/drive_c/windows/system32/netsh.exe"
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;netsh.exe=n"
export RB_NETSH_LOG="Z:${out//\//\\}\netsh.log"
machine='Machine-Pass-4'
"$wine" "$setup" /S /ALLUSERS /LOGON "/ADMINPASSWORD=$machine" || die "the installer ended with $?"
rule='advfirewall firewall add rule name="记录簿借还系统" dir=in action=allow protocol=TCP localport=8080'
rule+=' profile=private program="C:\Program Files\recordbook\recordbook.exe" enable=yes'
grep -qF "$rule" "$out/netsh.log" || die "no firewall rule for private networks: $(cat "$out/netsh.log")"
[[ -f $machine_program/recordbook.exe && -f $machine_home/vazur.db && -f "$machine_menu/记录簿借还系统.lnk" ]] ||
  die "the per-machine installation lacks the program, its home or the Start-menu entry"
[[ ! -e $home && ! -e $program ]] || die "the per-machine installation wrote into the user's folders"
has_key "HKLM\\$uninstall_key" || die "no uninstall entry for all users"
has_key "HKCU\\$uninstall_key" && die "an uninstall entry of the current user"
logon_entry HKLM | grep -q -- '--home "C:\\ProgramData\\recordbook"' || die "no start at log-on for all users"
[[ -z $(logon_entry) ]] || die "a start at log-on of the current user"
# What Wine makes of the Users group's right to change the home, and of the service.
"$wine" icacls 'C:\ProgramData\recordbook' 2>&1 | tr -d '\r' >"$out/machine-icacls.txt" || true
"$wine" sc query recordbook 2>&1 | tr -d '\r' >"$out/machine-service.txt" || true
service_key='HKLM\System\CurrentControlSet\Services\recordbook'
"$wine" reg query "$service_key" 2>&1 | tr -d '\r' >"$out/machine-service-key.txt" ||
  die "no service recordbook"
grep -qF -- '"--service" "--home" "C:\ProgramData\recordbook"' "$out/machine-service-key.txt" &&
  grep -qE '^ *Start +REG_DWORD +0x2$' "$out/machine-service-key.txt" ||
  die "no service started at boot on the per-machine home: $(cat "$out/machine-service-key.txt")"
serve 'C:\ProgramData\recordbook' "$port" 'C:\Program Files\recordbook\recordbook.exe'
signs_in "$port" "$machine"
stop_wine
uninstall 'C:\Program Files\recordbook' /REMOVEDATA
[[ ! -e $machine_program && ! -e $machine_home && ! -e $machine_menu ]] ||
  die "the per-machine uninstall left the program, its home or the Start-menu folder"
has_key "HKLM\\$uninstall_key" && die "the uninstall entry for all users is still there"
has_key "$service_key" && die "the service is still registered"
[[ $(tail -1 "$out/netsh.log") == *'advfirewall firewall delete rule name="记录簿借还系统"' ]] ||
  die "the uninstaller did not remove the firewall rule"
: >"$out/netsh.log"
"$wine" "$setup" /S /ALLUSERS /FIREWALL=ALL "/ADMINPASSWORD=$machine" || die "the installer ended with $?"
grep -qF 'localport=8080 profile=any ' "$out/netsh.log" || die "/FIREWALL=ALL did not open every network"
: >"$out/netsh.log"
"$wine" "$setup" /S /ALLUSERS /FIREWALL=NONE || die "the installer ended with $?"
! grep -q 'add rule' "$out/netsh.log" || die "/FIREWALL=NONE added a rule"
grep -q 'delete rule' "$out/netsh.log" || die "/FIREWALL=NONE kept the earlier rule"
uninstall 'C:\Program Files\recordbook' /REMOVEDATA
[[ -z $(logon_entry HKLM) ]] || die "the start at log-on for all users is still there"

echo "installer: a current user's installation adds no firewall rule"
: >"$out/netsh.log"
"$wine" "$setup" /S /CURRENTUSER /ADMINPASSWORD=Portable-3 || die "the installer ended with $?"
[[ ! -s $out/netsh.log ]] || die "a current user's installation ran netsh: $(cat "$out/netsh.log")"
uninstall "$winprogram" /REMOVEDATA

echo "installer: a portable installation into a folder that cannot be written is refused"
status=0
"$wine" "$setup" /S /PORTABLE /ADMINPASSWORD=Portable-3 '/D=Z:\proc\记录簿' || status=$?
[[ $status == 2 ]] || die "the installation into a folder that cannot be written ended with $status"

echo "installer: portable installation"
# No blank in this folder's name: Wine quotes an argument that has one, and /D= takes no quotes.
portable_unix="$WINEPREFIX/drive_c/便携记录簿"
"$wine" "$setup" /S /PORTABLE /ADMINPASSWORD=Portable-3 '/D=C:\便携记录簿' ||
  die "the installer ended with $?"
[[ -f $portable_unix/recordbook.exe && -f $portable_unix/vazur.db && -f $portable_unix/webserver.ini ]] ||
  die "the portable folder lacks the program or its home"
[[ ! -e $home ]] || die "a portable installation made a home in the application-data folder"
uninstall 'C:\便携记录簿'
[[ ! -e $portable_unix/recordbook.exe && -f $portable_unix/vazur.db ]] ||
  die "the portable uninstall did not keep the database alone"
echo "installer: passed"
