#!/bin/sh
# Builds the Debian package from a build folder and runs lintian on it: no error and no
# warning. With HARDENED=1 (an optimised build without the sanitizers) the programs must also
# carry the hardening lintian looks for (bind now, fortified functions).
#   check_package.sh BUILD_DIR HARDENED
set -eu
build=$1
hardened=$2
if ! command -v lintian > /dev/null; then
  echo "lintian is not installed"; exit 77
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
if ! cpack -G DEB -B "$tmp" --config "$build/CPackConfig.cmake" > "$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"; exit 1
fi
deb=$(ls "$tmp"/*.deb)
lint=0
lintian --display-info --pedantic "$deb" > "$tmp/lintian.log" 2>&1 || lint=$?
cat "$tmp/lintian.log"
status=0
if [ "$lint" -ge 2 ]; then
  echo "lintian failed (status $lint)"; status=1
fi
if grep -E '^(E|W): ' "$tmp/lintian.log" > /dev/null; then
  echo "lintian: errors or warnings"; status=1
fi
if [ "$hardened" = 1 ] && grep -E '^I: .*hardening-no-' "$tmp/lintian.log" > /dev/null; then
  echo "lintian: programs without hardening"; status=1
fi
# Every file a launcher copies beside its program is in the package.
dpkg-deb -x "$deb" "$tmp/root"
for launcher in "$tmp"/root/usr/bin/*; do
  extras=$(sed -n 's/^for extra in \(.*\); do.*/\1/p' "$launcher" 2>/dev/null || true)
  for extra in $extras; do
    if [ ! -e "$tmp/root/usr/lib/vemora/$extra" ]; then
      echo "$(basename "$launcher") copies $extra, which the package does not install"; status=1
    fi
  done
done
[ "$status" -eq 0 ] && echo "package clean: $(basename "$deb")"
exit "$status"
