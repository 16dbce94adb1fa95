#!/usr/bin/env bash
# Lending throughput: lend+return pairs per second over HTTP (wrk with lending.lua, CLIENTS
# connections, each on its own books) against the bare C++ loop (lendloop.cpp) running the same
# immediate transactions on a copy of the same database, in the same journal mode, on the same
# disk. Alternated, medians of ROUNDS. With RB_BASELINE=<older binary> that build (with the
# database its --init-db makes) is measured in the same rounds too. With WITHOUT_SEARCH=1 the
# same build is measured a second time ("nosearch") on a home whose search-index triggers are
# dropped once the server runs: what keeping the search indexes in step costs per event.
# wrk opens and drops one more connection after every answer that ends with its connection (as
# these do); lendclient.cpp sends the same requests and reads each answer to its end, so its
# column is the server's own ratio.
set -euo pipefail
source "$(dirname "$0")/common.sh"
need wrk curl sqlite3 g++

CLIENTS=${CLIENTS:-4}
BOOKS=${BOOKS:-25}  # per client
machine_line

# The loop shares the program's statements; their search pieces are made by the build under test.
g++ -std=c++20 -O2 -I"$ROOT" -I"$(dirname "$RB_BINARY")" "$BENCH/lendloop.cpp" -o "$WORK/lendloop" -lsqlite3 -pthread
g++ -std=c++20 -O2 "$BENCH/lendclient.cpp" -o "$WORK/lendclient" -pthread

builds=(new)
[[ -n $RB_BASELINE ]] && builds+=(base)
[[ -n ${WITHOUT_SEARCH:-} ]] && builds+=(nosearch)
declare -A binary=([new]=$RB_BINARY [base]=$RB_BASELINE [nosearch]=$RB_BINARY) port cookie
drop_search_triggers() {
  sqlite3 -cmd '.timeout 5000' "$1" "DROP TRIGGER LogSearchInsert; DROP TRIGGER LogSearchDelete;
    DROP TRIGGER LogSearchUpdate; DROP TRIGGER BookSearchInsert; DROP TRIGGER BookSearchDelete;
    DROP TRIGGER BookSearchUpdate;"
}
for b in "${builds[@]}"; do
  init_home "$b" "${binary[$b]}"
  add_bench_rows "$WORK/$b/vazur.db" $((CLIENTS * BOOKS))
  cp "$WORK/$b/vazur.db" "$WORK/loop-$b.db"
  [[ $b == nosearch ]] && drop_search_triggers "$WORK/loop-$b.db"
  start_recordbook "$b" "${binary[$b]}"
  # After the start, which would build the search indexes again.
  [[ $b == nosearch ]] && drop_search_triggers "$WORK/$b/vazur.db"
  port[$b]=$RB_PORT
  cookie[$b]=$(sign_in "$RB_PORT")
  [[ -n ${cookie[$b]} ]] || { echo "sign-in failed on $b" >&2; exit 1; }
done

# A wrk run ends in the middle of a thread's sequence: every book starts the next run on the shelf.
shelve_all() {
  sqlite3 -cmd '.timeout 5000' "$WORK/$1/vazur.db" "UPDATE UsrList SET TimeBorrow = ''"
}

declare -A runs mode
failed=0
busy=0
for ((round = 1; round <= ROUNDS; round++)); do
  for b in "${builds[@]}"; do
    shelve_all "$b"
    out=$(wrk -t"$CLIENTS" -c"$CLIENTS" -d"${SECONDS_PER_RUN}s" -s "$BENCH/lending.lua" \
      "http://127.0.0.1:${port[$b]}/" -- "$BOOKS" "${cookie[$b]}")
    rate=$(awk '/^Requests\/sec:/ {print $2 / 2}' <<<"$out")
    bad=$(awk '/^successes/ {print $4}' <<<"$out")
    ((failed += bad)) || true
    runs[http-$b]+=" $rate"
    shelve_all "$b"
    out=$("$WORK/lendclient" "${port[$b]}" "${cookie[$b]}" "$CLIENTS" "$SECONDS_PER_RUN" "$BOOKS")
    runs[client-$b]+=" $(awk '/^pairs/ {print $2}' <<<"$out")"
    ((failed += $(awk '/^failures/ {print $2}' <<<"$out"))) || true
    loop=$("$WORK/lendloop" "$WORK/loop-$b.db" "$CLIENTS" "$SECONDS_PER_RUN" "$BOOKS")
    runs[loop-$b]+=" $(awk '/^pairs/ {print $2}' <<<"$loop")"
    ((busy += $(awk '/^busy/ {print $2}' <<<"$loop"))) || true
    mode[$b]=$(awk '/^journal_mode/ {print $2}' <<<"$loop")
  done
done

printf '%-10s %-8s %12s %12s %7s %14s %7s\n' build journal "http pairs/s" "loop pairs/s" ratio \
  "to-end pairs/s" ratio
for b in "${builds[@]}"; do
  h=$(median ${runs[http-$b]})
  l=$(median ${runs[loop-$b]})
  c=$(median ${runs[client-$b]})
  printf '%-10s %-8s %12.1f %12.1f %7s %14.1f %7s\n' "$b" "${mode[$b]}" "$h" "$l" \
    "$(ratio "$h" "$l")" "$c" "$(ratio "$c" "$l")"
done
if [[ -n $RB_BASELINE ]]; then
  echo "new/base over HTTP: $(ratio "$(median ${runs[http-new]})" "$(median ${runs[http-base]})")"
fi
if [[ -n ${WITHOUT_SEARCH:-} ]]; then
  for kind in http client loop; do
    echo "with/without the search indexes, $kind: $(ratio "$(median ${runs[$kind-new]})" \
      "$(median ${runs[$kind-nosearch]})")"
  done
fi
echo "HTTP replies other than success: $failed; loop transactions that found the database busy: $busy"
echo "runs (pairs/s, $ROUNDS rounds of ${SECONDS_PER_RUN}s, $CLIENTS clients):"
for k in "${!runs[@]}"; do echo "  $k:${runs[$k]}"; done | sort
