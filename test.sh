#!/usr/bin/env bash
# Builds recordbook with its tests (Debug, AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs every test: unit, HTTP, browser and window. Arguments go to ctest (say -L browser for the
# browser tests only); each step's time is printed.
set -euo pipefail

cd "$(dirname "$0")"
start=$SECONDS
tools/bootstrap.sh --tests
echo "test.sh: bootstrap took $((SECONDS - start)) s"
start=$SECONDS
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRB_SANITIZE=ON >/dev/null
cmake --build build-test
echo "test.sh: build took $((SECONDS - start)) s"
start=$SECONDS
cd build-test
status=0
ctest --output-on-failure --timeout 600 --parallel 2 "$@" || status=$?
echo "test.sh: tests took $((SECONDS - start)) s"
exit "$status"
