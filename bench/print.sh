#!/usr/bin/env bash
# The report's print view at its largest: the 5,000 rows of one filter in a log of EVENTS events
# (default 100,000), read by a client to the end. Measures the time to the first byte and to
# the last, and recordbook's peak resident set while it answers. References in the same run:
# nginx serving the same bytes as a static file (the cost of the bytes alone), and the CSV of
# the same filter from the same server (the same rows, streamed). Usage: bench/print.sh
# (env: RB_BINARY, RB_BASELINE, EVENTS, ROUNDS)
set -euo pipefail
source "$(dirname "$0")/common.sh"
need curl sqlite3 nginx

EVENTS=${EVENTS:-100000}
ROWS=5000  # the most the print view prints; one more and it points to the CSV instead
FILTER='from=2026-12-01&to=2026-12-10'
machine_line

rss_mb() { awk '/^VmRSS:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }
peak_mb() { awk '/^VmHWM:/ {printf "%.1f", $2 / 1024}' "/proc/$1/status"; }

# A home whose log holds EVENTS events, the last ROWS of them inside FILTER's days.
make_log_home() {
  init_home "$1" "$2"
  add_bench_rows "$WORK/$1/vazur.db" 1000
  # An operator without a password cannot sign in: sign_in's password, stored as its digest.
  local digest
  digest=$(printf '%s' 1000000001benchtovel | md5sum | cut -c1-32 | tr a-f A-F)
  sqlite3 "$WORK/$1/vazur.db" "UPDATE Operators SET Password = '$digest'"
  sqlite3 "$WORK/$1/vazur.db" <<SQL >/dev/null
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $EVENTS)
INSERT INTO OperationLog (CIDBook, NameBook, CIDOperator, NameOperator, CIDBorrow, NameBorrow,
                          Operation, TimeOP, BorrowReason, Signature)
SELECT printf('B%06d', i % 1000), '员工' || i, '1000000001', '操作员', printf('%010d', i),
       '借书人' || i, CASE WHEN i % 2 = 1 THEN '借出' ELSE '归还' END,
       CASE WHEN i > $EVENTS - $ROWS
            THEN datetime('2026-12-01 08:00:00', printf('+%d minutes', (i - ($EVENTS - $ROWS)) * 2))
            ELSE datetime('2026-11-30 18:00:00', printf('-%d minutes', i * 3)) END,
       CASE WHEN i % 2 = 1 THEN '定期复训检查' ELSE NULL END, 'SIG'
FROM n;
COMMIT;
SQL
}

# fetch URL OUT PID: "first_ms last_ms bytes peak_mb" of one request read to its end; the
# server's peak is its resident set's high-water mark since just before the request (PID 0: none).
fetch() {
  local url=$1 out=$2 pid=$3 times
  [[ $pid == 0 ]] || echo 5 > "/proc/$pid/clear_refs"
  times=$(curl -s -H "$cookie" -o "$out" -w '%{time_starttransfer} %{time_total} %{size_download}' "$url")
  local peak=0
  [[ $pid == 0 ]] || peak=$(peak_mb "$pid")
  awk -v t="$times" -v p="$peak" 'BEGIN {split(t, a, " "); printf "%.2f %.2f %d %s", a[1] * 1000, a[2] * 1000, a[3], p}'
}

declare -A first last bytes peak before
builds=(new)
[[ -n $RB_BASELINE ]] && builds+=(base)
declare -A binary=([new]=$RB_BINARY [base]=$RB_BASELINE)
declare -A port pid

for build in "${builds[@]}"; do
  make_log_home "$build" "${binary[$build]}"
  start_recordbook "$build" "${binary[$build]}"
  port[$build]=$RB_PORT
  pid[$build]=$RB_PID
done
cookie="Cookie: VEXASESSID=$(sign_in "${port[new]}")"
base_cookie=""
[[ -n $RB_BASELINE ]] && base_cookie="Cookie: VEXASESSID=$(sign_in "${port[base]}")"

# The print view once, to check it and to give nginx the same bytes.
mkdir -p "$WORK/static"
curl -s -H "$cookie" -o "$WORK/static/print.html" \
  "http://127.0.0.1:${port[new]}/operationlog.vexa?$FILTER&print=1"
printed=$(grep -o '<tr><td>' "$WORK/static/print.html" | wc -l)
[[ $printed -eq $ROWS ]] || { echo "the print view holds $printed rows, not $ROWS" >&2; exit 1; }
start_nginx "$WORK/static"

works=("print:new" "csv:new" "nginx")
[[ -n $RB_BASELINE ]] && works+=("print:base" "csv:base")
for work in "${works[@]}"; do first[$work]=""; last[$work]=""; peak[$work]=""; done
for build in "${builds[@]}"; do before[$build]=$(rss_mb "${pid[$build]}"); done

for _ in $(seq 1 "$ROUNDS"); do
  for work in "${works[@]}"; do
    case $work in
      nginx) url="http://127.0.0.1:$NGINX_PORT/print.html"; p=0 ;;
      print:*) b=${work#*:}; url="http://127.0.0.1:${port[$b]}/operationlog.vexa?$FILTER&print=1"; p=${pid[$b]} ;;
      csv:*) b=${work#*:}; url="http://127.0.0.1:${port[$b]}/operationlog.vexa?$FILTER&format=csv"; p=${pid[$b]} ;;
    esac
    saved=$cookie
    [[ $work == *:base ]] && cookie=$base_cookie
    read -r f l n m <<<"$(fetch "$url" "$WORK/answer" "$p")"
    cookie=$saved
    first[$work]+=" $f"; last[$work]+=" $l"; bytes[$work]=$n; peak[$work]+=" $m"
  done
done

printf '%-12s %10s %12s %12s %14s %16s\n' work bytes "first ms" "last ms" "peak RSS MB" "RSS before MB"
for work in "${works[@]}"; do
  # shellcheck disable=SC2086
  f=$(median ${first[$work]}); l=$(median ${last[$work]}); m=$(median ${peak[$work]})
  b=-
  [[ $work == nginx ]] || b=${before[${work#*:}]}
  [[ $work == nginx ]] && m=-
  printf '%-12s %10s %12s %12s %14s %16s\n' "$work" "${bytes[$work]}" "$f" "$l" "$m" "$b"
  eval "med_first_${work//:/_}=$f med_last_${work//:/_}=$l med_peak_${work//:/_}=$m"
done
echo "print view / nginx, same bytes: first byte $(ratio "$med_first_print_new" "$med_first_nginx")," \
  "last byte $(ratio "$med_last_print_new" "$med_last_nginx")"
echo "print view / CSV of the same rows: first byte $(ratio "$med_first_print_new" "$med_first_csv_new")," \
  "last byte $(ratio "$med_last_print_new" "$med_last_csv_new")," \
  "peak RSS $(ratio "$med_peak_print_new" "$med_peak_csv_new")"
if [[ -n $RB_BASELINE ]]; then
  echo "new / base: print first byte $(ratio "$med_first_print_new" "$med_first_print_base")," \
    "last byte $(ratio "$med_last_print_new" "$med_last_print_base")," \
    "peak RSS $(ratio "$med_peak_print_new" "$med_peak_print_base")"
fi
