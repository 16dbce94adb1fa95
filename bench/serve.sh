#!/usr/bin/env bash
# Requests per second, each on a new connection, for recordbook against Debian's nginx on the
# same machine: two carried static files (same bytes from nginx), jQuery once more compressed
# (to a client that accepts gzip; nginx's gzip_static sends the same .gz bytes) and the
# signed-in name lookup (against nginx serving the small file). Runs are alternated; medians of
# ROUNDS are compared.
# The lookup's answer ends with the connection (it has no length), which wrk takes for a read
# error and answers with one more, empty connection per request; so the lookup and the small
# file are measured once more with ab, which reads such an answer to its end.
# With RB_BASELINE=<older binary> that build is measured in the same rounds too.
set -euo pipefail
source "$(dirname "$0")/common.sh"
need wrk ab nginx curl sqlite3

FILES=(/css/login.css /js/jquery.min.js)
machine_line

builds=(new)
start_recordbook new "$RB_BINARY"
declare -A port=([new]=$RB_PORT)
if [[ -n $RB_BASELINE ]]; then
  builds+=(base)
  start_recordbook base "$RB_BASELINE"
  port[base]=$RB_PORT
fi
declare -A cookie
for b in "${builds[@]}"; do
  add_bench_rows "$WORK/$b/vazur.db" 100
  cookie[$b]=$(sign_in "${port[$b]}")
  [[ -n ${cookie[$b]} ]] || { echo "sign-in failed on $b" >&2; exit 1; }
done

mkdir -p "$WORK/www"
for f in "${FILES[@]}"; do
  mkdir -p "$WORK/www$(dirname "$f")"
  curl -sf "http://127.0.0.1:${port[new]}$f" -o "$WORK/www$f"
done
# The compressed form recordbook carries, as it sends it, beside the file for gzip_static.
GZIP_FILE=/js/jquery.min.js
GZ=(-H 'Accept-Encoding: gzip')
curl -sf "${GZ[@]}" "http://127.0.0.1:${port[new]}$GZIP_FILE" -o "$WORK/www$GZIP_FILE.gz"
gzip -t "$WORK/www$GZIP_FILE.gz" && cmp -s <(gzip -dc "$WORK/www$GZIP_FILE.gz") "$WORK/www$GZIP_FILE" ||
  { echo "recordbook's compressed $GZIP_FILE is not the file" >&2; exit 1; }
touch -r "$WORK/www$GZIP_FILE" "$WORK/www$GZIP_FILE.gz"
chmod -R a+rX "$WORK/www"
start_nginx "$WORK/www"
# Both must send those bytes, compressed.
gz_bytes=$(stat -c %s "$WORK/www$GZIP_FILE.gz")
for p in "$NGINX_PORT" "${port[new]}"; do
  head=$(curl -s -o /dev/null -D - "${GZ[@]}" "http://127.0.0.1:$p$GZIP_FILE" | tr -d '\r')
  grep -qix 'content-encoding: gzip' <<<"$head" && grep -qix "content-length: $gz_bytes" <<<"$head" ||
    { echo "port $p does not send the $gz_bytes compressed bytes of $GZIP_FILE" >&2; exit 1; }
done

declare -A runs
for ((round = 1; round <= ROUNDS; round++)); do
  for f in "${FILES[@]}"; do
    runs[nginx$f]+=" $(wrk_rate "http://127.0.0.1:$NGINX_PORT$f")"
    for b in "${builds[@]}"; do
      runs[$b$f]+=" $(wrk_rate "http://127.0.0.1:${port[$b]}$f")"
    done
  done
  runs[nginx-gzip]+=" $(wrk_rate "http://127.0.0.1:$NGINX_PORT$GZIP_FILE" "${GZ[@]}")"
  for b in "${builds[@]}"; do
    runs[${b}-gzip]+=" $(wrk_rate "http://127.0.0.1:${port[$b]}$GZIP_FILE" "${GZ[@]}")"
  done
  for b in "${builds[@]}"; do
    runs[${b}lookup]+=" $(wrk_rate "http://127.0.0.1:${port[$b]}/getnamebycid.vexa?cid=B000042" \
      -H "Cookie: VEXASESSID=${cookie[$b]}")"
  done
  runs[ab-nginx/css/login.css]+=" $(ab_rate "http://127.0.0.1:$NGINX_PORT/css/login.css")"
  for b in "${builds[@]}"; do
    runs[${b}-ab-lookup]+=" $(ab_rate "http://127.0.0.1:${port[$b]}/getnamebycid.vexa?cid=B000042" \
      -H "Cookie: VEXASESSID=${cookie[$b]}")"
  done
done

# The lookup must really answer; a timeout reply would be a cheap page.
curl -s -H "Cookie: VEXASESSID=${cookie[new]}" \
  "http://127.0.0.1:${port[new]}/getnamebycid.vexa?cid=B000042" | grep -q '"success"' ||
  { echo "the lookup did not succeed" >&2; exit 1; }

printf '%-24s %12s %12s %7s' work nginx recordbook ratio
[[ -n $RB_BASELINE ]] && printf ' %12s %7s %9s' baseline ratio new/base
printf '\n'
row() {  # label, nginx key, recordbook key
  local n r
  n=$(median ${runs[$2]})
  r=$(median ${runs[new$3]})
  printf '%-24s %12.0f %12.0f %7s' "$1" "$n" "$r" "$(ratio "$r" "$n")"
  if [[ -n $RB_BASELINE ]]; then
    local o
    o=$(median ${runs[base$3]})
    printf ' %12.0f %7s %9s' "$o" "$(ratio "$o" "$n")" "$(ratio "$r" "$o")"
  fi
  printf '\n'
}
for f in "${FILES[@]}"; do row "$f" "nginx$f" "$f"; done
row "$GZIP_FILE, gzip" nginx-gzip -gzip
row "lookup (vs nginx css)" "nginx/css/login.css" lookup
row "lookup, ab (vs nginx css)" "ab-nginx/css/login.css" -ab-lookup
echo "runs (req/s, $ROUNDS rounds of ${SECONDS_PER_RUN}s, -c$CONNECTIONS; wrk -t$THREADS):"
for k in "${!runs[@]}"; do echo "  $k:${runs[$k]}"; done | sort
