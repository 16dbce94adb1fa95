#!/usr/bin/env bash
# Keyword search at ten years of history: BOOKS record books (default 100,000) and EVENTS events
# (default 2,000,000) generated in SQL into a database made by another tool (the three tables
# alone), which recordbook gives its indexes and search indexes at its first start. Times, by
# the method of lists.sh (one wrk connection for DURATION seconds, one request per connection,
# the median): the report's first and last page with keywords of 1, 2, 3 and 10 characters, the
# book lists with keywords, the CSV of every event (seconds, MB/s and the server's resident set),
# the first start's index build (until serving, and until the log's background catch-up ends), and
# the database's size without and with the search indexes.
# With RB_BASELINE=<older binary>, the same pages of that build over a copy of the same rows
# (with the plain indexes) in the same run.
# Usage: bench/search.sh  (env: RB_BINARY, RB_BASELINE, BOOKS, EVENTS, DURATION)
set -euo pipefail
source "$(dirname "$0")/common.sh"
need wrk curl sqlite3

BOOKS=${BOOKS:-100000}
EVENTS=${EVENTS:-2000000}
DURATION=${DURATION:-5}
machine_line

rss_mb() { awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
peak_mb() { awk '/^VmHWM:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
size_mb() { awk -v b="$(stat -c %s "$1")" 'BEGIN {printf "%.1f", b / 1048576}'; }
# MB of the pages of table or index `2` (with its FTS5 shadow tables `2`_*) in database `1`.
object_mb() {
  sqlite3 "$1" "SELECT printf('%.1f', coalesce(sum(pgsize), 0) / 1048576.0) FROM dbstat
                WHERE name = '$2' OR name LIKE '$2\\_%' ESCAPE '\\'"
}

# Staff member k: a ten-digit number and a name of two or three characters from common ones.
person_cid() { echo "printf('%010d', ($1 * 2654435761) % 9000000000 + 1000000000)"; }
person_name() {
  echo "substr('王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹', $1 % 30 + 1, 1) ||
        substr('伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛明超兰霞平刚桂华建国玲红亮斌峰辉鹏飞宇浩琳雪梅', ($1 / 30) % 44 + 1, 1) ||
        CASE WHEN $1 % 3 = 0 THEN '' ELSE
        substr('伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛明超兰霞平刚桂华建国玲红亮斌峰辉鹏飞宇浩琳雪梅', ($1 / 1320) % 44 + 1, 1) END"
}

home=$WORK/search
mkdir -p "$home"
db=$home/vazur.db
started=$(date +%s)
sqlite3 "$db" < "$ROOT/store/schema.sql"
# Book k belongs to staff member k; event i: book (i * 7919) % BOOKS + 1, one of 20 operators,
# one of 20,000 borrowers, one event every 157 seconds (ten years for two million).
sqlite3 "$db" <<SQL >/dev/null
PRAGMA journal_mode = WAL;
BEGIN;
INSERT INTO Operators (CID, Name, Password) VALUES ('1000000001', 'bench', '$(operator_digest 1000000001 bench)');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $BOOKS)
INSERT INTO UsrList (CID, RID, Name, Mobile, TimeBorrow, BorrowReason)
SELECT $(person_cid i), 'R' || i, $(person_name i), '138' || printf('%08d', i),
       CASE WHEN i % 10 = 0 THEN datetime(1700000000 + i * 60, 'unixepoch') END,
       CASE WHEN i % 10 = 0 THEN '补充训练' END
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $EVENTS),
e AS (SELECT i, (i * 7919) % $BOOKS + 1 AS b, 1000000 + i % 20 AS o,
             200000 + (i * 104729) % 20000 AS w FROM n)
INSERT INTO OperationLog (CIDBook, NameBook, CIDOperator, NameOperator, CIDBorrow, NameBorrow,
                          Operation, TimeOP, BorrowReason, Signature)
