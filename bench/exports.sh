#!/usr/bin/env bash
# Table downloads that nobody reads: STUCK clients (default 60, stuckcsv.py, 4 KB receive
# buffer) ask for the operation log's CSV (EVENTS events, default 50,000) and read nothing for
# SECONDS_HELD seconds (default 40). Meanwhile a desk lookup (getnamebycid.vexa, lookups.py) every
# 0.1 s: its median and worst time; and every 0.5 s the server's temporary files (open, deleted,
# in /proc/PID/fd): their largest total, against the size of one export read whole before.
# RB_BASELINE=<older recordbook> measures that build the same way, in the same run.
# Usage: bench/exports.sh  (env: RB_BINARY, RB_BASELINE, EVENTS, STUCK, SECONDS_HELD)
set -euo pipefail
source "$(dirname "$0")/common.sh"
need curl sqlite3 python3

EVENTS=${EVENTS:-50000}
STUCK=${STUCK:-60}
SECONDS_HELD=${SECONDS_HELD:-40}
machine_line

# temp_bytes PID: the bytes of the deleted files the process holds open.
temp_bytes() {
  local total=0 fd size
  for fd in /proc/"$1"/fd/*; do
    [[ $(readlink "$fd" 2>/dev/null) == *"(deleted)" ]] || continue
    size=$(stat -L -c %s "$fd" 2>/dev/null || echo 0)
    total=$((total + size))
  done
  echo "$total"
}
mb() { awk -v b="$1" 'BEGIN {printf "%.1f", b / 1048576}'; }

builds=(new)
[[ -n $RB_BASELINE ]] && builds+=(base)
declare -A binary=([new]=$RB_BINARY [base]=$RB_BASELINE)
printf '%-5s %8s %10s %10s %10s %10s %12s %14s\n' build "CSV MB" "alone ms" "held ms" \
  "held max" "failed" "temp max MB" "temp / export"
for b in "${builds[@]}"; do
  home=$WORK/$b
  init_home "$b" "${binary[$b]}"
  add_bench_rows "$home/vazur.db" 1000
  add_lendings "$home/vazur.db" "$EVENTS"
  start_recordbook "$b" "${binary[$b]}"
  session=$(sign_in "$RB_PORT")
  export_bytes=$(curl -s -H "Cookie: VEXASESSID=$session" \
    "http://127.0.0.1:$RB_PORT/operationlog.vexa?format=csv" | wc -c)
  read -r alone _ _ < <(python3 "$BENCH/lookups.py" "$RB_PORT" "$session" 3 0.05)

  stuck "$RB_PORT" "$session" "$STUCK"
  python3 "$BENCH/lookups.py" "$RB_PORT" "$session" "$SECONDS_HELD" 0.1 \
    > "$WORK/lookups-$b.out" &
  lookups=$!
  largest=0
  while kill -0 "$lookups" 2>/dev/null; do
    now=$(temp_bytes "$RB_PID")
    ((now > largest)) && largest=$now
    sleep 0.5
  done
  wait "$lookups"
  release_stuck
  read -r median worst failed < "$WORK/lookups-$b.out"
  printf '%-5s %8s %10s %10s %10s %10s %12s %14s\n' "$b" "$(mb "$export_bytes")" "$alone" \
    "$median" "$worst" "$failed" "$(mb "$largest")" "$(ratio "$largest" "$export_bytes")"
  stop_pid "$RB_PID"
done
