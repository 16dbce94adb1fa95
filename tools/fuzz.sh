#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz (clang, with AddressSanitizer, UndefinedBehavior-
# Sanitizer and leak detection) in build-fuzz and runs them: without an argument each for 15 s
# through CTest; with SECONDS each for that long, one after the other at the lowest CPU
# priority, with libFuzzer's final figures. A crashing input lands in build-fuzz/fuzz/.
set -euo pipefail

cd "$(dirname "$0")/.."
tools/bootstrap.sh --fuzz
cmake -S . -B build-fuzz -G Ninja -DRB_FUZZ=ON -DRB_TESTS=OFF -DRB_WINDOW=OFF >/dev/null
cmake --build build-fuzz --target fuzzers
if (($# == 0)); then
  exec ctest --test-dir build-fuzz --output-on-failure
fi
for program in build-fuzz/fuzz/fuzz_*; do
  name=${program##*/fuzz_}
  echo "== $name"
  nice -n 19 "$program" -max_total_time="$1" -timeout=10 -print_final_stats=1 \
    -artifact_prefix="build-fuzz/fuzz/$name-" "build-fuzz/fuzz/corpus/$name" "tests/fuzz/corpus/$name"
done
