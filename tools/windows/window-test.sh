#!/usr/bin/env bash
# Tests the Windows control window and tray icon of build-win/recordbook.exe under Wine on a
# virtual X display: starts it with a fresh home on a port that is taken (the failed state, its
# message box and error-log record), checks the states, Stop and Start, that closing
# and minimising only hide it, the tray icon's clicks and menu, that a second start exits and
# brings the first window forward, and Exit with its question; that `--close` of another start
# ends it cleanly; that with the service of the service manager installed the window shows and
# drives that service instead of a server of its own; takes screenshots of the window and of the
# tray menu into build-win/window-test/.
# Usage: tools/windows/window-test.sh [BUILD_FOLDER]   (default build-win)
# It runs in a Wine prefix of its own, BUILD_FOLDER/wine-window, on the X display RB_TEST_DISPLAY
# (default :92; an Xvfb is started there unless one runs).
set -euo pipefail
source "$(dirname "$0")/env.sh"  # compile_helper; the settings below are this test's own

cd "$(dirname "$0")/../.."
root=$PWD
build=${1:-build-win}
wine=/usr/lib/wine/wine64
export WINEPREFIX=$root/$build/wine-window WINEDEBUG=-all
export DISPLAY=${RB_TEST_DISPLAY:-:92}
out=$root/$build/window-test
# Wine's virtual desktop of this size, with its taskbar: the tray icon sits at its right end.
screen_width=1024
screen_height=768
tray_x=$((screen_width - 11))
tray_y=$((screen_height - 10))

step() { echo "window-test: $*"; }
die() {
  echo "window-test: FAILED: $*" >&2
  exit 1
}

# The probe that looks at the window from inside Wine (tools/windows/window-probe.cpp).
compile_helper tools/windows/window-probe.cpp "$build/window-probe.exe"
probe() { "$wine" "$build/window-probe.exe" "$@"; }
shot() { import -window root -display "$DISPLAY" "$out/$1.png"; }

xvfb=
if ! xdpyinfo -display "$DISPLAY" >/dev/null 2>&1; then
  Xvfb "$DISPLAY" -screen 0 "${screen_width}x${screen_height}x24" -nolisten tcp &
  xvfb=$!
  for _ in $(seq 1 50); do xdpyinfo -display "$DISPLAY" >/dev/null 2>&1 && break; sleep 0.1; done
