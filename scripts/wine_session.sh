# Sourced by the Windows demo and the exe latency bench: a session between two quillscope.exe
# under Wine, each party on a display and Wine prefix of its own (scripts/wine_env.sh), driven
# like a user. The support side runs on the main display (1280x1024) with the beacon probe; the
# customer on the peer display (1024x768, shown one to one by the viewer) with the demo scene.
# Expects ROOT, a `log` function, scripts/relay_session.sh sourced and the relay started.
#   build_targets PRESET DIR TARGETS...   builds, showing the output only on failure
#   build_windows_demo_targets       builds the Windows programs these functions run
#   start_wine_parties               both displays and prefixes (XVFB_DISPLAY="N M" picks them)
#   start_exe_session OUT SID SECONDS [SUPPORT ARGS...]
#                                    scene, support, customer and probe; sets their *_PID
#   wait_for_viewer OUT              until the probe sees the support side's viewer
#   end_exe_session                  the customer quits through its bar and end dialog, the
#                                    support side's end dialog is confirmed, all four end
#   probe_field NAME OUT             a value of the probe's summary line
WINDOWS_BUILD=${QS_WINDOWS_BUILD_DIR:-$ROOT/build/windows}
QUILLSCOPE_EXE=$WINDOWS_BUILD/platform/win32/program/quillscope.exe
SCENE_EXE=$WINDOWS_BUILD/tools/demo_scene.exe
PROBE_EXE=$WINDOWS_BUILD/tools/beacon_probe.exe
WINDOW_LIST_EXE=$WINDOWS_BUILD/tests/win32/window_list.exe
# The customer's bar covers the top edge of its screen, so the scene draws the latency beacon in
# the bottom-left corner of the 1024x768 screen instead (as far from the corner as at the top).
BEACON_AT=8,756
. "$ROOT/scripts/wine_env.sh"

# Builds targets of a build folder made from a preset, showing the output only on failure.
build_targets() {  # preset dir targets...
  local preset=$1 dir=$2 output; shift 2
  [ -f "$dir/build.ninja" ] || (cd "$ROOT" && cmake --preset "$preset" >/dev/null)
  output=$(cmake --build "$dir" -j "${JOBS:-$(nproc)}" --target "$@" 2>&1) ||
    { printf '%s\n' "$output" >&2; return 1; }
}

build_windows_demo_targets() {
  log "building the Windows programs"
  build_targets windows "$WINDOWS_BUILD" quillscope demo_scene beacon_probe window_list desktop_keeper
}

start_wine_parties() {
  log "starting two displays and Wine prefixes"
  start_display && setup_wine && setup_peer_wine || return 1
  MAIN_DISPLAY=$DISPLAY MAIN_PREFIX=$WINEPREFIX
}

on_main() { DISPLAY=$MAIN_DISPLAY WINEPREFIX=$MAIN_PREFIX "$@"; }
on_peer() { DISPLAY=$QS_PEER_DISPLAY WINEPREFIX=$QS_PEER_WINEPREFIX "$@"; }

# A Windows program in the background on a party (on_main or on_peer), stopped with the rest.
start_windows_program() {  # party output program [args...]
  local party=$1 output=$2; shift 2
  $party timeout -k 10 600 wine "$@" </dev/null >"$output" 2>&1 &
  STARTED_PID=$!
  PIDS+=("$STARTED_PID")
}

# window_list.exe's click on a party's quillscope.exe windows; 0 once the control was clicked.
click_program_control() {  # party id
  $1 timeout 60 wine "$WINDOW_LIST_EXE" --process quillscope.exe click "$2" </dev/null >/dev/null 2>&1
}

relay_has_session() {  # sid
  curl -s --max-time 5 "http://127.0.0.1:$ADMIN/sessions" | grep -q "\"id\":$1[,}]"
}

start_exe_session() {  # out sid seconds [support args...]
  local out=$1 sid=$2 seconds=$3; shift 3
  local session=(/sid:$sid /server:127.0.0.1 /port:$DIRECT /httpport:$HTTP)
  start_windows_program on_peer "$out/scene.log" "$SCENE_EXE" --seconds $((seconds + 60)) --beacon "$BEACON_AT"
  SCENE_PID=$STARTED_PID
  # The first to join becomes the support side.
  start_windows_program on_main "$out/support.log" "$QUILLSCOPE_EXE" "${session[@]}" "$@"
  SUPPORT_PID=$STARTED_PID
  start_windows_program on_main "$out/probe.out" "$PROBE_EXE" --seconds $((seconds + 120)) \
    --beacon "$BEACON_AT"
  PROBE_PID=$STARTED_PID
  local _
  for _ in $(seq 1 300); do relay_has_session "$sid" && break; sleep 0.2; done
  relay_has_session "$sid" || { echo "the support side did not join (see $out/support.log)" >&2; return 1; }
  start_windows_program on_peer "$out/customer.log" "$QUILLSCOPE_EXE" "${session[@]}"
  CUSTOMER_PID=$STARTED_PID
}

wait_for_viewer() {  # out
  local _
  for _ in $(seq 1 600); do
    grep -q '^viewer found' "$1/probe.out" 2>/dev/null && return 0
    kill -0 "$PROBE_PID" 2>/dev/null || break
    sleep 0.1
  done
  echo "no viewer appeared on the support side (see $1/support.log, $1/probe.out)" >&2
  return 1
}

# Clicks a control of a party's quillscope.exe until the click lands or the program ended.
click_until_done() {  # party id pid
  local _
  for _ in $(seq 1 60); do
    kill -0 "$3" 2>/dev/null || return 0
    click_program_control "$1" "$2" && return 0
    sleep 0.5
  done
  return 1
}

wait_for_exit() {  # pid seconds
  local _
  for _ in $(seq 1 $(($2 * 10))); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  return 1
}

end_exe_session() {
  local status=0
  # The customer's bar: Quit (1011), then the end dialog's OK (102).
  click_until_done on_peer 1011 "$CUSTOMER_PID" || status=1
  click_until_done on_peer 102 "$CUSTOMER_PID" || status=1
  wait_for_exit "$CUSTOMER_PID" 30 || { echo "the customer's quillscope.exe did not end" >&2; status=1; }
  # The support side learns that the session ended and shows its end dialog.
  click_until_done on_main 102 "$SUPPORT_PID" || status=1
  wait_for_exit "$SUPPORT_PID" 30 || { echo "the support's quillscope.exe did not end" >&2; status=1; }
  wait_for_exit "$PROBE_PID" 30 || status=1
  kill "$SCENE_PID" 2>/dev/null || true
  wait "$CUSTOMER_PID" "$SUPPORT_PID" "$PROBE_PID" "$SCENE_PID" 2>/dev/null || true
  return $status
}

probe_field() {  # name out
  sed -n "s/^summary.* $1=\([0-9.]*\).*/\1/p" "$2/probe.out" | tail -n 1
}
