#!/usr/bin/env bash
# Packs build-win/recordbook-win64.zip: the program, a starter webserver.ini as ./run.sh writes
# it, and a short read-me in Chinese.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$root"

stage=$build/package
rm -rf "$stage" && mkdir -p "$stage/recordbook"
cp "$build/recordbook.exe" "$stage/recordbook/"
printf '[SERVER]\r\nport=8080\r\nadminpassword=tovel\r\noverduedays=30\r\nreports=1\r\n' \
  >"$stage/recordbook/webserver.ini"
# A byte-order mark and CR LF, so that every Notepad shows the Chinese text right.
{ printf '\xEF\xBB\xBF'; sed 's/$/\r/' dist/windows/readme.txt; } >"$stage/recordbook/readme.txt"
rm -f "$build/recordbook-win64.zip"
(cd "$stage" && zip -qr "$build/recordbook-win64.zip" recordbook)
python3 tools/windows/check-readme.py "$build/recordbook-win64.zip"
echo "windows: $build/recordbook-win64.zip"
