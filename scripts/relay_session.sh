# Sourced by the demo and the soaks: the processes they start, stopped by id on exit, and the
# relay on free loopback ports.
#   start_relay OUT [RELAY OPTIONS...]   sets DIRECT, HTTP and ADMIN from its "listening" line
PIDS=()
stop_all() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  PIDS=()
}
trap stop_all EXIT

start_relay() {
  local out=$1; shift
  "$RELAY" --open-sessions --bind 127.0.0.1 --port 0 --http-port 0 --admin-port 0 \
    --log-level warn "$@" >"$out/relay.out" 2>"$out/relay.log" &
  PIDS+=($!)
  for _ in $(seq 1 200); do
    grep -q '^listening' "$out/relay.out" 2>/dev/null && break
    sleep 0.05
  done
  read -r DIRECT HTTP ADMIN < <(sed -n 's/^listening direct=\([0-9]*\) http=\([0-9]*\) admin=\([0-9]*\).*/\1 \2 \3/p' "$out/relay.out")
  [ -n "${DIRECT:-}" ] || { echo "the relay did not start (see $out/relay.log)" >&2; return 1; }
}
