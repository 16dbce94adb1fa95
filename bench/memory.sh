#!/usr/bin/env bash
# Memory and the defence against slow heads: recordbook's resident set idle (after a warm-up),
# then while HALF_OPEN connections hold half a request head each, and meanwhile the latency of a
# normal client (wrk, one connection, new connection per request) against the same client with
# no idle connections. With RB_BASELINE=<older binary> that build is measured the same way.
set -euo pipefail
source "$(dirname "$0")/common.sh"
need wrk python3

HALF_OPEN=${HALF_OPEN:-500}
machine_line

rss_mb() { awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
threads_of() { awk '/^Threads:/ {print $2}' "/proc/$1/status"; }
# p99 in milliseconds of one wrk run with latency statistics.
p99_ms() {
  wrk -t1 -c1 -d"${SECONDS_PER_RUN}s" --latency -H 'Connection: close' "$1" |
    awk '$1 == "99%" {v = $2; if (v ~ /us$/) {sub(/us/, "", v); v /= 1000}
         else if (v ~ /ms$/) {sub(/ms/, "", v)} else if (v ~ /s$/) {sub(/s/, "", v); v *= 1000}
         printf "%.2f", v}'
}

builds=(new)
[[ -n $RB_BASELINE ]] && builds+=(base)
declare -A binary=([new]=$RB_BINARY [base]=$RB_BASELINE)
printf '%-6s %9s %9s %12s %12s %9s %12s\n' build "idle MB" "warm MB" "${HALF_OPEN} open MB" \
  "p99 alone" "p99 held" "threads held"
for b in "${builds[@]}"; do
  start_recordbook "$b" "${binary[$b]}"
  url="http://127.0.0.1:$RB_PORT/css/login.css"
  sleep 0.5
  idle=$(rss_mb "$RB_PID")
  wrk -t2 -c16 -d2s -H 'Connection: close' "$url" >/dev/null
  warm=$(rss_mb "$RB_PID")
  alone=$(p99_ms "$url")
  coproc HOLD { python3 "$BENCH/halfopen.py" "$RB_PORT" "$HALF_OPEN"; }
  read -r _ <&"${HOLD[0]}"
  sleep 0.5
  held=$(rss_mb "$RB_PID")
  threads=$(threads_of "$RB_PID")
  p99=$(p99_ms "$url")
  exec {HOLD[1]}>&-
  wait "$HOLD_PID" 2>/dev/null || true
  printf '%-6s %9s %9s %12s %12s %9s %12s\n' "$b" "$idle" "$warm" "$held" "${alone}ms" "${p99}ms" \
    "$threads"
  stop_pid "$RB_PID"
done
