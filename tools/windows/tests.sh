#!/usr/bin/env bash
# Runs the Windows test programs (unit_tests.exe, http_tests.exe) under Wine. Tests that cannot
# hold on Windows skip themselves and say why; the skips are listed at the end.
set -euo pipefail
source "$(dirname "$0")/env.sh"
cd "$root"  # the golden files are found by the checkout's path, seen through Wine's Z: drive

"$wine" wineboot --init >/dev/null 2>&1 || true
status=0
for program in unit_tests http_tests; do
  log=$build/$program.log
  echo "windows: $program.exe under Wine"
  if ! timeout 1200 "$wine" "$build/$program.exe" --gtest_brief=1 >"$log" 2>&1; then
    cat "$log" >&2
    echo "windows: $program.exe failed (log: $log)" >&2
    status=1
    continue
  fi
  grep -E '^\[  (PASSED|SKIPPED) ' "$log" || true
  grep -E '^\[  SKIPPED \] [A-Za-z]' "$log" | sed 's/^/  /' || true
done
exit $status
