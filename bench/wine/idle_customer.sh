#!/usr/bin/env bash
# The customer's CPU on a still screen: quillscope.exe under Wine shares an unchanging picture
# (put on the X root window) in a session through the relay with quillscope-cli as the support
# side; once the session has settled, the CPU time of the program's own process is read from
# /proc over the measuring time and printed as per cent of one core. The Wine server of the
# prefix and the X server are reported apart. Anchor, in the same run and over the same time:
# the headless customer (quillscope-cli) sharing the same picture as a PNG, in a second session.
# Expects Wine set up on DISPLAY and WINEPREFIX (as ./run does), the native relay and cli in
# QS_BUILD_DIR (default build/bench) and quillscope.exe in QS_WINDOWS_BUILD_DIR (default
# build/windows). IDLE_SETTLE_SECONDS (10) and IDLE_MEASURE_SECONDS (25) set the times; XVFB_PID,
# when given, adds the X server's CPU. Exits non-zero only when it could not measure.
set -euo pipefail
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
BIN=${QS_BUILD_DIR:-$ROOT/build/bench}
WINBIN=${QS_WINDOWS_BUILD_DIR:-$ROOT/build/windows}
SETTLE=${IDLE_SETTLE_SECONDS:-10}
MEASURE=${IDLE_MEASURE_SECONDS:-25}
RELAY=$BIN/relay/quillscope-relay
CLI=$BIN/apps/quillscope-cli
EXE=$WINBIN/platform/win32/program/quillscope.exe
fail() { echo "idle customer: $*" >&2; exit 1; }
for program in "$RELAY" "$CLI" "$EXE"; do
  [ -f "$program" ] || fail "$program is missing"
done
[ -n "${DISPLAY:-}" ] && [ -n "${WINEPREFIX:-}" ] || fail "no Wine set-up (DISPLAY, WINEPREFIX)"
SIZE=$(xdpyinfo | sed -n 's/^ *dimensions: *\([0-9]*x[0-9]*\) pixels.*/\1/p')
[ -n "$SIZE" ] || fail "no X display at $DISPLAY"

OUT=$ROOT/build/bench-idle/$(date +%Y%m%d-%H%M%S)
mkdir -p "$OUT/support-exe" "$OUT/support-cli" "$OUT/customer-cli"
. "$ROOT/scripts/relay_session.sh"
start_relay "$OUT" || exit 1

# The still picture: a desktop photograph cut to the screen's size, on the root window and in
# the PNG the headless customer shares.
PICTURE=$OUT/still.png
convert "$ROOT/tests/data/screens/office.png" -resize "$SIZE^" -gravity northwest \
  -extent "$SIZE" "$PICTURE"
display -window root "$PICTURE" >/dev/null 2>&1 || true  # exits 1 even when it worked

joins() {
  curl -s --max-time 2 "http://127.0.0.1:$ADMIN/metrics" |
    sed -n 's/^quillscope_relay_joins_total \([0-9]*\).*/\1/p'
}
wait_for_joins() {  # count
  for _ in $(seq 1 400); do
    [ "$(joins)" -ge "$1" ] 2>/dev/null && return 0
    sleep 0.05
  done
  fail "the relay saw fewer than $1 joins (see $OUT)"
}
# Each session: the support side joins first, so the second to join is the customer.
LIFETIME=$((SETTLE + MEASURE + 60))
session_args() { echo "/sid:$1 /server:127.0.0.1 /port:$DIRECT /httpport:$HTTP"; }
SID_EXE=$((10000 + RANDOM % 40000))
SID_CLI=$((SID_EXE + 50000))
# shellcheck disable=SC2046
"$CLI" $(session_args $SID_EXE) "/log:$OUT/support-exe" --quiet --exit-after "$LIFETIME" \
  >"$OUT/support-exe.out" 2>&1 &
PIDS+=($!)
wait_for_joins 1
timeout -k 10 $((LIFETIME + 30)) wine "$EXE" $(session_args $SID_EXE) \
  </dev/null >"$OUT/customer-exe.out" 2>&1 &
