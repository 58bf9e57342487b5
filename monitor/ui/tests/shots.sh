#!/bin/sh
# Screenshots of the monitor's windows under Xvfb with trayer as the tray host.
#   monitor/ui/tests/shots.sh BUILD_DIR OUTDIR
set -eu
build=${1:?build dir}
out=${2:?output dir}
mkdir -p "$out"
export VEMORA_BIN="$build/bin"
xvfb-run -a -s "-screen 0 1280x1024x24" sh -c '
  trayer --edge bottom --align right --widthtype request --height 24 --transparent false &
  tray=$!
  sleep 1
  "$0/bin/sirelo_shots" "$1"
  "$0/bin/sirelo_shots_tools" "$1"
  kill $tray
' "$build" "$out"
