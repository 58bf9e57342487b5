#!/bin/sh
# Starts the weighing station again after its settings were saved. The station starts this
# script ("Restart.sh run") beside its executable and then ends; the script waits until the
# old process has let go of its single-instance lock (at most 30 s), then starts the station
# from the same folder, detached from the old one.
dir=$(dirname "$(readlink -f "$0")")
lock="${XDG_RUNTIME_DIR:-/tmp}/vemora.lock"
if command -v flock >/dev/null 2>&1 && [ -e "$lock" ]; then
  flock -w 30 "$lock" true 2>/dev/null || true
else
  sleep 2
fi
cd "$dir" || exit 1
exec setsid ./Vemora </dev/null >/dev/null 2>&1
