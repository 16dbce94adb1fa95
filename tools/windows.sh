#!/usr/bin/env bash
# Builds recordbook for 64-bit Windows with Debian's MinGW-w64, tests it under Debian's Wine and
# packs it: build-win/recordbook.exe, build-win/recordbook-win64.zip and
# build-win/recordbook-setup.exe. Each stage is a script of tools/windows/, runnable on its own.
# Usage: tools/windows.sh [--no-tests]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/windows/env.sh
tests=1
[[ "${1:-}" == "--no-tests" ]] && tests=0

# Runs one stage and prints its time.
stage() {
  local start=$SECONDS
  "$@"
  echo "windows: ${1##*/} took $((SECONDS - start)) s"
}

stage tools/bootstrap.sh --windows
if ((tests)); then
  stage tools/windows/build.sh
else
  stage tools/windows/build.sh --no-tests
fi
if ((tests)); then
  stage tools/windows/tests.sh        # unit_tests.exe and http_tests.exe under Wine
  stage tools/windows/black-box.sh    # the program as a user runs it, with a browser against it
  stage tools/windows/window-test.sh  # the Win32 window and tray under Wine and Xvfb
fi
stage tools/windows/package.sh        # build-win/recordbook-win64.zip
if ((tests)); then
  stage tools/windows/installer.sh    # build-win/recordbook-setup.exe, installed and removed under Wine
else
  stage tools/windows/installer.sh --no-tests
fi

"${wine%/*}/wineserver" -k 2>/dev/null || true  # no Wine left running behind the script
echo "windows: all stages passed"
