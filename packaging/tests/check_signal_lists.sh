#!/usr/bin/env bash
# The README's table of signals and the manual pages' SIGNALS section name the same signals
# for the same programs, and every manual page carries that section.
#   check_signal_lists.sh SOURCE_DIR
set -euo pipefail
source=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# "program: SIGA SIGB" per program that handles any signal, sorted.
awk -F'|' '/^### /{inside = ($0 == "### Signals")}
  inside && /^\| `/ {
    program = $2; gsub(/`|^ +| +$/, "", program)
    list = ""; text = $3 " " $4
    while (match(text, /SIG[A-Z]+/)) { list = list " " substr(text, RSTART, RLENGTH); text = substr(text, RSTART + RLENGTH) }
    if (list != "") print program ":" list
  }' "$source/README.md" | sort > "$tmp/readme"
awk '/^\.TP/ {flush(); getline; program = $0; sub(/^\.B /, "", program); gsub(/\\-/, "-", program); list = ""; next}
  /^\.SH/ {flush(); program = ""}
  program != "" { text = $0; while (match(text, /SIG[A-Z]+/)) { list = list " " substr(text, RSTART, RLENGTH); text = substr(text, RSTART + RLENGTH) } }
  function flush() { if (program != "" && list != "") print program ":" list; program = "" }
  END {flush()}' "$source/packaging/man/signals.inc" | sort > "$tmp/man"

status=0
if [ ! -s "$tmp/readme" ]; then echo "the README has no table of signals"; status=1; fi
if ! diff -u --label README.md --label signals.inc "$tmp/readme" "$tmp/man"; then
  echo "the README and the manual pages list different signals"; status=1
fi
for page in "$source"/packaging/man/*.1; do
  grep -q '^@VEMORA_MAN_SIGNALS@$' "$page" || { echo "$(basename "$page") lacks the SIGNALS section"; status=1; }
done
[ "$status" -eq 0 ] && cat "$tmp/readme"
exit "$status"
