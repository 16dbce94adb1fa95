#!/usr/bin/env bash
# Builds build-win/recordbook.exe and the test programs unit_tests.exe and http_tests.exe with
# Debian's MinGW-w64 (Release, warnings as errors); with --no-tests only recordbook.exe.
# GoogleTest is compiled for Windows from Debian's source in /usr/src/googletest, libxlsxwriter
# from Debian's source package (tools/windows/xlsxwriter.sh).
# Usage: tools/windows/build.sh [--no-tests]
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$root"

sqlite=$(tools/windows/sqlite.sh)
xlsxwriter=$(tools/windows/xlsxwriter.sh)
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DRB_WERROR=ON -DRB_WINDOW=ON -DRB_TESTS=ON \
  -DRB_SQLITE_SOURCE="$sqlite" -DRB_XLSXWRITER_SOURCE="$xlsxwriter" "${launcher[@]}" >/dev/null
targets=()
[[ "${1:-}" == "--no-tests" ]] && targets=(--target recordbook)
nice cmake --build "$build" "${targets[@]}"
