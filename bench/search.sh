#!/usr/bin/env bash
# Keyword search and deep pages at ten years of history: BOOKS record books (default 100,000) and
# EVENTS events (default 2,000,000) generated in SQL into a database made by another tool (the
# three tables alone), which recordbook gives its indexes and search indexes at its first start.
# Staff numbers are zero-padded to ten digits (book k belongs to staff member k), so they share
# their prefixes and digits, as real ones do. Per case (the report's and the book list's first and
# last page, without a keyword and with keywords of 1 to 1,000 characters, digits and repeated
# characters included): one request at a time for DURATION seconds (at least 3, at most 40), the
# median and the worst time of a whole answer read by curl, and the page count behind the pager.
# A request that takes over LIMIT seconds ends its case; a build that was asked for it is then
# started again, so that work left running after the client hung up cannot slow the next cases.
# Then the CSV of every event (seconds, MB/s and the server's resident set), the first start's
# index build and the database's size without and with the indexes.
# With RB_BASELINE=<older binary>, the same cases on that build, side by side in the same run, over
# a copy of the same database with its indexes (made by the build under test, its own kept count
# dropped).
# Usage: bench/search.sh  (env: RB_BINARY, RB_BASELINE, BOOKS, EVENTS, DURATION, LIMIT, SEARCH_DB)
set -euo pipefail
source "$(dirname "$0")/common.sh"
need curl sqlite3

BOOKS=${BOOKS:-100000}
EVENTS=${EVENTS:-2000000}
DURATION=${DURATION:-3}
LIMIT=${LIMIT:-20}
machine_line