fi
service=
taker=
cleanup() {
  [[ -n $service ]] && kill "$service" 2>/dev/null || true
  [[ -n $taker ]] && kill "$taker" 2>/dev/null || true
  "${wine%64}server64" -k 2>/dev/null || true
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

# The prefix: every program in one virtual desktop with the shell's taskbar and tray (X has no
# tray of its own here), and the Chinese glyphs of Debian's WenQuanYi font linked to the dialog
# fonts as a Chinese Windows links its own.
"$wine" wineboot -i >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d rb /f >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v rb /d "${screen_width}x${screen_height}" \
  /f >/dev/null 2>&1
"$wine" reg add 'HKCU\Software\Wine\Explorer\Desktops\rb' /v EnableShell /t REG_DWORD /d 1 \
  /f >/dev/null 2>&1
for face in Tahoma "MS Shell Dlg" "MS Shell Dlg 2" "Microsoft Sans Serif" "Segoe UI"; do
  "$wine" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
    /v "$face" /t REG_MULTI_SZ /d 'wqy-microhei.ttc,WenQuanYi Micro Hei' /f >/dev/null 2>&1
done

home="$out/窗口 home"
rm -rf "$out" && mkdir -p "$home"
# A service left installed by a run that failed would take the window over.
"$wine" "$build/recordbook.exe" --uninstall-service >/dev/null 2>&1 || true
winhome="Z:${home//\//\\}"
port=$((20000 + RANDOM % 20000))
printf '[SERVER]\r\nport=%s\r\nadminpassword=tovel\r\n' "$port" >"$home/webserver.ini"
answers() { curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$port/" | grep -q 302; }
running="shown=1 front=1 start=0 open=1 stop=1 exit=1"

step "a first start on a port that is taken fails with its message box"
python3 -c 'import socket, sys, time
s = socket.socket(); s.bind(("0.0.0.0", int(sys.argv[1]))); s.listen(); print(flush=True); time.sleep(600)' \
  "$port" >"$out/taker.log" &
taker=$!
for _ in $(seq 1 50); do [[ -s $out/taker.log ]] && break; sleep 0.1; done
"$wine" "$build/recordbook.exe" --home "$winhome" >"$out/first.log" 2>&1 &
service=$!
probe wait-shown 120 || die "no window"
box=$(probe answer 信息提示 | tr -d '\r') || die "no message box of the failed start"
[[ $box == "http服务器启动失败，错误信息："$'\n'* ]] || die "the message box said: $box"
probe expect "shown=1 front=1 start=1 open=0 stop=0 exit=1" || die "not in the failed state"
grep -q "http服务器启动失败，错误信息：" "$home/error.log" || die "no error-log record"
kill "$taker"
wait "$taker" 2>/dev/null || true
taker=

step "Start, now that the port is free"
probe press 启动网络服务
probe expect "$running" || die "not running"
answers || die "the service does not answer"
sleep 1  # the balloon of the start has been drawn
shot control-window

step "Stop, then Start"
probe press 停止网络服务
probe expect "shown=1 front=1 start=1 open=0 stop=0 exit=1" || die "Stop did not end in the stopped state"
! answers || die "the service still answers after Stop"
probe press 启动网络服务
probe expect "$running" || die "Start did not bring the running state back"
answers || die "the service does not answer after Start"

step "close and minimise hide; the tray icon's left click shows"
probe hide || die "close did not hide the window"
probe click $tray_x $tray_y left
probe expect "$running" || die "the tray icon's left click did not show the window"
probe minimise || die "minimise did not hide the window"
answers || die "the service stopped with the window hidden"

step "the tray menu"
probe click $tray_x $tray_y right
probe wait-menu || die "no tray menu"
shot tray-menu
probe menu-open || die "打开 did not show the window"
probe expect "$running" || die "not shown after 打开"

step "a second start brings the first forward and exits"
probe hide || die "close did not hide the window"
second=0
timeout 60 "$wine" "$build/recordbook.exe" --home "$winhome" >"$out/second.log" 2>&1 || second=$?
[[ $second == 0 ]] || die "the second start ended with $second"
probe expect "$running" || die "the first window did not come forward"
probe wait-shown 1 || die "the window in front is not the first one"

step "Exit with its question"
probe exit || die "Exit did not end the program"
wait "$service" || die "the program ended with $?"
service=
! answers || die "the service still answers after Exit"

step "--close of another start ends the window's program, its database closed"
"$wine" "$build/recordbook.exe" --home "$winhome" >"$out/third.log" 2>&1 &
service=$!
probe wait-shown 120 || die "no window"
probe expect "$running" || die "not running"
shot started-without-console
closed=$("$wine" "$build/recordbook.exe" --close | tr -d '\r') || die "--close failed: $closed"
grep -qF '1 closed, 0 still running' <<<"$closed" || die "--close said: $closed"
wait "$service" || die "the program closed by --close ended with $?"
service=
! answers || die "the service still answers after --close"
[[ ! -e $home/vazur.db-wal ]] || die "--close left the write-ahead log"

step "with the service installed, the window drives the service"
# Wine's service manager sometimes never sees the service of this prefix start here (error 1053,
# no line in the home's error.log), though the same install starts it in the black-box stage:
# then this step is skipped, loudly, and the service removed.
if ! "$wine" "$build/recordbook.exe" --install-service --home "$winhome" >"$out/install.log" 2>&1; then
  grep -qF '(error 1053)' "$out/install.log" || die "--install-service: $(cat "$out/install.log")"
  echo "window-test: SKIPPED the window over the service: $(cat "$out/install.log")"
  "$wine" "$build/recordbook.exe" --uninstall-service >"$out/uninstall.log" 2>&1 ||
    die "--uninstall-service: $(cat "$out/uninstall.log")"
else
  "$wine" "$build/recordbook.exe" --home "$winhome" >"$out/over-service.log" 2>&1 &
  service=$!
  probe wait-shown 120 || die "no window"
  probe expect "$running" || die "the window does not show the running service"
  answers || die "the service does not answer"
  shot control-window-service
  probe press 停止网络服务
  probe expect "shown=1 front=1 start=1 open=0 stop=0 exit=1" || die "Stop did not stop the service"
  ! answers || die "the service still answers after Stop"
  probe press 启动网络服务
  probe expect "$running" || die "Start did not start the service again"
  answers || die "the service does not answer after Start"
  # Exit ends the window without a question and leaves the service serving.
  probe press 退出服务管理器
  wait "$service" || die "the window over the service ended with $?"
  service=
  answers || die "Exit of the window stopped the service"
  "$wine" "$build/recordbook.exe" --uninstall-service >"$out/uninstall.log" 2>&1 ||
    die "--uninstall-service: $(cat "$out/uninstall.log")"
  ! answers || die "the service still answers after --uninstall-service"
fi
step "passed; screenshots in $out"
