#!/usr/bin/env bash
# Runs the site guide's "Installing" commands as the README writes them, from a scratch
# checkout: the packaging command (cpack in the build folder the README names) and the install
# command, the latter as an apt-get simulation (no root needed, nothing installed). So the
# install command must name the file where cpack really puts it, and apt must be able to
# resolve everything Depends names. The README's configure and build commands are not run
# again: the build folder under test stands in for theirs.
#   check_install_commands.sh SOURCE_DIR BUILD_DIR
# Skipped (status 77) without apt-get or without package lists.
set -euo pipefail
source=$1
build=$2
command -v apt-get > /dev/null || { echo "apt-get is not installed"; exit 77; }
ls /var/lib/apt/lists/*_Packages* > /dev/null 2>&1 || { echo "apt has no package lists"; exit 77; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The shell lines of the README's "### Installing" section.
awk '/^### /{inside = ($0 == "### Installing")} inside && /^```/{block = !block; next}
     inside && block' "$source/README.md" > "$tmp/commands"
cat "$tmp/commands"
builddir=$(sed -n 's/^cmake -S \. -B \([^ ]*\) .*/\1/p' "$tmp/commands" | head -n1)
packline=$(grep -E '(^|[(; ])cpack' "$tmp/commands" | head -n1 || true)
installline=$(grep -E '^sudo apt install \./' "$tmp/commands" | head -n1 || true)
for what in builddir packline installline; do
  [ -n "${!what}" ] || { echo "the README's Installing section has no $what"; exit 1; }
done

checkout=$tmp/checkout
mkdir -p "$checkout/$builddir"
cp "$build/CPackConfig.cmake" "$checkout/$builddir/"
cd "$checkout"
echo "+ $packline"
if ! sh -c "$packline" > "$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"; exit 1
fi
ls "$builddir"/*.deb
simulated=${installline/#sudo apt install/apt-get install -s}
echo "+ $simulated"
status=0
sh -c "$simulated" > "$tmp/apt.log" 2>&1 || status=$?
if [ "$status" -ne 0 ] || ! grep -q '^Conf vemora ' "$tmp/apt.log"; then
  cat "$tmp/apt.log"; echo "the README's install command fails (status $status)"; exit 1
fi
echo "the README's install command installs vemora"
