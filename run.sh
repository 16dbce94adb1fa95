#!/usr/bin/env bash
# Builds recordbook (Release) and runs the service from ./data, creating a starter home on the
# first run: an empty database and a webserver.ini on port 8080 with the overdue marking and the
# report tools on.
set -euo pipefail

cd "$(dirname "$0")"
tools/bootstrap.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DRB_TESTS=OFF >/dev/null
cmake --build build

mkdir -p data/log
if [[ ! -f data/webserver.ini ]]; then
  printf '[SERVER]\r\nport=8080\r\nadminpassword=tovel\r\noverduedays=30\r\nreports=1\r\n' \
    > data/webserver.ini
  echo "run.sh: sign in as admin with the starter password tovel; the first sign-in asks for" \
    "a new administrator password (at least 8 characters), which must be set before anything else"
fi
if [[ ! -f data/vazur.db ]]; then
  build/recordbook --home data --init-db
fi

mode=()
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then mode=(--headless); fi
exec build/recordbook --home data "${mode[@]}" "$@"
