#!/usr/bin/env bash
# A whole Quillscope session between two quillscope.exe under Wine, each on a screen of its own:
# the support side records on a 1280x1024 display, the customer shares a 1024x768 display on
# which the demo scene moves windows, types text and draws the latency beacon. After about
# 15 seconds (DEMO_SECONDS) the customer quits through its bar. Screenshots of both screens, the
# recording and its PNG frames land under build/demo/<time>/; the summary gives frames, bytes
# on the wire and the picture's latency as the beacon probe read it from the support's screen.
# Builds what it needs; stops what it starts.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ROOT"
SECONDS_SHARED=${DEMO_SECONDS:-15}
BIN=${QS_BUILD_DIR:-$ROOT/build/native}
RELAY=$BIN/relay/quillscope-relay
EXPORT=$BIN/tools/quillscope-export
log() { printf '== %s\n' "$*"; }
. "$ROOT/scripts/relay_session.sh"
. "$ROOT/scripts/wine_session.sh"
trap 'stop_all; stop_services' EXIT

log "building the relay and the export tool"
build_targets native "$BIN" quillscope-relay quillscope-export
build_windows_demo_targets

OUT=$ROOT/build/demo/$(date +%Y%m%d-%H%M%S)
mkdir -p "$OUT/shots"
WINDOWS_OUT="Z:${OUT//\//\\}"
START=$(date +%s)
start_wine_parties

start_relay "$OUT"
SID=$((10000 + RANDOM % 90000))
log "relay on 127.0.0.1: direct $DIRECT, http $HTTP, admin $ADMIN; session $SID"
log "support quillscope.exe on $MAIN_DISPLAY records to $WINDOWS_OUT"
log "customer quillscope.exe and the demo scene on $QS_PEER_DISPLAY"
start_exe_session "$OUT" "$SID" "$SECONDS_SHARED" "/record:$WINDOWS_OUT"
wait_for_viewer "$OUT"
log "the support side's viewer shows the customer's screen; sharing for ${SECONDS_SHARED} s"

shoot() {  # name
  on_main import -window root "$OUT/shots/support-$1.png"
  on_peer import -window root "$OUT/shots/customer-$1.png"
}
SHOT_TIMES=($((SECONDS_SHARED / 5)) $((SECONDS_SHARED / 2)) $((SECONDS_SHARED - 2)))
elapsed=0
for moment in "${SHOT_TIMES[@]}"; do
  sleep $((moment - elapsed))
  elapsed=$moment
  shoot "$(printf '%02ds' "$moment")"
done
sleep $((SECONDS_SHARED - elapsed))

log "the customer quits"
status=0
end_exe_session || status=1
METRICS=$(curl -s --max-time 5 "http://127.0.0.1:$ADMIN/metrics" || true)
stop_all
stop_services

RECORDING=$(ls "$OUT"/Session*.qsc 2>/dev/null | head -n 1 || true)
FRAMES="?" UPDATES="?"
if [ -n "$RECORDING" ]; then
  log "exporting the recording"
  "$EXPORT" "$RECORDING" --png "$OUT/frames" --every 1 --last "$OUT/last-frame.png" --info \
    >"$OUT/export.txt"
  FRAMES=$(sed -n 's/^frames: \([0-9]*\).*/\1/p' "$OUT/export.txt")
  UPDATES=$(sed -n 's/^messages: screen update ([0-9]*): \([0-9]*\).*/\1/p' "$OUT/export.txt")
else
  echo "demo: no recording was saved in $OUT" >&2
  status=1
fi
WIRE=$(printf '%s\n' "$METRICS" | sed -n 's/^quillscope_relay_forwarded_bytes_total{direction="to_support"} \([0-9]*\).*/\1/p')
UPSTREAM=$(printf '%s\n' "$METRICS" | sed -n 's/^quillscope_relay_forwarded_bytes_total{direction="to_customer"} \([0-9]*\).*/\1/p')

cat <<SUMMARY

Quillscope demo: session $SID, two quillscope.exe under Wine, ${SECONDS_SHARED} s of the customer's desktop
  frames            ${UPDATES:-?} screen updates recorded by the support side; ${FRAMES:-?} PNG frames
                    exported from them, one a second, in $OUT/frames/
  bytes on the wire ${WIRE:-?} bytes from the relay to the support side, ${UPSTREAM:-?} to the customer
  latency           median $(probe_field latency_median_ms "$OUT") ms, p99 $(probe_field latency_p99_ms "$OUT") ms over $(probe_field samples "$OUT") beacons
                    (the scene drew the beacon to the probe reading it from the support's screen)
  recording         ${RECORDING:-none}
  screenshots       $OUT/shots/ (support-*.png: the viewer on 1280x1024; customer-*.png: 1024x768)
  logs              $OUT/
  time              $(($(date +%s) - START)) s
SUMMARY
exit $status
