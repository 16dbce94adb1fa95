# Shared by the bench scripts (sourced, not run): temporary homes, recordbook and nginx on
# loopback, wrk runs and medians. Everything started here is stopped by the EXIT trap.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BENCH=$ROOT/bench
RB_BINARY=${RB_BINARY:-$ROOT/build/recordbook}  # the build under test (./run.sh's Release build)
RB_BASELINE=${RB_BASELINE:-}                     # optional older build, measured side by side
ROUNDS=${ROUNDS:-3}
SECONDS_PER_RUN=${SECONDS_PER_RUN:-5}
THREADS=${THREADS:-2}
CONNECTIONS=${CONNECTIONS:-16}
ADMIN_PASSWORD=${ADMIN_PASSWORD:-bench}  # under 8 characters it must be changed before any page

WORK=$(mktemp -d /tmp/rb-bench.XXXXXX)
chmod 755 "$WORK"  # nginx's workers run as another user
PIDS=()

cleanup() {
  for pid in "${PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing $tool: run tools/bootstrap.sh --bench" >&2; exit 1; }
  done
}

free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

wait_port() {
  for _ in $(seq 1 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "nothing listens on port $1" >&2
  exit 1
}

# init_home NAME BINARY: a home $WORK/NAME with an empty database made by BINARY.
init_home() {
  mkdir -p "$WORK/$1"
  "$2" --home "$WORK/$1" --init-db >/dev/null
}

# start_recordbook NAME BINARY: serves home $WORK/NAME (made by init_home when missing) on a free
# port; sets RB_PORT and RB_PID. No request log (nginx logs nothing either): requestlog=0, and no
# log folder for builds that know no such setting; no backups of its own (an empty backuphour),
# which would copy the database beside the work.
start_recordbook() {
  local home=$WORK/$1 binary=$2
  [[ -f $home/vazur.db ]] || init_home "$1" "$2"
  RB_PORT=$(free_port)
  printf '[SERVER]\r\nport=%s\r\nadminpassword=%s\r\nrequestlog=0\r\nbackuphour=\r\n' "$RB_PORT" \
    "$ADMIN_PASSWORD" > "$home/webserver.ini"
  "$binary" --home "$home" --headless >"$home/out.txt" 2>&1 &
  RB_PID=$!
  PIDS+=("$RB_PID")
  wait_port "$RB_PORT"
}

stop_pid() {
  kill -TERM "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
}

# start_nginx ROOT: Debian's nginx with 2 workers serving folder ROOT; sets NGINX_PORT.
start_nginx() {
  local prefix=$WORK/nginx
  mkdir -p "$prefix/logs"
  NGINX_PORT=$(free_port)
  sed -e "s|@PORT@|$NGINX_PORT|" -e "s|@ROOT@|$1|" -e "s|@PREFIX@|$prefix|" \
    "$BENCH/nginx.conf" > "$prefix/nginx.conf"
  nginx -p "$prefix" -c "$prefix/nginx.conf" -e "$prefix/logs/error.log" &
  PIDS+=("$!")
  wait_port "$NGINX_PORT"
}

# wrk_rate URL [wrk options...]: requests per second of one run, each on a new connection.
wrk_rate() {
  local url=$1
  shift
  wrk -t"$THREADS" -c"$CONNECTIONS" -d"${SECONDS_PER_RUN}s" -H 'Connection: close' "$@" "$url" |
    awk '/^Requests\/sec:/ {print $2}'
}

# ab_rate URL [ab options...]: the same with ab (one client thread, HTTP/1.0, no keep-alive),
# which reads an answer without a length to the connection's end. Failed requests void the run.
ab_rate() {
  local url=$1
  shift
  ab -q -t "$SECONDS_PER_RUN" -n 100000000 -c "$CONNECTIONS" "$@" "$url" 2>&1 |
    awk '/^Requests per second:/ {rate = $4} /^(Failed requests|Non-2xx responses):/ {bad += $3}
         END {print (bad > 0 ? 0 : rate)}'
}

median() {
  printf '%s\n' "$@" | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'
}

ratio() {
  awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0 ? a / b : 0)}'
}

# sign_in PORT: signs operator 1000000001 in with its password bench and prints the session id.
sign_in() {
  curl -s -D - -o /dev/null -H 'Connection: close' \
    --data 'username=1000000001&password=bench' "http://127.0.0.1:$1/checkloginoperate.vexa" |
    sed -n 's/^Set-Cookie: *VEXASESSID=\([0-9A-F]*\).*/\1/Ip' | tail -1
}

# operator_digest CID PASSWORD: the stored form of an operator's password (MD5 of number, password
# and the program's constant salt, upper-case hex): operators need one to sign in.
operator_digest() {
  printf '%s%stovel' "$1" "$2" | md5sum | cut -d' ' -f1 | tr a-f A-F
}

# add_bench_rows DB BOOKS: one operator, password bench, and BOOKS record books "B000000".."B<BOOKS-1>".
add_bench_rows() {
  sqlite3 "$1" <<SQL >/dev/null
INSERT INTO Operators (CID, Name, Password) VALUES ('1000000001', 'bench', '$(operator_digest 1000000001 bench)');
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < $2)
INSERT INTO UsrList (CID, RID, Name, Mobile) SELECT printf('B%06d', i), '', 'name', '' FROM n;
SQL
}

machine_line() {
  echo "machine: $(nproc) cores, $(uptime | sed 's/.*load average/load average/'), $(date -u '+%Y-%m-%d %H:%M UTC')"
}