SELECT $(person_cid b), $(person_name b), $(person_cid o), $(person_name o), $(person_cid w),
       $(person_name w), CASE WHEN i % 2 = 1 THEN '借出' ELSE '归还' END,
       datetime(1420070400 + i * 157, 'unixepoch'),
       CASE WHEN i % 2 = 1 THEN '补充训练' END, 'SIG'
FROM e;
COMMIT;
PRAGMA wal_checkpoint(TRUNCATE);
SQL
echo "generated $BOOKS books and $EVENTS events in $(($(date +%s) - started)) s"
plain_mb=$(size_mb "$db")
log_mb=$(object_mb "$db" OperationLog)
staff10=$(sqlite3 "$db" "SELECT CIDBorrow FROM OperationLog WHERE AutoID = 1000")
book10=$(sqlite3 "$db" "SELECT CID FROM UsrList WHERE AutoID = 777")

if [[ -n $RB_BASELINE ]]; then
  mkdir -p "$WORK/base"
  cp "$db" "$WORK/base/vazur.db"
  sqlite3 "$WORK/base/vazur.db" < "$ROOT/store/indexes.sql"
fi

# start NAME BINARY: start_recordbook, waiting as long as a first start's index build takes.
start() {
  local home=$WORK/$1
  RB_PORT=$(free_port)
  printf '[SERVER]\r\nport=%s\r\nadminpassword=bench\r\nrequestlog=0\r\n' "$RB_PORT" \
    > "$home/webserver.ini"
  "$2" --home "$home" --headless >"$home/out.txt" 2>&1 &
  RB_PID=$!
  PIDS+=("$RB_PID")
  until (exec 3<>"/dev/tcp/127.0.0.1/$RB_PORT") 2>/dev/null; do
    kill -0 "$RB_PID" 2>/dev/null || { cat "$home/out.txt" >&2; exit 1; }
    sleep 0.2
  done
}

# The first start builds the indexes (the log's in the background); the time until the server
# runs, and what it said.
started=$(date +%s.%N)
start search "$RB_BINARY"
build_s=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}')
cpu_s() { awk -v hz="$(getconf CLK_TCK)" '{printf "%.1f", ($14 + $15) / hz}' "/proc/$1/stat"; }
serving_cpu_s=$(cpu_s "$RB_PID")
# The log is indexed in the background while the server runs; the searches are timed once it is
# caught up (before, they are exact but scan the unindexed events).
until [[ $(sqlite3 -cmd '.timeout 5000' "$db" \
  "SELECT (SELECT upto FROM LogSearchMark) = (SELECT max(AutoID) FROM OperationLog)") == 1 ]]; do
  sleep 1
done
indexed_s=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}')
# The server's CPU since it serves: the catch-up alone, nothing else has run.
catchup_cpu_s=$(awk -v a="$serving_cpu_s" -v b="$(cpu_s "$RB_PID")" 'BEGIN {printf "%.1f", b - a}')
grep '^recordbook:' "$home/out.txt" || true

declare -A cookies ports pids
builds=(new)
cookies[new]=$(sign_in "$RB_PORT")
ports[new]=$RB_PORT
pids[new]=$RB_PID
if [[ -n $RB_BASELINE ]]; then
  start base "$RB_BASELINE"
  cookies[base]=$(sign_in "$RB_PORT")
  ports[base]=$RB_PORT
  pids[base]=$RB_PID
  builds+=(base)
fi

