#!/usr/bin/env bash
# Builds recordbook for 64-bit Windows with Debian's MinGW-w64, tests it under Debian's Wine and
# packs it: build-win/recordbook.exe, build-win/recordbook-win64.zip (and the installer, where
# its stage is present). Each stage is a script of tools/windows/, runnable on its own.
# Usage: tools/windows.sh [--no-tests]
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/windows/env.sh
tests=1
[[ "${1:-}" == "--no-tests" ]] && tests=0

tools/bootstrap.sh --windows
tools/windows/build.sh
if ((tests)); then
  tools/windows/tests.sh      # unit_tests.exe and http_tests.exe under Wine
  tools/windows/black-box.sh  # the program as a user runs it, with a browser against it
fi
tools/windows/package.sh      # build-win/recordbook-win64.zip

# ---- The control window and the installer: stages of their own, run where present. ----
if ((tests)) && [[ -x tools/windows/window-test.sh ]]; then
  tools/windows/window-test.sh  # the Win32 window and tray under Wine and Xvfb
fi
if [[ -x tools/windows/installer.sh ]]; then
  tools/windows/installer.sh    # build-win/recordbook-setup.exe (and its test under Wine)
fi
# ---- end of the window and installer stages ----

"${wine%/*}/wineserver" -k 2>/dev/null || true  # no Wine left running behind the script
echo "windows: all stages passed"
