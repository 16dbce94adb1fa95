#!/usr/bin/env bash
# Clients that ask for the operation log's CSV (EVENTS events, default 50,000) and then stop
# reading. First one such client while LENDERS clients (default 8, lendclient.cpp) lend for
# SECONDS_PER_RUN seconds (default 20): the largest size of vazur.db-wal meanwhile, and the
# lending rate; then STUCK such clients (default 100): the server's threads and resident memory
# before, 10 s after they came, 40 s after and 90 s after (the 30 s send stall counts from the
# end of each one's rows, which 100 downloads at once take a while to read).
# RB_BASELINE=<older recordbook> measures that build the same way, one after the other.
# Usage: bench/stuckclients.sh  (env: RB_BINARY, RB_BASELINE, EVENTS, LENDERS, STUCK, SECONDS_PER_RUN)
set -euo pipefail
source "$(dirname "$0")/common.sh"
need curl sqlite3 g++ python3

EVENTS=${EVENTS:-50000}
LENDERS=${LENDERS:-8}
STUCK=${STUCK:-100}
SECONDS_PER_RUN=${SECONDS_PER_RUN:-20}
BOOKS=25  # per lender
machine_line
g++ -std=c++20 -O2 "$BENCH/lendclient.cpp" -o "$WORK/lendclient" -pthread

status_value() { awk -v key="$2:" '$1 == key {print $2}' "/proc/$1/status"; }
rss_mb() { awk '{printf "%.1f", $1 / 1024}' <<<"$(status_value "$1" VmRSS)"; }
file_mb() { awk -v b="$(stat -c %s "$1" 2>/dev/null || echo 0)" 'BEGIN {printf "%.1f", b / 1048576}'; }

builds=(new)
[[ -n $RB_BASELINE ]] && builds+=(base)
declare -A binary=([new]=$RB_BINARY [base]=$RB_BASELINE)
printf '%-5s %8s %8s %12s | %7s %7s %7s %7s | %7s %7s %7s %7s\n' build "wal MB" "wal MB" \
  "pairs/s" threads threads threads threads "RSS MB" "RSS MB" "RSS MB" "RSS MB"
printf '%-5s %8s %8s %12s | %7s %7s %7s %7s | %7s %7s %7s %7s\n' "" "alone" "1 stuck" \
  "alone/stuck" before "+10 s" "+40 s" "+90 s" before "+10 s" "+40 s" "+90 s"
for b in "${builds[@]}"; do
  home=$WORK/$b
  init_home "$b" "${binary[$b]}"
  add_bench_rows "$home/vazur.db" $((LENDERS * BOOKS))
  add_lendings "$home/vazur.db" "$EVENTS"
  start_recordbook "$b" "${binary[$b]}"
  session=$(sign_in "$RB_PORT")

  # Lending alone, then with one stuck download; the log's largest size in each run.
  declare -A wal pairs
  for run in alone stuck; do
    sqlite3 -cmd '.timeout 5000' "$home/vazur.db" "UPDATE UsrList SET TimeBorrow = ''"
    [[ $run == stuck ]] && stuck "$RB_PORT" "$session" 1
    "$WORK/lendclient" "$RB_PORT" "$session" "$LENDERS" "$SECONDS_PER_RUN" "$BOOKS" \
      > "$WORK/lend-$b-$run.out" &
    lender=$!
    largest=0
    while kill -0 "$lender" 2>/dev/null; do
      largest=$(awk -v a="$largest" -v b="$(file_mb "$home/vazur.db-wal")" 'BEGIN {print (b > a ? b : a)}')
      sleep 0.5
    done
    wait "$lender"
    [[ $run == stuck ]] && release_stuck
    wal[$run]=$largest
    pairs[$run]=$(awk '/^pairs/ {printf "%.0f", $2}' "$WORK/lend-$b-$run.out")
  done

  sleep 2
  threads0=$(status_value "$RB_PID" Threads)
  rss0=$(rss_mb "$RB_PID")
  stuck "$RB_PORT" "$session" "$STUCK"
  sleep 10
  threads10=$(status_value "$RB_PID" Threads)
  rss10=$(rss_mb "$RB_PID")
  sleep 30
  threads40=$(status_value "$RB_PID" Threads)
  rss40=$(rss_mb "$RB_PID")
  sleep 50
  threads90=$(status_value "$RB_PID" Threads)
  rss90=$(rss_mb "$RB_PID")
  release_stuck
  printf '%-5s %8s %8s %12s | %7s %7s %7s %7s | %7s %7s %7s %7s\n' "$b" "${wal[alone]}" \
    "${wal[stuck]}" "${pairs[alone]}/${pairs[stuck]}" "$threads0" "$threads10" "$threads40" \
    "$threads90" "$rss0" "$rss10" "$rss40" "$rss90"
  stop_pid "$RB_PID"
done
