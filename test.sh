#!/usr/bin/env bash
# Builds recordbook with its tests (Debug, AddressSanitizer and UndefinedBehaviorSanitizer) and
# runs every test: unit, HTTP, browser and window.
set -euo pipefail

cd "$(dirname "$0")"
tools/bootstrap.sh --tests
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRB_SANITIZE=ON >/dev/null
cmake --build build-test
cd build-test
ctest --output-on-failure --timeout 600 "$@"
