#!/bin/sh
# Starts the weighing station again after its settings were saved. The station starts this
# script ("Restart.sh run") beside its executable and then ends; the script waits until the
# old process has let go of its single-instance lock (at most 30 s), then starts the station
# from the same folder, detached from the old one.
dir=$(dirname "$(readlink -f "$0")")
# The station keeps its lock in the runtime folder, or else in a folder of this user's in /tmp.
if [ -n "$XDG_RUNTIME_DIR" ] && [ -d "$XDG_RUNTIME_DIR" ]; then
  lock="$XDG_RUNTIME_DIR/vemora.lock"
else
  lock="/tmp/vemora-$(id -u)/vemora.lock"
fi
if command -v flock >/dev/null 2>&1 && [ -e "$lock" ]; then
  flock -w 30 "$lock" true 2>/dev/null || true
else
  sleep 2
fi
cd "$dir" || exit 1
exec setsid ./Vemora </dev/null >/dev/null 2>&1
