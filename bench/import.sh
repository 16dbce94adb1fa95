#!/usr/bin/env bash
# The import of a spreadsheet of ROWS rows (default 20,000, the most one file may hold) into a
# book list of BOOKS books (default 100,000), half of the rows changing books the list holds and
# half adding new ones: the time of the preview and of the apply (one write transaction), and
# recordbook's resident set before and its peak (VmHWM) after. The rows are posted as the page
# posts them, JSON in a multipart form. Usage: bench/import.sh  (env: RB_BINARY, ROWS, BOOKS)
set -euo pipefail
ADMIN_PASSWORD=bench-import
source "$(dirname "$0")/common.sh"
need curl sqlite3 python3

ROWS=${ROWS:-20000}
BOOKS=${BOOKS:-100000}
machine_line

rss_mb() { awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
peak_mb() { awk '/^VmHWM:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
# The CPU seconds (user + system) the process has used: on a shared machine the time it took
# says more than the wall clock does.
cpu_s() { awk -v hz="$(getconf CLK_TCK)" '{printf "%.2f", ($14 + $15) / hz}' "/proc/$1/stat"; }

home=$WORK/import
init_home import "$RB_BINARY"
sqlite3 "$home/vazur.db" <<SQL >/dev/null
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $BOOKS)
INSERT INTO UsrList (CID, RID, Name, Mobile) SELECT printf('%010d', i), '', '员工' || i, '' FROM n;
COMMIT;
SQL

# Every other row changes book 2i, the rest add numbers past the list; the staff numbers of a
# quarter of the rows are numbers, as numeric cells give them.
rows=$WORK/rows.json
python3 - "$ROWS" "$BOOKS" > "$rows" <<'PY'
import json, sys
count, books = int(sys.argv[1]), int(sys.argv[2])
out = [["姓名", "员工号", "身份证号", "电话"]]
for i in range(count):
    number = 2 * i + 2 if i % 2 == 0 else books + i
    cid = number if i % 4 == 1 else "%010d" % number
    out.append(["导入员工%d" % i, cid, "11010119900101%04d" % (i % 10000), "138%08d" % i])
print(json.dumps(out, ensure_ascii=False))
PY
size_mb=$(awk -v b="$(stat -c %s "$rows")" 'BEGIN {printf "%.1f", b / 1048576}')

start_recordbook import "$RB_BINARY"
session=$(curl -s -D - -o /dev/null --data "username=admin&password=$ADMIN_PASSWORD" \
  "http://127.0.0.1:$RB_PORT/checkloginadmin.vexa" |
  sed -n 's/^Set-Cookie: *VEXASESSID=\([0-9A-F]*\).*/\1/Ip' | tail -1)
cookie="Cookie: VEXASESSID=$session"
curl -s -o /dev/null -H "$cookie" "http://127.0.0.1:$RB_PORT/adminusers.vexa"  # warm-up
sleep 0.3
before=$(rss_mb "$RB_PID")

# post STEP: prints the seconds the answer took and the server's CPU seconds meanwhile; the
# answer goes to $WORK/STEP.json.
post() {
  local cpu wall
  cpu=$(cpu_s "$RB_PID")
  wall=$(curl -s -o "$WORK/$1.json" -w '%{time_total}' -H "$cookie" -F "step=$1" \
    -F "rows=@$rows;type=application/json" "http://127.0.0.1:$RB_PORT/adminusersimport.vexa")
  awk -v w="$wall" -v a="$cpu" -v b="$(cpu_s "$RB_PID")" 'BEGIN {printf "%.2f/%.2f", w, b - a}'
}
preview=$(post preview)
apply=$(post apply)
peak=$(peak_mb "$RB_PID")

counts() { python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); print(r["added"], r["changed"], r["refused"])' "$1"; }
expected="$((ROWS / 2)) $((ROWS - ROWS / 2)) 0"
[[ $(counts "$WORK/preview.json") == "$expected" ]] || { echo "preview: $(cat "$WORK/preview.json" | head -c 300)" >&2; exit 1; }
[[ $(counts "$WORK/apply.json") == "$expected" ]] || { echo "apply: $(head -c 300 "$WORK/apply.json")" >&2; exit 1; }
stored=$(sqlite3 "$home/vazur.db" "SELECT count(*) FROM UsrList WHERE Name LIKE '导入员工%'")
[[ $stored -eq $ROWS ]] || { echo "expected $ROWS imported rows, found $stored" >&2; exit 1; }

printf '%-7s %-8s %9s %20s %20s %10s %14s\n' rows books "JSON MB" "preview s (wall/CPU)" \
  "apply s (wall/CPU)" "before MB" "peak (HWM) MB"
printf '%-7s %-8s %9s %20s %20s %10s %14s\n' "$ROWS" "$BOOKS" "$size_mb" "$preview" "$apply" \
  "$before" "$peak"
stop_pid "$RB_PID"
