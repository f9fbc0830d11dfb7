#!/usr/bin/env bash
# Change latency between two quillscope.exe under Wine, through the relay: the demo scene on the
# customer's 1024x768 display redraws the latency beacon every 20 ms, and the beacon probe reads
# it from the support side's viewer on its 1280x1024 display (screen drawn to screen shown).
# Anchor in the same run: two quillscope-cli on the same relay, the customer sharing a synthetic
# 1024x768 desktop, the support side reading the beacon from each decoded picture. Prints both
# medians and p99s and their ratio (goal: exe-to-exe median within 1.5x of the headless one).
# BENCH_SECONDS (default 20) is each session's length. Builds the Windows programs it needs;
# expects the relay and quillscope-cli in QS_BUILD_DIR (./run bench builds them in build/bench).
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$ROOT"
SECONDS_SHARED=${BENCH_SECONDS:-20}
BIN=${QS_BUILD_DIR:-$ROOT/build/native}
case "$BIN" in /*) ;; *) BIN=$ROOT/$BIN ;; esac
RELAY=$BIN/relay/quillscope-relay
CLI=$BIN/apps/quillscope-cli
for program in "$RELAY" "$CLI"; do
  [ -x "$program" ] || { echo "exe_latency: $program is missing" >&2; exit 1; }
done
log() { printf '== %s\n' "$*"; }
. "$ROOT/scripts/relay_session.sh"
. "$ROOT/scripts/wine_session.sh"
trap 'stop_all; stop_services' EXIT
build_windows_demo_targets

OUT=$BIN/exe_latency/$(date +%Y%m%d-%H%M%S)
mkdir -p "$OUT"
start_relay "$OUT"

field() { sed -n "s/.*[ ]$1=\([0-9.]*\).*/\1/p" "$2" | tail -n 1; }
log "headless: two quillscope-cli, synthetic 1024x768 desktop, ${SECONDS_SHARED} s"
SESSION=(/server:127.0.0.1 /port:$DIRECT /httpport:$HTTP)
"$CLI" /sid:51001 "${SESSION[@]}" --exit-after $((SECONDS_SHARED * 4)) \
  >"$OUT/cli-support.out" 2>"$OUT/cli-support.log" &
CLI_SUPPORT=$!
PIDS+=("$CLI_SUPPORT")
for _ in $(seq 1 100); do relay_has_session 51001 && break; sleep 0.1; done
"$CLI" /sid:51001 "${SESSION[@]}" --screen synthetic:1024x768 --exit-after "$SECONDS_SHARED" \
  >"$OUT/cli-customer.out" 2>"$OUT/cli-customer.log" || true
wait "$CLI_SUPPORT" || true
HEADLESS_MEDIAN=$(field latency_median_ms "$OUT/cli-support.out")
HEADLESS_P99=$(field latency_p99_ms "$OUT/cli-support.out")

log "exe to exe: two quillscope.exe under Wine, ${SECONDS_SHARED} s"
status=0
start_wine_parties
start_exe_session "$OUT" 51002 "$SECONDS_SHARED"
wait_for_viewer "$OUT"
sleep "$SECONDS_SHARED"
end_exe_session || status=1
stop_all
stop_services
EXE_MEDIAN=$(probe_field latency_median_ms "$OUT")
EXE_P99=$(probe_field latency_p99_ms "$OUT")
SAMPLES=$(probe_field samples "$OUT")

RATIO=$(awk -v e="${EXE_MEDIAN:-0}" -v h="${HEADLESS_MEDIAN:-0}" \
  'BEGIN { if (h > 0 && e > 0) printf "%.2f", e / h; else print "n/a" }')
VERDICT=$(awk -v r="$RATIO" 'BEGIN { if (r == "n/a") print "not measured"; else if (r <= 1.5) print "met"; else print "missed" }')
cat <<RESULT
exe_latency: change latency through the relay, screen drawn to picture shown
  two quillscope.exe (Wine)   median ${EXE_MEDIAN:-?} ms, p99 ${EXE_P99:-?} ms (${SAMPLES:-0} beacons read from the viewer)
  two quillscope-cli (anchor) median ${HEADLESS_MEDIAN:-?} ms, p99 ${HEADLESS_P99:-?} ms (beacons in the decoded picture)
  ratio of the medians        ${RATIO} (goal: at most 1.5; ${VERDICT})
  logs                        $OUT/
RESULT
[ "$RATIO" != "n/a" ] || status=1
exit $status
