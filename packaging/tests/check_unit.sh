#!/bin/sh
# Installs the build into a temporary prefix and lets systemd-analyze verify the user unit
# there (its ExecStart and its manual page must exist). Any complaint fails the test.
#   check_unit.sh BUILD_DIR
set -eu
build=$1
if ! command -v systemd-analyze > /dev/null; then
  echo "systemd-analyze is not installed"; exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cmake --install "$build" --prefix "$tmp/usr" > "$tmp/install.log"
unit=$tmp/usr/lib/systemd/user/sirelo-headless.service
test -f "$unit" || { echo "no unit installed"; cat "$tmp/install.log"; exit 1; }
grep -qx "ExecStart=$tmp/usr/bin/sirelo --headless" "$unit" || { echo "wrong ExecStart:"; cat "$unit"; exit 1; }
test -x "$tmp/usr/bin/sirelo"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$tmp}
status=0
MANPATH=$tmp/usr/share/man systemd-analyze --user verify "$unit" > "$tmp/verify.log" 2>&1 || status=$?
cat "$tmp/verify.log"
if [ "$status" -ne 0 ] || [ -s "$tmp/verify.log" ]; then
  echo "systemd-analyze verify: status $status"; exit 1
fi
echo "unit verified"
