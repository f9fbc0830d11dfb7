#!/usr/bin/env bash
# A whole Quillscope session on loopback: our relay with open sessions, a support client that
# records, and a customer client sharing the synthetic desktop for about 15 seconds; then the
# recording is exported as PNG frames and a short summary is printed.
# Expects the native build in build/native (./run demo builds it first). Stops what it starts.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BIN=${QS_BUILD_DIR:-$ROOT/build/native}
SECONDS_SHARED=${DEMO_SECONDS:-15}
RELAY=${QS_RELAY:-$BIN/relay/quillscope-relay}
CLI=$BIN/apps/quillscope-cli
EXPORT=$BIN/tools/quillscope-export
for program in "$RELAY" "$CLI" "$EXPORT"; do
  [ -x "$program" ] || { echo "demo: $program is missing; build with: cmake --build build/native" >&2; exit 1; }
done

OUT=$ROOT/build/demo/$(date +%Y%m%d-%H%M%S)
mkdir -p "$OUT"
. "$ROOT/scripts/relay_session.sh"

log() { printf '== %s\n' "$*"; }

# The relay on free loopback ports; its first line names them.
start_relay "$OUT" || exit 1
SID=$((10000 + RANDOM % 90000))
log "relay on 127.0.0.1: direct $DIRECT, http $HTTP, admin $ADMIN; session $SID"

# The first to join becomes the support side: the recording one starts first.
CLIENT_ARGS=(/sid:$SID /server:127.0.0.1 /port:$DIRECT /httpport:$HTTP)
"$CLI" "${CLIENT_ARGS[@]}" "/record:$OUT" --exit-after $((SECONDS_SHARED * 4)) \
  --snapshot "$OUT/support-final.png" >"$OUT/support.out" 2>"$OUT/support.log" &
SUPPORT_PID=$!
PIDS+=("$SUPPORT_PID")
sleep 1
log "customer shares the synthetic desktop for ${SECONDS_SHARED} s"
"$CLI" "${CLIENT_ARGS[@]}" --screen synthetic --exit-after "$SECONDS_SHARED" \
  --snapshot "$OUT/customer-final.png" >"$OUT/customer.out" 2>"$OUT/customer.log" &
CUSTOMER_PID=$!
PIDS+=("$CUSTOMER_PID")

status=0
wait "$CUSTOMER_PID" || status=$?
[ $status -eq 0 ] || echo "demo: the customer client ended with $status (see $OUT/customer.log)" >&2
wait "$SUPPORT_PID" || { echo "demo: the support client ended with $? (see $OUT/support.log)" >&2; status=1; }
METRICS=$(curl -s --max-time 5 "http://127.0.0.1:$ADMIN/metrics" || true)
stop_all

RECORDING=$(ls "$OUT"/Session*.qsc 2>/dev/null | head -n 1 || true)
[ -n "$RECORDING" ] || { echo "demo: no recording was saved in $OUT" >&2; exit 1; }
log "exporting the recording"
"$EXPORT" "$RECORDING" --png "$OUT/frames" --every 1 --last "$OUT/last-frame.png" --info \
  >"$OUT/export.txt"

field() { sed -n "s/.*[ ]$1=\([0-9.]*\).*/\1/p" "$2" | tail -n 1; }
WIRE=$(printf '%s\n' "$METRICS" | sed -n 's/^quillscope_relay_forwarded_bytes_total{direction="to_support"} \([0-9]*\).*/\1/p')
SENT=$(field update_bytes_sent "$OUT/customer.out")
PIXELS=$(field screen_pixel_bytes "$OUT/customer.out")
TILES=$(field tiles_sent "$OUT/customer.out")
CACHED=$(field tiles_from_cache "$OUT/customer.out")
FRAMES=$(sed -n 's/^frames: \([0-9]*\).*/\1/p' "$OUT/export.txt")
UPDATES=$(field updates_received "$OUT/support.out")
PASSES=$(field sending_passes "$OUT/customer.out")
MEDIAN=$(field latency_median_ms "$OUT/support.out")
P99=$(field latency_p99_ms "$OUT/support.out")
RATIO=$(awk -v p="${PIXELS:-0}" -v s="${SENT:-0}" 'BEGIN { if (s > 0) printf "%.1f", p / s; else print "n/a" }')

cat <<SUMMARY

Quillscope demo: session $SID, ${SECONDS_SHARED} s of the synthetic desktop
  frames            ${PASSES:-?} encoder passes sent tiles; ${UPDATES:-?} screen updates decoded; ${FRAMES:-0} PNG frames exported
  bytes on the wire ${WIRE:-?} bytes from the relay to the support side (screen updates: ${SENT:-?} bytes)
  compression       ${RATIO}:1 (the screen pixels the sent tiles cover, 4 bytes each, against the
                    screen update bytes; ${CACHED:-?} of ${TILES:-?} tiles came from the viewer's cache, counted apart)
  latency           median ${MEDIAN:-?} ms, p99 ${P99:-?} ms (screen changed to picture decoded)
  recording         $RECORDING
  PNG frames        $OUT/frames/
  final pictures    $OUT/customer-final.png (captured), $OUT/support-final.png (decoded)
  logs and summary  $OUT/
SUMMARY
exit $status
