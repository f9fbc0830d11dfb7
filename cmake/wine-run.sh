#!/usr/bin/env bash
# Runs one Windows executable under Wine for ctest and passes its exit code back.
# Expects the environment that `./run test` prepares (DISPLAY, WINEPREFIX, a running wineserver).
# Output lines end in CRLF under Wine; strip the CR so ctest and gtest output read cleanly.
set -o pipefail
: "${WINE_TIMEOUT:=600}"
export WINEDEBUG=${WINEDEBUG:--all}
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-"mscoree,mshtml="}
timeout -k 10 "$WINE_TIMEOUT" wine "$@" </dev/null 2>&1 | tr -d '\r'
