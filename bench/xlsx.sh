#!/usr/bin/env bash
# The Excel workbook download of a book list of BOOKS books (default 100,000) against the CSV of
# the same rows in the same run: time to the last byte, size, and recordbook's peak resident set
# (VmHWM) during each, each download on a freshly started server so that one peak does not hide
# the other. Books are out, half with a borrower in the log, one in ten named like a formula.
# Usage: bench/xlsx.sh  (env: RB_BINARY, BOOKS, ROUNDS)
set -euo pipefail
source "$(dirname "$0")/common.sh"
need curl sqlite3 python3

BOOKS=${BOOKS:-100000}
machine_line

rss_mb() { awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
peak_mb() { awk '/^VmHWM:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }

home=$WORK/books
init_home books "$RB_BINARY"
# The operator's stored digest of the password "bench" (MD5 of number, password and "tovel").
digest=$(printf '%s' 1000000001benchtovel | md5sum | cut -c1-32 | tr a-f A-F)
sqlite3 "$home/vazur.db" <<SQL >/dev/null
BEGIN;
INSERT INTO Operators (CID, Name, Password) VALUES ('1000000001', 'bench', '$digest');
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $BOOKS)
INSERT INTO UsrList (CID, RID, Name, Mobile, TimeBorrow, BorrowReason)
SELECT printf('%010d', i), '', CASE WHEN i % 10 = 0 THEN '=员工' ELSE '员工' END || i,
       printf('138%08d', i),
       CASE WHEN i % 2 = 0 THEN datetime('now', 'localtime', printf('-%d minutes', i % 86400)) ELSE '' END,
       CASE WHEN i % 2 = 0 THEN '定期复训检查' ELSE '' END
FROM n;
WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 4 FROM n WHERE i + 4 <= $BOOKS)
INSERT INTO OperationLog (CIDBook, NameBook, CIDOperator, NameOperator, CIDBorrow, NameBorrow,
                          Operation, TimeOP, BorrowReason, Signature)
SELECT printf('%010d', i), '员工' || i, '1000000001', 'bench', printf('%010d', i + 1),
       '借书人' || i, '借出', datetime('now', 'localtime', printf('-%d minutes', i % 86400)),
       '定期复训检查', 'SIG' FROM n;
COMMIT;
SQL

# download FORMAT: one download of the whole list on a fresh server; prints "seconds peakMB
# beforeMB bytes" and leaves the file as $WORK/books.FORMAT.
download() {
  local format=$1
  start_recordbook books "$RB_BINARY"
  local session cookie before seconds
  session=$(sign_in "$RB_PORT")
  cookie="Cookie: VEXASESSID=$session"
  curl -s -o /dev/null -H "$cookie" "http://127.0.0.1:$RB_PORT/viewbooks.vexa"
  sleep 0.3
  before=$(rss_mb "$RB_PID")
  seconds=$(curl -s -H "$cookie" -o "$WORK/books.$format" -w '%{time_total}' \
    "http://127.0.0.1:$RB_PORT/viewbooks.vexa?format=$format")
  echo "$seconds $(peak_mb "$RB_PID") $before $(stat -c %s "$WORK/books.$format")"
  stop_pid "$RB_PID"
}

declare -A seconds peak before bytes
for format in csv xlsx; do seconds[$format]=""; peak[$format]=""; done
for _ in $(seq 1 "$ROUNDS"); do
  for format in csv xlsx; do
    read -r s p b n < <(download "$format")
    seconds[$format]+="$s "; peak[$format]+="$p "; before[$format]=$b; bytes[$format]=$n
  done
done

# The workbook holds the CSV's rows: one sheet, the header and a row per book.
rows=$(/usr/bin/python3 - "$WORK/books.xlsx" <<'PY'
import sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1], read_only=True)
print(sum(1 for _ in book.worksheets[0].iter_rows()))
PY
)
[[ $rows -eq $((BOOKS + 1)) ]] || { echo "the workbook has $rows rows, expected $((BOOKS + 1))" >&2; exit 1; }

printf '%-6s %8s %10s %10s %14s %12s\n' format books "file MB" "seconds" "before MB" "peak MB"
for format in csv xlsx; do
  printf '%-6s %8s %10s %10s %14s %12s\n' "$format" "$BOOKS" \
    "$(awk -v b="${bytes[$format]}" 'BEGIN {printf "%.1f", b / 1048576}')" \
    "$(median ${seconds[$format]})" "${before[$format]}" "$(median ${peak[$format]})"
done
echo "xlsx / csv time: $(ratio "$(median ${seconds[xlsx]})" "$(median ${seconds[csv]})")"
