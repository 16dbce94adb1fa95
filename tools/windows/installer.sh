#!/usr/bin/env bash
# Packs BUILD_FOLDER/recordbook-setup.exe with Debian's makensis from dist/windows/installer.nsi,
# and tests it under Wine in silent mode: install, the files, the home, the Start-menu entry
# (started, the program serves from that home); uninstall keeping the database; install with the
# start at log-on and uninstall removing the home with /REMOVEDATA; a portable installation into
# a folder of Chinese characters.
# Usage: tools/windows/installer.sh [--no-tests] [BUILD_FOLDER]   (default build-win)
# The tests run in a Wine prefix of their own, made afresh: BUILD_FOLDER/wine-installer.
set -euo pipefail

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
makensis -V2 -DPROGRAM="$root/$build/recordbook.exe" -DSTARTER="$stage/webserver.ini" \
  -DOUTFILE="$root/$build/recordbook-setup.exe" dist/windows/installer.nsi
echo "installer: $build/recordbook-setup.exe"
((tests)) || exit 0

export WINEPREFIX=$root/$build/wine-installer WINEDEBUG=-all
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

die() {
  echo "installer: FAILED: $*" >&2
  exit 1
}
unix() { "$wine" winepath -u "$1" 2>/dev/null; }
appdata=$(unix "$("$wine" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')")
program_files="$WINEPREFIX/drive_c/Program Files/recordbook"
home="$appdata/recordbook"
menu="$appdata/Microsoft/Windows/Start Menu/Programs/记录簿借还系统"
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
setup="Z:${root//\//\\}\\$build\\recordbook-setup.exe"
# The uninstaller runs a copy of itself and returns at once (its in-place option _?= cannot pass
# Wine's quoting of a path with blanks): the work is done when Wine's last process has ended.
uninstall() {
  "$wine" "$1\\uninstall.exe" /S "${@:2}"
  "${wine%64}server64" -w
}
logon_entry() { "$wine" reg query "$run_key" /v recordbook 2>/dev/null | tr -d '\r' | grep recordbook || true; }

echo "installer: silent install"
"$wine" "$setup" /S || die "the installer ended with $?"
[[ -f $program_files/recordbook.exe && -f $program_files/uninstall.exe ]] || die "no program files"
[[ -f "$menu/记录簿借还系统.lnk" ]] || die "no Start-menu entry"
[[ $(sqlite3 "$home/vazur.db" "SELECT count(*) FROM sqlite_master WHERE type='table'
  AND name IN ('UsrList', 'Operators', 'OperationLog')") == 3 ]] ||
  die "no database with its three tables in $home"
grep -q '^port=8080' "$home/webserver.ini" || die "no starter webserver.ini"
[[ -z $(logon_entry) ]] || die "a start at log-on nobody asked for"

echo "installer: the Start-menu entry starts the program with that home"
port=$((20000 + RANDOM % 20000))
sed -i "s/^port=.*/port=$port\r/" "$home/webserver.ini"
"$wine" start /unix "$menu/记录簿借还系统.lnk"
for _ in $(seq 1 120); do
  curl -s -o /dev/null "http://127.0.0.1:$port/" && break
  sleep 0.5
done
[[ $(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/") == 302 ]] ||
  die "the program started from the Start menu does not answer on its home's port"
"${wine%64}server64" -k
"${wine%64}server64" -w

echo "installer: uninstall keeps the database"
sqlite3 "$home/vazur.db" "INSERT INTO Operators(CID, Name, Password) VALUES ('k1', 'kept', 'x')" ||
  die "cannot write a row"
uninstall 'C:\Program Files\recordbook'
[[ ! -e $program_files ]] || die "the program's folder is still there: $(ls "$program_files")"
[[ ! -e "$menu/记录簿借还系统.lnk" ]] || die "the Start-menu entry is still there"
[[ $(sqlite3 "$home/vazur.db" "SELECT Name FROM Operators WHERE CID='k1'") == kept ]] ||
  die "the database was not kept"

echo "installer: install again with the start at log-on; the home is taken over"
"$wine" "$setup" /S /LOGON || die "the installer ended with $?"
[[ $(sqlite3 "$home/vazur.db" "SELECT Name FROM Operators WHERE CID='k1'") == kept ]] ||
  die "the second installation did not keep the database"
logon_entry | grep -q -- '--home' || die "no start at log-on"

echo "installer: uninstall with /REMOVEDATA removes the home"
uninstall 'C:\Program Files\recordbook' /REMOVEDATA
[[ ! -e $home ]] || die "the home is still there: $(ls "$home")"
[[ -z $(logon_entry) ]] || die "the start at log-on is still there"

echo "installer: portable installation"
# No blank in this folder's name: Wine quotes an argument that has one, and /D= takes no quotes.
portable_unix="$WINEPREFIX/drive_c/便携记录簿"
"$wine" "$setup" /S /PORTABLE '/D=C:\便携记录簿' || die "the installer ended with $?"
[[ -f $portable_unix/recordbook.exe && -f $portable_unix/vazur.db && -f $portable_unix/webserver.ini ]] ||
  die "the portable folder lacks the program or its home"
[[ ! -e $home ]] || die "a portable installation made a home in the application-data folder"
uninstall 'C:\便携记录簿'
[[ ! -e $portable_unix/recordbook.exe && -f $portable_unix/vazur.db ]] ||
  die "the portable uninstall did not keep the database alone"
echo "installer: passed"
