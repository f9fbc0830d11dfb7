#!/usr/bin/env bash
# The layering check on tests/data/layering, a tree with three faults: a base header including
# the network layer, a platform header in the core, and a platform folder including another
# one. The check must fail and name each of them, and accept what the rules allow.
set -u
root=${1:?source root}
out=$("$root/cmake/check_layers.sh" "$root/tests/data/layering" "$root/cmake/layers.txt")
status=$?
echo "$out"
[ $status -ne 0 ] || { echo "FAIL: the check passed a tree with back-edges"; exit 1; }
for expected in \
    'core/base/uses_net.h:3: includes core/net/socket_port.h' \
    'core/net/socket_port.h:4:#include <windows.h>' \
    'platform/win32/net/winsock.cpp:2: includes platform/win32/app/program.h'; do
  grep -qF "$expected" <<<"$out" || { echo "FAIL: not named: $expected"; exit 1; }
done
for allowed in 'core/net/socket_port.h:3' 'platform/win32/net/winsock.cpp:3' 'platform/win32/app/program.h:3'; do
  if grep -qF "$allowed" <<<"$out"; then echo "FAIL: allowed include reported: $allowed"; exit 1; fi
done
echo "layering check: catches back-edges"