EXE_TIMEOUT=$!
PIDS+=($EXE_TIMEOUT)
wait_for_joins 2
"$CLI" $(session_args $SID_CLI) "/log:$OUT/support-cli" --quiet --exit-after "$LIFETIME" \
  >"$OUT/support-cli.out" 2>&1 &
PIDS+=($!)
wait_for_joins 3
"$CLI" $(session_args $SID_CLI) "/log:$OUT/customer-cli" --quiet --screen "$PICTURE" \
  --exit-after "$LIFETIME" >"$OUT/customer-cli.out" 2>&1 &
CLI_CUSTOMER=$!
PIDS+=($CLI_CUSTOMER)
wait_for_joins 4

# The Windows program's own process: wine runs it as the child of timeout.
EXE_PID=""
for _ in $(seq 1 100); do
  EXE_PID=$(pgrep -P "$EXE_TIMEOUT" | head -n 1 || true)
  [ -n "$EXE_PID" ] && break
  sleep 0.05
done
[ -n "$EXE_PID" ] || fail "no process for quillscope.exe"
# The prefix's Wine server works in /tmp/.../server-<device>-<inode> of the prefix.
SERVER_DIR=$(printf 'server-%x-%x' "$(stat -c %d "$WINEPREFIX")" "$(stat -c %i "$WINEPREFIX")")
SERVER_PID=""
for p in $(pgrep -x wineserver64 || true) $(pgrep -x wineserver || true); do
  case "$(readlink "/proc/$p/cwd" 2>/dev/null)" in */"$SERVER_DIR") SERVER_PID=$p ;; esac
done

ticks() {  # pid: user + system clock ticks of the process (all its threads)
  [ -n "$1" ] && [ -r "/proc/$1/stat" ] || { echo ""; return; }
  sed 's/^.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'
}
sleep "$SETTLE"
declare -A BEFORE AFTER
PROCS=(exe cli server xvfb)
declare -A PID_OF=([exe]=$EXE_PID [cli]=$CLI_CUSTOMER [server]=$SERVER_PID [xvfb]=${XVFB_PID:-})
START_NS=$(date +%s%N)
for name in "${PROCS[@]}"; do BEFORE[$name]=$(ticks "${PID_OF[$name]}"); done
sleep "$MEASURE"
for name in "${PROCS[@]}"; do AFTER[$name]=$(ticks "${PID_OF[$name]}"); done
ELAPSED_NS=$(( $(date +%s%N) - START_NS ))
HZ=$(getconf CLK_TCK)
percent() {  # name: per cent of one core over the measuring time, or "n/a"
  local before=${BEFORE[$1]} after=${AFTER[$1]}
  if [ -z "$before" ] || [ -z "$after" ]; then echo "n/a"; return; fi
  awk -v t=$((after - before)) -v hz="$HZ" -v ns="$ELAPSED_NS" 'BEGIN { printf "%.2f", 100 * t / hz / (ns / 1e9) }'
}
EXE_CPU=$(percent exe)
CLI_CPU=$(percent cli)
[ "$EXE_CPU" != n/a ] && [ "$CLI_CPU" != n/a ] || fail "a customer ended while it was measured (see $OUT)"
stop_all

field() { sed -n "s/.*[ ]$1=\([0-9.]*\).*/\1/p" "$2" | tail -n 1; }
RATIO=$(awk -v a="$EXE_CPU" -v b="$CLI_CPU" 'BEGIN { if (b > 0) printf "%.1f x", a / b; else print "n/a" }')
cat <<SUMMARY
idle customer on a still $SIZE screen, ${MEASURE} s after ${SETTLE} s of settling
  quillscope.exe (Wine)      ${EXE_CPU} % of a core   (goal < 3 %; ${RATIO} the anchor)
  quillscope-cli (anchor)    ${CLI_CPU} % of a core   (the same picture as a PNG)
  apart: the prefix's wineserver $(percent server) %, the X server $(percent xvfb) %
  support sides received     $(field tiles_shown "$OUT/support-exe.out") tiles from the exe, $(field tiles_shown "$OUT/support-cli.out") from the cli (while they ran)
  logs                       $OUT/
SUMMARY
