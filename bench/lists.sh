#!/usr/bin/env bash
# Times the list pages against the size of their tables: viewbooks at 1k, 10k and 100k books
# (first and last page, with and without a keyword) and operationlog at 100k events. Each case is
# one wrk connection for DURATION seconds, one request per connection as the server speaks it;
# the figure is the median time per request. Usage: bench/lists.sh  (env: RB_BINARY, DURATION)
set -euo pipefail

cd "$(dirname "$0")/.."
duration=${DURATION:-5}
binary=${RB_BINARY:-build/recordbook}
if [[ -z "${RB_BINARY:-}" ]]; then
  tools/bootstrap.sh >/dev/null
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DRB_TESTS=OFF >/dev/null
  cmake --build build >/dev/null
fi
for tool in wrk sqlite3 curl; do
  command -v "$tool" >/dev/null || { echo "lists.sh: $tool is needed" >&2; exit 1; }
done

work=$(mktemp -d)
server=
cleanup() {
  if [[ -n "$server" ]]; then kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# A home with `books` record books, one in ten lent out at distinct times, and `events` log rows.
make_home() {
  local home=$1 books=$2 events=$3 digest
  # Password bench, stored as the program stores it (common.sh's operator_digest).
  digest=$(printf '%s' 0000000001benchtovel | md5sum | cut -d' ' -f1 | tr a-f A-F)
  mkdir -p "$home"
  printf '[SERVER]\r\nport=0\r\nadminpassword=bench-only\r\nrequestlog=0\r\n' > "$home/webserver.ini"
  "$binary" --home "$home" --init-db >/dev/null
  sqlite3 "$home/vazur.db" <<SQL
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $books)
INSERT INTO UsrList (CID, RID, Name, Mobile, TimeBorrow, BorrowReason)
SELECT printf('%010d', i), 'rid', '员工' || i, '13800000000',
       CASE WHEN i % 10 = 0 THEN datetime(1700000000 + i, 'unixepoch') ELSE NULL END,
       CASE WHEN i % 10 = 0 THEN '补充训练' ELSE NULL END
FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $events)
INSERT INTO OperationLog (CIDBook, NameBook, CIDOperator, NameOperator, CIDBorrow, NameBorrow,
                          Operation, TimeOP, BorrowReason, Signature)
SELECT printf('%010d', i % 1000 + 1), '员工', '0000000001', '操作员', '0000000009', '借书人',
       CASE WHEN i % 2 = 1 THEN '借出' ELSE '归还' END, datetime(1700000000 + i, 'unixepoch'),
       CASE WHEN i % 2 = 1 THEN '补充训练' ELSE NULL END, 'SIG'
FROM n WHERE $events > 0;
INSERT INTO Operators (CID, Name, Password) VALUES ('0000000001', '操作员', '$digest');
COMMIT;
SQL
}

# Starts the server on `home` and signs the operator in; sets $server, $base and $cookie.
start() {
  local home=$1 line=
  "$binary" --home "$home" --headless > "$home/out" 2>&1 &
  server=$!
  for _ in $(seq 100); do
    line=$(grep -m1 '服务器正在运行' "$home/out" || true)
    [[ -n "$line" ]] && break
    sleep 0.1
  done
  [[ -n "$line" ]] || { echo "lists.sh: the server did not start" >&2; cat "$home/out" >&2; exit 1; }
  base="http://127.0.0.1:$(grep -o ':[0-9]\+' <<<"$line" | tail -1 | tr -d :)"
  cookie=$(curl -s -D - -o /dev/null --data 'username=0000000001&password=bench' \
    "$base/signin.vexa" | sed -n 's/^Set-Cookie:\(VEXASESSID=[0-9A-F]*\).*/\1/p' | tail -1)
  [[ -n "$cookie" ]] || { echo "lists.sh: signing in failed" >&2; exit 1; }
}

stop() {
  kill "$server"
  wait "$server" 2>/dev/null || true
  server=
}

# CPU time the server has used so far, in clock ticks.
server_ticks() { awk '{ print $14 + $15 }' "/proc/$server/stat"; }

# "median cpu": the median milliseconds per request of `path`, and the server's CPU milliseconds
# per request (unlike the first, the second hardly moves with the machine's other load).
measure() {
  local path=$1 before after out
  # grep reads to the end (no -q): under pipefail, curl cut off by an early grep would fail.
  curl -s -H "Cookie: $cookie" "$base/$path" | grep '页/共' >/dev/null ||
    { echo "lists.sh: $path gave no list page" >&2; exit 1; }
  before=$(server_ticks)
  out=$(wrk -t1 -c1 -d"${duration}s" --latency -H "Cookie: $cookie" -H 'Connection: close' \
    "$base/$path")
  after=$(server_ticks)
  awk -v ticks=$((after - before)) -v hz="$(getconf CLK_TCK)" '
    $1 == "50%" {
      v = $2; unit = v; sub(/[0-9.]+/, "", unit); sub(/[a-z]+$/, "", v);
      if (unit == "us") v /= 1000; else if (unit == "s") v *= 1000;
      median = v }
    $2 == "requests" && $3 == "in" { requests = $1 }
    END { printf "%.2f %.2f", median, ticks * 1000 / hz / requests }' <<<"$out"
}

declare -A ms cpu
printf '%-10s %-30s %10s %10s\n' books case 'median ms' 'cpu ms'
for books in 1000 10000 100000; do
  events=0
  if [[ $books == 100000 ]]; then events=100000; fi
  home="$work/$books"
  make_home "$home" "$books" "$events"
  start "$home"
  for case in first last first-keyword last-keyword; do
    case $case in
      first) path='viewbooks.vexa' ;;
      last) path='viewbooks.vexa?page=999999999' ;;
      first-keyword) path='viewbooks.vexa?keywords=%E5%B7%A512' ;;  # "工12"
      last-keyword) path='viewbooks.vexa?keywords=%E5%B7%A512&page=999999999' ;;
    esac
    read -r ms[$books.$case] cpu[$books.$case] <<<"$(measure "$path")"
    printf '%-10s %-30s %10s %10s\n' "$books" "viewbooks $case" "${ms[$books.$case]}" \
      "${cpu[$books.$case]}"
  done
  if [[ $events -gt 0 ]]; then
    for case in first last; do
      path='operationlog.vexa'
      if [[ $case == last ]]; then path='operationlog.vexa?page=999999999'; fi
      read -r ms[log.$case] cpu[log.$case] <<<"$(measure "$path")"
      printf '%-10s %-30s %10s %10s\n' "$events" "operationlog $case (events)" \
        "${ms[log.$case]}" "${cpu[log.$case]}"
    done
  fi
  stop
done

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo
echo "first page, 100k books / 1k books: $(ratio "${ms[100000.first]}" "${ms[1000.first]}")x" \
  "median, $(ratio "${cpu[100000.first]}" "${cpu[1000.first]}")x cpu (goal: at most 2x)"
echo "last page at 100k books: ${ms[100000.last]} ms median, ${cpu[100000.last]} ms cpu" \
  "(goal: at most 10 ms)"
