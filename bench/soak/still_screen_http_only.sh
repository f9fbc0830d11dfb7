#!/usr/bin/env bash
# Soak: a whole headless session with a still customer screen, over HTTP only (the direct port
# refuses every connection) and with the relay ending connections idle for 10 s. Nothing on the
# screen changes, so only the support side's keep-alives, the event polls and the relay's
# keep-alive requests keep the session up; it must last SOAK_SECONDS (default 600) and then end
# cleanly on both sides, with no connection lost on the way.
# Expects the native build in QS_BUILD_DIR (default build/native). Stops what it starts.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BIN=${QS_BUILD_DIR:-$ROOT/build/native}
DURATION=${SOAK_SECONDS:-600}
RELAY=$BIN/relay/quillscope-relay
CLI=$BIN/apps/quillscope-cli
for program in "$RELAY" "$CLI"; do
  [ -x "$program" ] || { echo "soak: $program is missing" >&2; exit 1; }
done
OUT=$ROOT/build/soak/$(date +%Y%m%d-%H%M%S)
mkdir -p "$OUT"
. "$ROOT/scripts/relay_session.sh"
start_relay "$OUT" --idle-timeout 10 || exit 1

# A port nothing listens on stands for a blocked direct port: connects are refused.
CLOSED=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
SID=$((10000 + RANDOM % 90000))
ARGS=(/sid:$SID /server:127.0.0.1 /port:$CLOSED /httpport:$HTTP)
mkdir -p "$OUT/support" "$OUT/customer"
SHOT=$ROOT/tests/data/screens/office.png
echo "soak: session $SID over HTTP only (relay http $HTTP, direct port $CLOSED closed), still screen, ${DURATION} s"

START=$(date +%s)
"$CLI" "${ARGS[@]}" "/log:$OUT/support" --exit-after $((DURATION + 120)) >"$OUT/support.out" 2>"$OUT/support.err" &
SUPPORT=$!
PIDS+=($SUPPORT)
# The first to join is the support side: the customer joins once the relay holds the session.
for _ in $(seq 1 200); do
  curl -s --max-time 2 "http://127.0.0.1:$ADMIN/metrics" | grep -q '^quillscope_relay_joins_total [1-9]' && break
  sleep 0.05
done
"$CLI" "${ARGS[@]}" "/log:$OUT/customer" --screen "$SHOT" --exit-after "$DURATION" >"$OUT/customer.out" 2>"$OUT/customer.err" &
CUSTOMER=$!
PIDS+=($CUSTOMER)

status=0
wait $CUSTOMER || { echo "soak: the customer ended with $? (see $OUT)" >&2; status=1; }
wait $SUPPORT || { echo "soak: the support side ended with $? (see $OUT)" >&2; status=1; }
ELAPSED=$(( $(date +%s) - START ))
METRICS=$(curl -s --max-time 5 "http://127.0.0.1:$ADMIN/metrics" || true)
stop_all

field() { sed -n "s/.*[ ]$1=\([0-9.]*\).*/\1/p" "$2" | tail -n 1; }
metric() {  # the sum of a family's values, labelled or not
  printf '%s\n' "$METRICS" | awk -v name="$1" '
    index($1, name) == 1 && (length($1) == length(name) || substr($1, length(name) + 1, 1) == "{") { sum += $NF }
    END { print sum + 0 }'
}
LOST=$(cat "$OUT"/*.err "$OUT"/*/*.log 2>/dev/null | grep -c -i "connection lost" || true)
for side in customer support; do
  [ "$(field ended_normally "$OUT/$side.out")" = 1 ] || { echo "soak: the $side did not end normally" >&2; status=1; }
done
[ "${LOST:-0}" -eq 0 ] || { echo "soak: $LOST 'connection lost' lines in the client logs" >&2; status=1; }
cat <<SUMMARY
soak still screen, HTTP only, relay idle time-out 10 s
  lasted            ${ELAPSED} s (customer ended after ${DURATION} s by its user)
  keep-alives       $(field keep_alives_sent "$OUT/support.out") sent by the support side
  screen updates    $(field updates_received "$OUT/support.out") received for the still picture
  relay             $(metric quillscope_relay_connection_timeouts_total) idle connections ended, $(metric quillscope_relay_connections_accepted_total) accepted
  connection lost   ${LOST:-0} times
  result            $([ $status -eq 0 ] && echo "ended cleanly" || echo FAILED)
  logs              $OUT/
SUMMARY
exit $status