# "median cpu": the median milliseconds per request of `path` on build `1`, and the server's CPU
# milliseconds per request.
measure() {
  local b=$1 path=$2 pid=${pids[$1]} before after out
  curl -s -H "Cookie: VEXASESSID=${cookies[$b]}" "http://127.0.0.1:${ports[$b]}/$path" |
    grep '页/共' >/dev/null || { echo "search.sh: $path gave no list page" >&2; exit 1; }
  before=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
  out=$(wrk -t1 -c1 -d"${DURATION}s" --latency -H "Cookie: VEXASESSID=${cookies[$b]}" \
    -H 'Connection: close' "http://127.0.0.1:${ports[$b]}/$path")
  after=$(awk '{ print $14 + $15 }' "/proc/$pid/stat")
  awk -v ticks=$((after - before)) -v hz="$(getconf CLK_TCK)" '
    $1 == "50%" {
      v = $2; unit = v; sub(/[0-9.]+/, "", unit); sub(/[a-z]+$/, "", v);
      if (unit == "us") v /= 1000; else if (unit == "s") v *= 1000;
      median = v }
    $2 == "requests" && $3 == "in" { requests = $1 }
    END { printf "%8.2f %8.2f %6d", median, ticks * 1000 / hz / requests, requests }' <<<"$out"
}

enc() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$1"; }
# The count behind the pager, from the page's label.
total_pages() {
  curl -s -H "Cookie: VEXASESSID=${cookies[new]}" "http://127.0.0.1:${ports[new]}/$1" |
    grep -o '页/共[0-9]*页' | head -1 | tr -dc 0-9
}

cases=()
for k in '' 7 张 张伟 38 123 张伟明 "$staff10"; do
  for page in 1 999999999; do
    cases+=("operationlog.vexa?keywords=$(enc "$k")&page=$page")
  done
done
for k in 张 张伟 123 "$book10"; do
  for page in 1 999999999; do
    cases+=("viewbooks.vexa?keywords=$(enc "$k")&page=$page")
  done
done

printf '%-6s %-58s %8s %8s %6s %6s\n' build case 'med ms' 'cpu ms' runs pages
for path in "${cases[@]}"; do
  shown=$(python3 -c 'import sys, urllib.parse; print(urllib.parse.unquote(sys.argv[1]))' "$path")
  for b in "${builds[@]}"; do
    printf '%-6s %-58s %s %6s\n' "$b" "$shown" "$(measure "$b" "$path")" "$(total_pages "$path")"
  done
done

# The CSV of every event, read as fast as the client can, with the server's resident set.
for b in "${builds[@]}"; do
  pid=${pids[$b]}
  before=$(rss_mb "$pid")
  echo 5 > "/proc/$pid/clear_refs"  # the peak from here on: the start's index builds had theirs
  csv_started=$(date +%s.%N)
  curl -s -H "Cookie: VEXASESSID=${cookies[$b]}" -o "$WORK/log.csv" \
    "http://127.0.0.1:${ports[$b]}/operationlog.vexa?format=csv"
  csv_s=$(awk -v a="$csv_started" -v b="$(date +%s.%N)" 'BEGIN {printf "%.2f", b - a}')
  csv_mb=$(size_mb "$WORK/log.csv")
  lines=$(($(tr -cd '\n' < "$WORK/log.csv" | wc -c) - 1))
  echo "$b csv: $lines events, $csv_mb MB in $csv_s s = $(awk -v m="$csv_mb" -v s="$csv_s" \
    'BEGIN {printf "%.1f", m / s}') MB/s; resident set before $before MB, peak $(peak_mb "$pid") MB"
  rm -f "$WORK/log.csv"
done

for b in "${builds[@]}"; do stop_pid "${pids[$b]}"; done
echo "first start: serving after $build_s s (plain indexes, book search index); the log's search" \
  "index caught up in the background $indexed_s s after the start ($catchup_cpu_s s of server CPU" \
  "after serving began, $EVENTS events; $serving_cpu_s s before)"
echo "database: $plain_mb MB without any index made by recordbook, $(size_mb "$db") MB with them;" \
  "the log table $log_mb MB, search indexes $(object_mb "$db" LogSearch) MB log trigrams +" \
  "$(object_mb "$db" LogGram) MB log grams + $(object_mb "$db" BookSearch) MB book trigrams +" \
  "$(object_mb "$db" BookGram) MB book grams; plain indexes" \
  "$(object_mb "$db" OperationLogTimeOP) + $(object_mb "$db" OperationLogCIDBook) MB on the log"
