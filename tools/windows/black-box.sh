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
home="$build/black-box/档案 home"
rm -rf "$build/black-box" && mkdir -p "$home"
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

# Wine turns SIGINT into Ctrl-C only for a program attached to a Wine console, which a program
# started from a script is not: this run is ended outright, and a second one is run on a console
# of the probe's (tools/windows/ctrl-c-probe.cpp), which presses Ctrl-C once it serves.
kill -KILL $service
wait $service 2>/dev/null || true
trap - EXIT
compile_helper tools/windows/ctrl-c-probe.cpp "$build/ctrl-c-probe.exe" -lws2_32
console=$build/black-box/console.out
ended=$("$wine" "$build/ctrl-c-probe.exe" "$port" "$(winpath "$console")" \
  "\"$(winpath "$exe")\" --home \"$winhome\" --headless" | tr -d '\r') ||
  fail "Ctrl-C: $ended"
[[ $ended == "exit code 0" ]] || fail "after Ctrl-C the service ended with $ended"
grep -q '服务器已经停止' "$console" || fail "after Ctrl-C the console shows no stop: $(cat "$console")"
curl -s -o /dev/null "$url/" && fail "the port still answers after Ctrl-C"
echo "windows: black-box run under Wine passed"
