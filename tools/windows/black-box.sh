#!/usr/bin/env bash
# The Windows program run as a user runs it, under Wine: a home whose path holds Chinese
# characters and a blank; --init-db; --headless; Chromium on this machine signs an operator in,
# lends a book and takes it back; the book list's and the log's workbook downloads, read by
# openpyxl on this side, hold their CSV's rows as text cells; --backup while it runs writes a copy
# that passes SQLite's integrity check and holds both events; Ctrl-C on its console stops it.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$root"

exe=$build/recordbook.exe
# A program of the Windows subsystem, no console of its own, with the version information of
# the build.
headers=$(x86_64-w64-mingw32-objdump -p "$exe")
grep -qE '^Subsystem[[:space:]]+00000002' <<<"$headers" ||
  fail "recordbook.exe is not a Windows-subsystem program"
version=$(sed -nE 's/^project\(recordbook VERSION ([0-9.]+) .*/\1/p' CMakeLists.txt)
# windres writes the resources back as a resource script, with \xHHHH and octal escapes for
# what is not ASCII: read as text again.
resources=$(x86_64-w64-mingw32-windres -i "$exe" -J coff -O rc | python3 -c '
import re, sys
text = re.sub(r"\\x([0-9a-fA-F]{4})", lambda m: chr(int(m[1], 16)), sys.stdin.read())
print(re.sub(r"\\([1-3][0-7]{2})", lambda m: chr(int(m[1], 8)), text).replace("L\"", "\""))')
for value in '"ProductName", "记录簿借还系统"' "\"ProductVersion\", \"$version\"" \
  "\"FileVersion\", \"$version\"" '"FileDescription", "记录簿借还系统：' '"LegalCopyright", "Copyright ©' \
  '"OriginalFilename", "recordbook.exe"'; do
  grep -qF "VALUE $value" <<<"$resources" || fail "the version information lacks $value"
done
grep -qF "FILEVERSION ${version//./, }, 0" <<<"$resources" || fail "the version information's number is not $version"
home="$build/black-box/档案 home"
rm -rf "$build/black-box" && mkdir -p "$home"
# A service left installed by a run that failed would hold the port below.
"$wine" "$exe" --uninstall-service >/dev/null 2>&1 || true
winhome=$(winpath "$home")

"$wine" "$exe" --home "$winhome" --init-db || fail "--init-db failed"
[[ -f $home/vazur.db ]] || fail "--init-db made no vazur.db in $home"
# An operator with the password secret-1 (its digest, as the program stores it: the MD5 of
# number, password and the program's salt, upper-case hex), a book and a borrower.
digest=$(printf '%s' '0000000001secret-1tovel' | md5sum | cut -d' ' -f1 | tr a-f A-F)
sqlite3 "$home/vazur.db" "INSERT INTO Operators (CID, Name, Password) VALUES ('0000000001', '张三', '$digest');
  INSERT INTO UsrList (CID, Name) VALUES ('0000000100', '窗口 一号'), ('0000000200', '借 阅人');"
port=$((20000 + RANDOM % 20000))
printf '[SERVER]\r\nport=%s\r\nadminpassword=tovel\r\n' "$port" >"$home/webserver.ini"
mkdir -p "$home/log"

"$wine" "$exe" --home "$winhome" --headless >"$build/black-box/service.out" 2>&1 &
service=$!
trap 'kill -KILL $service 2>/dev/null || true' EXIT
url=http://127.0.0.1:$port
for ((waited = 0; ; waited++)); do
  curl -s -o /dev/null "$url/" && break
  kill -0 $service 2>/dev/null || fail "the service ended: $(cat "$build/black-box/service.out")"
  ((waited < 120)) || fail "the service did not answer within 120 s"
  sleep 1
done

RB_URL=$url node --test tests/browser/lending_windows.test.mjs || fail "the browser test failed"
ls "$home/log/"*.log >/dev/null 2>&1 || fail "no request log in $home/log"

cookies=$build/black-box/cookies
curl -s -c "$cookies" -o /dev/null --data-urlencode username=0000000001 \
  --data-urlencode password=secret-1 "$url/signin.vexa"
for list in viewbooks operationlog; do
  for format in csv xlsx; do
    curl -sf -b "$cookies" -o "$build/black-box/$list.$format" "$url/$list.vexa?format=$format" ||
      fail "the $list.vexa $format download failed"
  done
  rows=$(/usr/bin/python3 tools/windows/workbook-check.py "$build/black-box/$list.csv" \
    "$build/black-box/$list.xlsx" 0000000100 '窗口 一号') ||
    fail "the $list.vexa workbook is not its CSV as text cells"
  echo "windows: $list.vexa workbook: $rows rows as text cells, as its CSV"
done

copy="$home/备份 copy.db"
"$wine" "$exe" --home "$winhome" --backup "$(winpath "$copy")" || fail "--backup failed"
[[ $(sqlite3 "$copy" 'PRAGMA integrity_check') == ok ]] || fail "the copy fails the integrity check"
events=$(sqlite3 "$copy" "SELECT group_concat(Operation, ',') FROM
  (SELECT Operation FROM OperationLog WHERE CIDBook = '0000000100' AND CIDBorrow = '0000000200' ORDER BY AutoID)")
[[ $events == 借出,归还 ]] || fail "the copy's operation log holds '$events', not the lending and the return"
[[ -z $(sqlite3 "$copy" "SELECT TimeBorrow FROM UsrList WHERE CID = '0000000100'") ]] ||
  fail "the book is still lent out in the copy"

# --close of a second start: the running one stops its service, closes the database (its write-
# ahead log folded back and gone) and ends.
closed=$("$wine" "$exe" --close | tr -d '\r') || fail "--close failed: $closed"
grep -qF '1 closed, 0 still running' <<<"$closed" || fail "--close said: $closed"
wait $service || fail "the service closed by --close ended with $?"
trap - EXIT
[[ ! -e $home/vazur.db-wal ]] || fail "--close left the write-ahead log: the database was not closed"
curl -s -o /dev/null "$url/" && fail "the port still answers after --close"
closed=$("$wine" "$exe" --close | tr -d '\r') || fail "--close with nothing running failed"
grep -qF 'no other instance is running' <<<"$closed" || fail "--close with nothing running said: $closed"

# Typed in a command prompt (Wine's cmd on a terminal, which `script` gives it): the program
# writes its lines on cmd's console, and Ctrl-C typed there ends --headless. Wine's cmd ends at
# Ctrl-C too, and its console with it, which may cut the program's last line and steps short:
# the stop line and the clean close after Ctrl-C are checked in the probe's run below.
console=$build/black-box/console.out
console_text() { sed -E 's/\x1b\[1C/ /g; s/\x1b\[[0-9;?]*[A-Za-z]//g' "$console" | tr -d '\r'; }
timeout 120 script -qec "$wine cmd /c '$(winpath "$exe")' --help" /dev/null >"$console" 2>&1 ||
  fail "--help in cmd failed"
grep -q '^用法：recordbook' <<<"$(console_text)" || fail "--help shows no usage in cmd: $(console_text)"
keys=$build/black-box/keys
rm -f "$keys" && mkfifo "$keys"
timeout 180 script -qec "$wine cmd /k '$(winpath "$exe")' --home '$winhome' --headless" /dev/null \
  <"$keys" >"$console" 2>&1 &
typed=$!
exec 7>"$keys"
for ((waited = 0; ; waited++)); do
  curl -s -o /dev/null "$url/" && break
  ((waited < 120)) || fail "--headless in cmd did not answer within 120 s: $(console_text)"
  sleep 1
done
grep -q "^服务器正在运行 http://" <<<"$(console_text)" || fail "cmd's console shows no start: $(console_text)"
(printf '\003' >&7)  # Ctrl-C
for ((waited = 0; waited < 60; waited++)); do
  curl -s -o /dev/null "$url/" || break
  sleep 0.5
done
curl -s -o /dev/null "$url/" && fail "the port still answers after Ctrl-C in cmd"
(printf 'exit\r' >&7) 2>/dev/null || true  # if cmd still runs
exec 7>&-
wait $typed || true

# Wine turns SIGINT into Ctrl-C only for a program attached to a Wine console, which a program
# started from a script is not: the probe (tools/windows/ctrl-c-probe.cpp) runs it on a console
# of its own and presses Ctrl-C once it serves; the service stops cleanly, the database closed.
compile_helper tools/windows/ctrl-c-probe.cpp "$build/ctrl-c-probe.exe" -lws2_32
ended=$("$wine" "$build/ctrl-c-probe.exe" "$port" "$(winpath "$console")" \
  "\"$(winpath "$exe")\" --home \"$winhome\" --headless" | tr -d '\r') ||
  fail "Ctrl-C: $ended"
[[ $ended == "exit code 0" ]] || fail "after Ctrl-C the service ended with $ended"
grep -q '服务器已经停止' "$console" || fail "after Ctrl-C the console shows no stop: $(cat "$console")"
[[ ! -e $home/vazur.db-wal ]] || fail "after Ctrl-C the write-ahead log is left: the database was not closed"
curl -s -o /dev/null "$url/" && fail "the port still answers after Ctrl-C"

# The service of the service manager, with the home above.
answers_within() {
  for ((waited = 0; waited < $1; waited++)); do
    curl -s -o /dev/null "$url/" && return 0
    sleep 1
  done
  return 1
}
said=$("$wine" "$exe" --install-service --home "$winhome" | tr -d '\r') || fail "--install-service: $said"
grep -qF 'service recordbook installed and started' <<<"$said" || fail "--install-service said: $said"
answers_within 60 || fail "the installed service does not answer"
# The prefix's boot: every Wine process ends, and the next start of Wine starts the services
# registered to start at boot.
"${wine%64}server64" -k
"${wine%64}server64" -w
"$wine" cmd /c exit >/dev/null 2>&1
answers_within 60 || fail "the service was not started at the prefix's boot"
"$wine" net stop recordbook >/dev/null 2>&1 || fail "net stop recordbook failed"
for ((waited = 0; waited < 30 && $(curl -s -o /dev/null -w '%{http_code}' "$url/") != 000; waited++)); do
  sleep 1
done
curl -s -o /dev/null "$url/" && fail "the port still answers after net stop"
[[ ! -e $home/vazur.db-wal ]] || fail "the service's stop left the write-ahead log"
# --close stops a running service through the service manager.
# Wine's net and sc start the service but may report a failure: the port is what tells.
"$wine" sc start recordbook >/dev/null 2>&1 || true
answers_within 60 || fail "the service does not answer after sc start: $("$wine" sc query recordbook)"
closed=$("$wine" "$exe" --close | tr -d '\r') || fail "--close of the service failed: $closed"
grep -qF 'service recordbook stopped' <<<"$closed" || fail "--close of the service said: $closed"
curl -s -o /dev/null "$url/" && fail "the port still answers after --close stopped the service"
said=$("$wine" "$exe" --uninstall-service | tr -d '\r') || fail "--uninstall-service: $said"
grep -qF 'service recordbook stopped and removed' <<<"$said" || fail "--uninstall-service said: $said"
said=$("$wine" "$exe" --uninstall-service | tr -d '\r') || fail "a second --uninstall-service: $said"
grep -qF 'no service recordbook is installed' <<<"$said" || fail "a second --uninstall-service said: $said"
echo "windows: black-box run under Wine passed"
