#!/usr/bin/env bash
# Memory of the CSV download of a large operation log: recordbook's resident set before, and its
# peak while one client reads the CSV of EVENTS events (default 100,000) slowly, so that a server
# that gathered the file before sending it would have to hold all of it. The reference in the
# same run is the size of the file itself. Usage: bench/csvmemory.sh  (env: RB_BINARY, EVENTS,
# RATE: the client's read rate, default 4M per second)
set -euo pipefail
source "$(dirname "$0")/common.sh"
need curl sqlite3

EVENTS=${EVENTS:-100000}
RATE=${RATE:-4M}
machine_line

rss_mb() { awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
peak_mb() { awk '/^VmHWM:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }

home=$WORK/csv
init_home csv "$RB_BINARY"
add_bench_rows "$home/vazur.db" 1000
# Names of ordinary length, one in ten of them a would-be formula, over the last 400 days.
sqlite3 "$home/vazur.db" <<SQL >/dev/null
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $EVENTS)
INSERT INTO OperationLog (CIDBook, NameBook, CIDOperator, NameOperator, CIDBorrow, NameBorrow,
                          Operation, TimeOP, BorrowReason, Signature)
SELECT printf('B%06d', i % 1000), CASE WHEN i % 10 = 0 THEN '=员工' ELSE '员工' END || i,
       '1000000001', '操作员', printf('%010d', i), '借书人' || i,
       CASE WHEN i % 2 = 1 THEN '借出' ELSE '归还' END,
       datetime('now', 'localtime', printf('-%d minutes', (i * 5) % 576000)),
       CASE WHEN i % 2 = 1 THEN '定期复训检查' ELSE NULL END, 'SIG'
FROM n;
COMMIT;
SQL

start_recordbook csv "$RB_BINARY"
session=$(sign_in "$RB_PORT")
cookie="Cookie: VEXASESSID=$session"
# Warm-up: the report page once, as a user opens it before the download.
curl -s -o /dev/null -H "$cookie" "http://127.0.0.1:$RB_PORT/operationlog.vexa"
sleep 0.3
before=$(rss_mb "$RB_PID")

# The peak is sampled while the slow client reads, and read again from VmHWM at the end.
csv=$WORK/log.csv
curl -s --limit-rate "$RATE" -H "$cookie" -o "$csv" \
  "http://127.0.0.1:$RB_PORT/operationlog.vexa?format=csv" &
client=$!
sampled=0
while kill -0 "$client" 2>/dev/null; do
  now=$(rss_mb "$RB_PID")
  sampled=$(awk -v a="$sampled" -v b="$now" 'BEGIN {print (b > a ? b : a)}')
  sleep 0.2
done
wait "$client"
peak=$(peak_mb "$RB_PID")

lines=$(tr -cd '\n' < "$csv" | wc -c)
size_mb=$(awk -v b="$(stat -c %s "$csv")" 'BEGIN {printf "%.1f", b / 1048576}')
bom=$(head -c 3 "$csv" | od -An -tx1 | tr -d ' ')
[[ $bom == efbbbf ]] || { echo "the file does not start with the byte-order mark" >&2; exit 1; }
[[ $lines -eq $((EVENTS + 1)) ]] || { echo "expected $((EVENTS + 1)) lines, got $lines" >&2; exit 1; }

printf '%-8s %10s %10s %14s %14s %12s %18s\n' events "csv MB" "before MB" "during max MB" \
  "peak (HWM) MB" "growth MB" "growth / csv size"
growth=$(awk -v a="$sampled" -v b="$before" 'BEGIN {printf "%.1f", a - b}')
printf '%-8s %10s %10s %14s %14s %12s %18s\n' "$EVENTS" "$size_mb" "$before" "$sampled" "$peak" \
  "$growth" "$(ratio "$growth" "$size_mb")"
stop_pid "$RB_PID"
