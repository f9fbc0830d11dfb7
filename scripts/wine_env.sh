# Sourced by ./run and the demo scripts: Xvfb displays and Wine prefixes for the Windows
# programs, and stopping them by process id. Expects ROOT (the source tree) and a `log` function.
#   start_display          Xvfb 1280x1024 (XVFB_DISPLAY=N picks the number); exports DISPLAY
#   setup_wine             the prefix build/wineprefix, its server and desktop keeper
#   setup_peer_wine        a second display (1024x768) and prefix; exports QS_PEER_DISPLAY and
#                          QS_PEER_WINEPREFIX
#   stop_services          stops all of the above that was started
XVFB_PID=""
KEEPER_PID=""
PEER_XVFB_PID=""
PEER_KEEPER_PID=""
STARTED_DISPLAY=""
STARTED_XVFB_PID=""
# Starts Xvfb on a free display number of XVFB_DISPLAY (or 91..140) with the screen `size`;
# sets STARTED_DISPLAY and STARTED_XVFB_PID.
start_xvfb() {  # size
  local n="" candidate
  for candidate in ${XVFB_DISPLAY:-$(seq 91 140)}; do
    if [ ! -e "/tmp/.X$candidate-lock" ] && [ ! -e "/tmp/.X11-unix/X$candidate" ]; then
      n=$candidate; break
    fi
  done
  if [ -z "$n" ]; then echo "no free X display" >&2; return 1; fi
  Xvfb ":$n" -screen 0 "$1" -nolisten tcp >/dev/null 2>&1 &
  STARTED_XVFB_PID=$!
  STARTED_DISPLAY=":$n"
  for _ in $(seq 1 50); do
    DISPLAY=$STARTED_DISPLAY xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "Xvfb did not start" >&2; return 1
}

start_display() {
  start_xvfb 1280x1024x24 || return 1
  XVFB_PID=$STARTED_XVFB_PID
  export DISPLAY=$STARTED_DISPLAY
}

setup_wine() {
  unset http_proxy https_proxy no_proxy HTTP_PROXY HTTPS_PROXY NO_PROXY ftp_proxy FTP_PROXY all_proxy ALL_PROXY
  export WINEPREFIX="$ROOT/build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  export WINEARCH=win64
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    log "creating Wine prefix"
    timeout 300 wineboot -i </dev/null >/dev/null 2>&1 || true
    mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
    cp /usr/share/wine/fonts/* "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
    timeout 120 wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null >/dev/null 2>&1 || true
  fi
  timeout 60 wineserver -k </dev/null >/dev/null 2>&1 || true
  timeout 60 wineserver -w </dev/null >/dev/null 2>&1 || true
  wineserver -p </dev/null >/dev/null 2>&1
  timeout 300 wine wineboot </dev/null >/dev/null 2>&1 || true
  KEEPER_PID=$(start_desktop_keeper "$ROOT/build/desktop_keeper.log")
}

# The second party of two-party tests: a display and a Wine prefix of its own (a copy of the
# first prefix, made while its server is down), with its own server and desktop keeper. Its
# screen is smaller than the first's, so that a viewer on the first shows it one to one.
# Exports QS_PEER_DISPLAY and QS_PEER_WINEPREFIX. Call after setup_wine.
setup_peer_wine() {
  local peer_prefix="$ROOT/build/wineprefix-peer"
  start_xvfb 1024x768x24 || return 1
  PEER_XVFB_PID=$STARTED_XVFB_PID
  if [ ! -f "$peer_prefix/system.reg" ]; then
    log "creating the second Wine prefix"
    # Copied with the first server down; its keeper is started again afterwards.
    if [ -n "$KEEPER_PID" ]; then kill "$KEEPER_PID" 2>/dev/null || true; wait "$KEEPER_PID" 2>/dev/null || true; fi
    timeout 60 wineserver -k </dev/null >/dev/null 2>&1 || true
    timeout 60 wineserver -w </dev/null >/dev/null 2>&1 || true
    rm -rf "$peer_prefix"
    cp -a "$WINEPREFIX" "$peer_prefix"
    wineserver -p </dev/null >/dev/null 2>&1
    timeout 300 wine wineboot </dev/null >/dev/null 2>&1 || true
    KEEPER_PID=$(start_desktop_keeper "$ROOT/build/desktop_keeper.log")
  fi
  export QS_PEER_DISPLAY=$STARTED_DISPLAY QS_PEER_WINEPREFIX=$peer_prefix
  ( export DISPLAY=$QS_PEER_DISPLAY WINEPREFIX=$QS_PEER_WINEPREFIX
    timeout 60 wineserver -k </dev/null >/dev/null 2>&1 || true
    timeout 60 wineserver -w </dev/null >/dev/null 2>&1 || true
    wineserver -p </dev/null >/dev/null 2>&1
    timeout 300 wine wineboot </dev/null >/dev/null 2>&1 || true )
  PEER_KEEPER_PID=$(DISPLAY=$QS_PEER_DISPLAY WINEPREFIX=$QS_PEER_WINEPREFIX \
    start_desktop_keeper "$ROOT/build/desktop_keeper-peer.log")
}

# Wine's desktop process (which also bridges the X clipboard) lives in the process group of the
# first program that needs it and ends soon after the last program leaves; the keeper, a hidden
# program in a group of its own (timeout makes one), holds it for the whole run.
# Prints the keeper's process id.
start_desktop_keeper() {  # log file
  local keeper="$ROOT/build/windows/tests/win32/desktop_keeper.exe"
  if [ ! -f "$keeper" ]; then
    log "no $keeper: the Wine desktop comes and goes with the programs" >&2
    return 0
  fi
  timeout -k 10 6h wine "$keeper" </dev/null >"$1" 2>&1 &
  echo $!
}

stop_services() {
  if [ -n "$PEER_KEEPER_PID" ]; then kill "$PEER_KEEPER_PID" 2>/dev/null || true; wait "$PEER_KEEPER_PID" 2>/dev/null || true; fi
  PEER_KEEPER_PID=""
  if [ -n "${QS_PEER_WINEPREFIX:-}" ]; then
    WINEPREFIX=$QS_PEER_WINEPREFIX timeout 30 wineserver -k </dev/null >/dev/null 2>&1 || true
  fi
  if [ -n "$PEER_XVFB_PID" ]; then kill "$PEER_XVFB_PID" 2>/dev/null || true; wait "$PEER_XVFB_PID" 2>/dev/null || true; fi
  PEER_XVFB_PID=""
  if [ -n "$KEEPER_PID" ]; then kill "$KEEPER_PID" 2>/dev/null || true; wait "$KEEPER_PID" 2>/dev/null || true; fi
  KEEPER_PID=""
  if [ -n "${WINEPREFIX:-}" ] && command -v wineserver >/dev/null; then
    timeout 30 wineserver -k </dev/null >/dev/null 2>&1 || true
  fi
  if [ -n "$XVFB_PID" ]; then kill "$XVFB_PID" 2>/dev/null || true; wait "$XVFB_PID" 2>/dev/null || true; fi
  XVFB_PID=""
}
