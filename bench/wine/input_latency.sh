#!/usr/bin/env bash
# Input round trip between two quillscope.exe under Wine, through the relay: a click in the
# support's viewer (XTest on the main display) until input_recorder.exe on the customer's display
# receives it, beside the screen-change latency measured in the same session by the beacon probe
# (scripts/wine_session.sh). Prints both medians and p99s (goal: median click delivery below
# 20 ms). BENCH_CLICKS (default 200) is the number of clicks. Builds the Windows programs it
# needs; expects the relay in QS_BUILD_DIR (./run bench builds it in build/bench).
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cd "$ROOT"
CLICKS=${BENCH_CLICKS:-200}
BIN=${QS_BUILD_DIR:-$ROOT/build/native}
case "$BIN" in /*) ;; *) BIN=$ROOT/$BIN ;; esac
RELAY=$BIN/relay/quillscope-relay
[ -x "$RELAY" ] || { echo "input_latency: $RELAY is missing" >&2; exit 1; }
log() { printf '== %s\n' "$*"; }
. "$ROOT/scripts/relay_session.sh"
. "$ROOT/scripts/wine_session.sh"
trap 'stop_all; stop_services' EXIT
build_windows_demo_targets
build_targets windows "$WINDOWS_BUILD" input_recorder

OUT=$BIN/input_latency/$(date +%Y%m%d-%H%M%S)
mkdir -p "$OUT"
start_relay "$OUT"
start_wine_parties
# The recorder sits in the middle of the customer's screen, away from the beacon and the bar.
RECORDER_RECT=300,200,400,300
start_exe_session "$OUT" 51003 60
wait_for_viewer "$OUT"
start_windows_program on_peer "$OUT/recorder.log" "$WINDOWS_BUILD/tests/win32/input_recorder.exe" \
  "Z:$OUT/record.txt" ${RECORDER_RECT//,/ }
for _ in $(seq 1 300); do grep -q ready "$OUT/record.txt" 2>/dev/null && break; sleep 0.1; done
# The viewer's picture (control 1200) on the main display: its client rectangle's top-left.
on_main timeout 60 wine "$WINDOW_LIST_EXE" list --process quillscope.exe </dev/null >"$OUT/windows.json" 2>/dev/null
read -r VIEW_LEFT VIEW_TOP < <(python3 - "$OUT/windows.json" <<'PY'
import json, sys
def find(w):
    if w.get("id") == 1200: return w
    for c in w.get("children", []):
        f = find(c)
        if f: return f
for w in json.load(open(sys.argv[1])):
    f = find(w)
    if f:
        print(f["client"]["left"], f["client"]["top"]); break
PY
)
log "input: $CLICKS clicks in the viewer at ($VIEW_LEFT,$VIEW_TOP) to the customer's recorder"
status=0
python3 bench/wine/click_delivery.py "$MAIN_DISPLAY" "$VIEW_LEFT" "$VIEW_TOP" "$OUT/record.txt" \
  "$RECORDER_RECT" "$CLICKS" >"$OUT/clicks.out" || status=1
on_main xdotool mousemove 1279 1023 || true
end_exe_session || status=1
stop_all
stop_services
field() { sed -n "s/.*$1=\([0-9.a-z]*\).*/\1/p" "$OUT/clicks.out" | tail -n 1; }
CLICK_MEDIAN=$(field click_median_ms)
VERDICT=$(awk -v m="${CLICK_MEDIAN:-nan}" 'BEGIN { if (m == "nan" || m == "") print "not measured"; else if (m < 20) print "met"; else print "missed" }')
cat <<RESULT
input_latency: input round trip through the relay, click in the viewer to click received
  click delivery              median ${CLICK_MEDIAN:-?} ms, p99 $(field click_p99_ms) ms, max $(field click_max_ms) ms ($(field delivered) of $CLICKS clicks; goal: median below 20 ms; ${VERDICT})
  screen change (same run)    median $(probe_field latency_median_ms "$OUT") ms, p99 $(probe_field latency_p99_ms "$OUT") ms ($(probe_field samples "$OUT") beacons)
  logs                        $OUT/
RESULT
[ "$VERDICT" != "not measured" ] || status=1
exit $status