rss_mb() { awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
peak_mb() { awk '/^VmHWM:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
size_mb() { awk -v b="$(stat -c %s "$1")" 'BEGIN {printf "%.1f", b / 1048576}'; }
# MB of the pages of table or index `2` (with its FTS5 shadow tables `2`_*) in database `1`.
object_mb() {
  sqlite3 "$1" "SELECT printf('%.1f', coalesce(sum(pgsize), 0) / 1048576.0) FROM dbstat
                WHERE name = '$2' OR name LIKE '$2\\_%' ESCAPE '\\'"
}

# Staff member k: a ten-digit number, zero-padded, and a name of two or three characters.
person_cid() { echo "printf('%010d', $1)"; }
person_name() {
  echo "substr('王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹', $1 % 30 + 1, 1) ||
        substr('伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛明超兰霞平刚桂华建国玲红亮斌峰辉鹏飞宇浩琳雪梅', ($1 / 30) % 44 + 1, 1) ||
        CASE WHEN $1 % 3 = 0 THEN '' ELSE
        substr('伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛明超兰霞平刚桂华建国玲红亮斌峰辉鹏飞宇浩琳雪梅', ($1 / 1320) % 44 + 1, 1) END"
}

home=$WORK/search
mkdir -p "$home"
db=$home/vazur.db
# The rows, made in SQL; or, with SEARCH_DB, a copy of a database of an earlier run (its indexes
# already made, which saves the catch-up's minutes).
if [[ -n ${SEARCH_DB:-} ]]; then
  cp "$SEARCH_DB" "$db"
  echo "copied $SEARCH_DB"
else
started=$(date +%s)
sqlite3 "$db" < "$ROOT/store/schema.sql"
# Book k belongs to staff member k; event i: book (i * 7919) % BOOKS + 1, one of 20 operators
# (staff members 100,000 to 100,019), one of 20,000 borrowers (staff members 1 to 20,000), one
# event every 157 seconds (ten years for two million).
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
e AS (SELECT i, (i * 7919) % $BOOKS + 1 AS b, 100000 + i % 20 AS o,
             (i * 104729) % 20000 + 1 AS w FROM n)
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
fi
plain_mb=$(size_mb "$db")
log_mb=$(object_mb "$db" OperationLog)
staff10=$(sqlite3 "$db" "SELECT CIDBorrow FROM OperationLog WHERE AutoID = 1000")
book10=$(sqlite3 "$db" "SELECT CID FROM UsrList WHERE AutoID = 777")

# start NAME BINARY: serves home $WORK/NAME, waiting as long as a first start's index build takes;
# sets RB_PORT and RB_PID.
start() {
  local home=$WORK/$1
  RB_PORT=$(free_port)
  printf '[SERVER]\r\nport=%s\r\nadminpassword=bench\r\nrequestlog=0\r\nbackuphour=\r\n' \
    "$RB_PORT" > "$home/webserver.ini"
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
grep '^recordbook:' "$WORK/search/out.txt" || true

declare -A cookies ports pids binaries
builds=(new)
binaries[new]=$RB_BINARY
if [[ -n $RB_BASELINE ]]; then
  # The baseline gets the same indexes without its own catch-up: a copy taken while no server runs.
  stop_pid "$RB_PID"
  sqlite3 "$db" "PRAGMA wal_checkpoint(TRUNCATE)" >/dev/null
  mkdir -p "$WORK/base"
  cp "$db" "$WORK/base/vazur.db"
  sqlite3 "$WORK/base/vazur.db" "DROP TRIGGER IF EXISTS LogCountBeforeInsert;
    DROP TRIGGER IF EXISTS LogCountInsert; DROP TRIGGER IF EXISTS LogCountDelete;
    DROP TRIGGER IF EXISTS LogCountBeforeUpdate; DROP TRIGGER IF EXISTS LogCountUpdate;
    DROP TABLE IF EXISTS LogCount; DROP TABLE IF EXISTS LogCountReplaced;"
  binaries[base]=$RB_BASELINE
  builds+=(base)
  start search "$RB_BINARY"
fi
ports[new]=$RB_PORT
pids[new]=$RB_PID
cookies[new]=$(sign_in "$RB_PORT")
if [[ -n $RB_BASELINE ]]; then
  start base "$RB_BASELINE"
  ports[base]=$RB_PORT
  pids[base]=$RB_PID
  cookies[base]=$(sign_in "$RB_PORT")
fi

# restart BUILD: stops build `1` (and what it still works on) and serves its home again.
restart() {
  local b=$1 home=search
  [[ $b == base ]] && home=base
  stop_pid "${pids[$b]}"
  start "$home" "${binaries[$b]}"
  ports[$b]=$RB_PORT
  pids[$b]=$RB_PID
  cookies[$b]=$(sign_in "$RB_PORT")
}

# Sets `result` to "median worst runs": the milliseconds of `path` on build `1`, read whole by
# curl, one request at a time; "over LIMIT s" when one took longer, and the build is then started
# again.
measure() {
  local b=$1 path=$2 times=() t ended
  ended=$(($(date +%s) + DURATION))
  while ((${#times[@]} < 3 || ($(date +%s) < ended && ${#times[@]} < 40))); do
    if ! t=$(curl -s -o /dev/null -m "$LIMIT" -w '%{time_total}' -H 'Connection: close' \
      -H "Cookie: VEXASESSID=${cookies[$b]}" "http://127.0.0.1:${ports[$b]}/$path"); then
      result=$(printf '%9s %9s %5s %7s' '-' "over ${LIMIT}s" "${#times[@]}" '-')
      restart "$b"
      return
    fi
    times+=("$(awk -v t="$t" 'BEGIN {printf "%.2f", t * 1000}')")
  done
  result=$(printf '%9s %9s %5s %7s' "$(median "${times[@]}")" \
    "$(printf '%s\n' "${times[@]}" | sort -g | tail -1)" "${#times[@]}" "$(total_pages "$b" "$path")")
}

# The pager's page count on build `1`; "-" when the answer holds no list page.
total_pages() {
  local pages
  pages=$(curl -s -m "$LIMIT" -H "Cookie: VEXASESSID=${cookies[$1]}" \
    "http://127.0.0.1:${ports[$1]}/$2" | grep -o '页/共[0-9]*页' | head -1 | tr -dc 0-9) || true
  echo "${pages:--}"
}

enc() { python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1]))' "$1"; }
rep() { python3 -c 'import sys; print(sys.argv[1] * int(sys.argv[2]))' "$1" "$2"; }
# Shown in the table: a long keyword as its repeated piece and length.
label() {
  if ((${#1} > 12)); then echo "${1:0:10}…(${#1})"; else echo "$1"; fi
}

keywords=('' 0 7 张 00 01 张伟 000 001 123 张伟明 00001 "$staff10" 0000012345 张伟明张伟明
  "$(rep 0 10)" "$(rep 0 30)" "$(rep 0 100)" "$(rep 0 300)" "$(rep 0 1000)" "$(rep 1 1000)"
  "$(rep 0123456789 100)" "$(rep 00001 200)" "$(rep 张 1000)" "$(rep 张伟 500)")
cases=()
for k in "${keywords[@]}"; do
  for page in 1 999999999; do cases+=("operationlog.vexa?keywords=$(enc "$k")&page=$page"); done
done
for k in '' 0 张 00 张伟 123 "$book10" "$(rep 0 10)" "$(rep 0 1000)" "$(rep 0123456789 100)"; do
  for page in 1 999999999; do cases+=("viewbooks.vexa?keywords=$(enc "$k")&page=$page"); done
done
# Without a keyword, also the middle of the lists.
cases+=("operationlog.vexa?page=33333" "viewbooks.vexa?page=1667")

printf '%-6s %-48s %9s %9s %5s %7s\n' build case 'med ms' 'worst ms' runs pages
for path in "${cases[@]}"; do
  list=${path%%\?*}
  query=${path#*\?}
  keyword=$(python3 -c 'import sys, urllib.parse; q = urllib.parse.parse_qs(sys.argv[1]);
print(q.get("keywords", [""])[0])' "$query")
  page=${path##*page=}
  [[ $page == 999999999 ]] && page=last
  shown="${list%.vexa} $(label "$keyword") p.$page"
  for b in "${builds[@]}"; do
    measure "$b" "$path"
    printf '%-6s %-48s %s\n' "$b" "$shown" "$result"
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
machine_line
