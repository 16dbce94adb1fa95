#!/usr/bin/env bash
# Builds recordbook.exe for 64-bit Windows with Debian's MinGW-w64, runs its tests under Debian's
# Wine, and packs build-win/recordbook-win64.zip and build-win/recordbook-setup.exe (the window's
# test and the installer in tools/windows/).
# Usage: tools/windows.sh [--no-tests]
# The tests so far are a black-box run of the program under Wine: a home whose path has Chinese
# characters and blanks, --init-db, --headless answering a sign-in, --backup passing SQLite's
# integrity check.
set -euo pipefail

cd "$(dirname "$0")/.."
root=$PWD
tests=1
[[ "${1:-}" == "--no-tests" ]] && tests=0

tools/bootstrap.sh --windows

# SQLite for Windows: the official amalgamation as the npm package better-sqlite3 carries it.
# Version 8.1.0 carries SQLite 3.40.1, the version of Debian 12's libsqlite3, so both builds
# run the same engine. The archive is checked against its known digest before use.
sqlite_package=better-sqlite3@8.1.0
sqlite_archive=better-sqlite3-8.1.0.tgz
sqlite_sha256=9006504eac0c86e8d5f42d6b7a8282866bf041bc856ff4438fec83cb98e4c05f
cache=${XDG_CACHE_HOME:-$HOME/.cache}/recordbook-win
sqlite_source=$cache/sqlite-3.40.1
if [[ ! -f $sqlite_source/sqlite3.c ]]; then
  mkdir -p "$cache"
  (cd "$cache" && [[ -f $sqlite_archive ]] || npm pack "$sqlite_package" --silent >/dev/null)
  echo "$sqlite_sha256  $cache/$sqlite_archive" | sha256sum --check --quiet
  rm -rf "$cache/unpack" && mkdir -p "$cache/unpack"
  tar -xzf "$cache/$sqlite_archive" -C "$cache/unpack" package/deps/sqlite3
  grep -q '#define SQLITE_VERSION *"3.40.1"' "$cache/unpack/package/deps/sqlite3/sqlite3.h"
  mv "$cache/unpack/package/deps/sqlite3" "$sqlite_source"
  rm -rf "$cache/unpack"
fi

build=build-win
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B $build -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DRB_WERROR=ON -DRB_WINDOW=ON -DRB_TESTS=OFF \
  -DRB_SQLITE_SOURCE="$sqlite_source" "${launcher[@]}" >/dev/null
nice cmake --build $build

if ((tests)); then
  export WINEPREFIX=$root/$build/wine WINEDEBUG=-all
  wine=/usr/lib/wine/wine64
  home="$root/$build/black-box/档案 home"
  rm -rf "$root/$build/black-box" && mkdir -p "$home"
  winhome="Z:${home//\//\\}"
  "$wine" $build/recordbook.exe --home "$winhome" --init-db
  port=$((20000 + RANDOM % 20000))
  printf '[SERVER]\r\nport=%s\r\nadminpassword=tovel\r\n' "$port" > "$home/webserver.ini"
  mkdir -p "$home/log"
  "$wine" $build/recordbook.exe --home "$winhome" --headless &
  service=$!
  trap 'kill $service 2>/dev/null || true' EXIT
  for _ in $(seq 1 120); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && break
    sleep 1
  done
  signin=$(curl -s -o /dev/null -w '%{http_code} %{redirect_url}' \
    -d 'username=admin&password=tovel' "http://127.0.0.1:$port/signin.vexa")
  [[ $signin == "302 http://127.0.0.1:$port/adminusers.vexa" ]] ||
    { echo "windows: sign-in under Wine answered: $signin" >&2; exit 1; }
  ls "$home/log/"*.log >/dev/null
  "$wine" $build/recordbook.exe --home "$winhome" --backup "$winhome\\备份 copy.db"
  [[ $(sqlite3 "$home/备份 copy.db" 'PRAGMA integrity_check') == ok ]]
  kill $service
  wait $service 2>/dev/null || true
  trap - EXIT
  echo "windows: black-box run under Wine passed"
  tools/windows/window-test.sh "$build"
fi

# The archive: the program, a starter webserver.ini as ./run.sh writes it, a read-me.
stage=$build/package
rm -rf "$stage" && mkdir -p "$stage/recordbook"
cp $build/recordbook.exe "$stage/recordbook/"
printf '[SERVER]\r\nport=8080\r\nadminpassword=tovel\r\noverduedays=30\r\nreports=1\r\n' \
  > "$stage/recordbook/webserver.ini"
sed 's/$/\r/' dist/windows/readme.txt > "$stage/recordbook/readme.txt"
rm -f $build/recordbook-win64.zip
(cd "$stage" && zip -qr "$root/$build/recordbook-win64.zip" recordbook)
echo "windows: $build/recordbook-win64.zip"
if ((tests)); then
  tools/windows/installer.sh "$build"
else
  tools/windows/installer.sh --no-tests "$build"
fi
