#!/usr/bin/env bash
# Starts every program of the Debian package from its unpacked tree, the way a site runs it,
# and checks that what they load at run time belongs to a package that the package's Depends
# names, to a package those depend on (recursively), or to an Essential package: each shared
# object mapped as code (libraries, Qt plugins; a plugin Qt only reads the metadata of does
# not count) and each other file read (fonts, translations, data). A shared object that no
# package owns fails; other unowned files (caches the system generates) are listed only, and
# so are the few files libraries read only when present (kOptional below).
#   check_runtime_deps.sh BUILD_DIR
# The desktop programs start under Xvfb when it is installed (the xcb platform plugin, as on
# a desktop), else offscreen. Skipped (status 77) without strace.
set -euo pipefail
build=$1
for tool in strace cpack dpkg-deb dpkg-query curl; do
  command -v "$tool" > /dev/null || { echo "$tool is not installed"; exit 77; }
done

tmp=$(mktemp -d)
xvfb=""
# Ends what this script started and left running: the traced programs (by the id each wrote,
# while that process still runs a program from the scratch folder), the tracers, and Xvfb
# (SIGTERM, so that it removes its socket and lock file).
cleanup() {
  for f in "$tmp"/*.pid; do
    [ -s "$f" ] || continue
    pid=$(cat "$f")
    if tr '\0' ' ' 2> /dev/null < "/proc/$pid/cmdline" | grep -qF "$tmp/"; then
      kill -KILL "$pid" 2> /dev/null || true
    fi
  done
  for pid in $(jobs -p); do kill -TERM "$pid" 2> /dev/null || true; done
  if [ -n "$xvfb" ]; then kill -TERM "$xvfb" 2> /dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

if ! cpack -G DEB -B "$tmp/pkg" --config "$build/CPackConfig.cmake" > "$tmp/cpack.log" 2>&1; then
  cat "$tmp/cpack.log"; exit 1
fi
deb=$(ls "$tmp"/pkg/*.deb)
root=$tmp/root
dpkg-deb -x "$deb" "$root"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"

# ---- the packages a site gets with this one -------------------------------------------------
# Every installed package with what it provides and depends on; the closure starts from
# Depends (every alternative that is installed) and from the Essential packages.
dpkg-query -W -f='${db:Status-Abbrev}\t${Package}\t${Essential}\t${Provides}\t${Depends}, ${Pre-Depends}\n' \
  > "$tmp/installed.tsv"
awk -F'\t' -v roots="$depends" '
  function names(list, out,   n, i, alts, m, j, name) {
    # "a (>= 1) | b:any, c" -> out["a"], out["b"], out["c"]
    n = split(list, alts, /[,|]/)
    for (i = 1; i <= n; i++) {
      name = alts[i]
      sub(/^[ \t]+/, "", name)
      sub(/[ :(].*$/, "", name)
      if (name != "") out[name] = 1
    }
  }
  function want(name,   p) {
    if (name in seen) return
    seen[name] = 1
    if (name in deps) queue[++tail] = name
    for (p in providers) if (index(providers[p], " " name " ") > 0) want(p)
  }
  $1 ~ /^ii/ {
    deps[$2] = $5
    if ($3 == "yes") essential[$2] = 1
    if ($4 != "") {
      delete prov; names($4, prov)
      s = " "; for (v in prov) s = s v " "
      providers[$2] = s
    }
  }
  END {
    names(roots, start)
    for (n in start) want(n)
    for (n in essential) want(n)
    for (head = 1; head <= tail; head++) {
      delete next_; names(deps[queue[head]], next_)
      for (n in next_) want(n)
    }
    for (n in seen) if (n in deps) print n
  }' "$tmp/installed.tsv" | sort > "$tmp/allowed"

# ---- the programs, traced -------------------------------------------------------------------
home=$tmp/home
mkdir -p "$home" "$tmp/run"
chmod 700 "$tmp/run"
export HOME=$home XDG_DATA_HOME=$home/.local/share XDG_CONFIG_HOME=$home/.config
export XDG_RUNTIME_DIR=$tmp/run QT_DEBUG_PLUGINS=1
unset VEMORA_LAUNCHER
platform=offscreen
if command -v Xvfb > /dev/null; then
  exec 3> "$tmp/display"
  Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x800x24 > "$tmp/xvfb.log" 2>&1 &
  xvfb=$!
  disown "$xvfb"
  exec 3>&-
  for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
  if [ -s "$tmp/display" ]; then
    export DISPLAY=":$(head -n1 "$tmp/display")"
    platform=xcb
  fi
fi
export QT_QPA_PLATFORM=$platform
echo "desktop programs start on the $platform platform"

# trace NAME SECONDS COMMAND...: runs COMMAND under strace; after SECONDS (0: let it end by
# itself) it gets SIGTERM. Its output goes to NAME.out, the files it opened to NAME.trace.
trace() {
  local name=$1 seconds=$2 pid spid
  shift 2
  strace -f -qq -z -y -e trace=open,openat,execve,mmap -o "$tmp/$name.trace" \
    sh -c 'echo $$ > "$0"; exec "$@"' "$tmp/$name.pid" "$@" > "$tmp/$name.out" 2>&1 &
  spid=$!
  if [ "$seconds" -gt 0 ]; then
    for _ in $(seq 50); do [ -s "$tmp/$name.pid" ] && break; sleep 0.1; done
    pid=$(cat "$tmp/$name.pid")
    sleep "$seconds"
    kill -TERM "$pid" 2> /dev/null || true
    for _ in $(seq 100); do kill -0 "$spid" 2> /dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2> /dev/null || true
  fi
  wait "$spid" || true
}

trace vemora 8 "$root/usr/bin/vemora"
trace sirelo 8 "$root/usr/bin/sirelo"
trace sirelo-headless 3 "$root/usr/bin/sirelo" --headless
trace dbgout 0 "$root/usr/bin/dbgout" "packaging check"
trace dbgout-help 0 "$root/usr/bin/dbgout" --help

# The simulated site from the installed site file, until a camera served a picture.
site_file=$root/usr/share/vemora/demo-site.json
test -f "$site_file" || { echo "the package installs no demo site file"; exit 1; }
strace -f -qq -z -y -e trace=open,openat,execve,mmap -o "$tmp/vemora-sim.trace" \
  "$root/usr/bin/vemora-sim" site --site "$site_file" --dir "$tmp/site" --cloud-port 0 \
  --cam1-port 0 --cam2-port 0 > "$tmp/vemora-sim.out" 2>&1 &
spid=$!
for _ in $(seq 300); do grep -q '^site ready' "$tmp/vemora-sim.out" && break; sleep 0.1; done
camera=$(sed -n 's/^camera1: .*127\.0\.0\.1:\([0-9]*\).*/\1/p' "$tmp/vemora-sim.out")
picture=0
if [ -n "$camera" ]; then
  curl -s --digest -u admin:admin123 -o "$tmp/snapshot.jpg" "http://127.0.0.1:$camera/snapshot.jpg" \
    && [ -s "$tmp/snapshot.jpg" ] && picture=1
fi
# The site's own process is strace's child; its parts are its children.
site=$(ps -o pid= --ppid "$spid" | tr -d ' ' | head -n1)
[ -n "$site" ] && kill -TERM "$site" 2> /dev/null || true
for _ in $(seq 100); do kill -0 "$spid" 2> /dev/null || break; sleep 0.1; done
wait "$spid" || true

# ---- the check ------------------------------------------------------------------------------
status=0
for name in vemora sirelo; do
  if ! grep -q '/qt6/plugins/platforms/' "$tmp/$name.trace"; then
    echo "$name loaded no platform plugin: it did not start"; cat "$tmp/$name.out"; status=1
  fi
done
# A plugin that Qt found but could not load (a library of its own missing) is no less missing.
for out in "$tmp"/*.out; do
  if grep -q 'Cannot load library' "$out"; then
    echo "$(basename "$out" .out): a Qt plugin did not load"; grep 'Cannot load library' "$out"; status=1
  fi
done
[ "$picture" = 1 ] || { echo "the simulated camera served no picture"; cat "$tmp/vemora-sim.out"; status=1; }

# What was loaded: shared objects mapped as code, programs run, other files opened; absolute
# paths of regular files outside the scratch folder and the kernel's trees.
{
  sed -n 's/^[0-9]* *mmap(.*PROT_EXEC.*, [0-9]*<\(\/[^>]*\)>, .*/\1/p' "$tmp"/*.trace
  sed -n 's/^[0-9]* *execve("\(\/[^"]*\)".*/\1/p' "$tmp"/*.trace
  sed -n 's/^[0-9]* *\(open\|openat\)(\(AT_FDCWD[^,]*, \)\{0,1\}"\(\/[^"]*\)".*/\3/p' "$tmp"/*.trace |
    grep -Ev '\.so(\.[0-9]+)*$'
} | grep -Ev "^($tmp|/proc|/sys|/dev|/run|/tmp|/var/tmp)(/|$)" | sort -u |
  while read -r f; do if [ -f "$f" ]; then echo "$f"; fi; done > "$tmp/opened"
# Each file under the names dpkg may know it by (merged /usr: /lib and /usr/lib are one).
while read -r f; do
  for p in "$f" "$(readlink -f "$f")"; do
    echo "$f	$p"
    case $p in
      /usr/lib/* | /usr/bin/* | /usr/sbin/* | /usr/lib64/*) echo "$f	${p#/usr}" ;;
      /lib/* | /bin/* | /sbin/* | /lib64/*) echo "$f	/usr$p" ;;
    esac
  done
done < "$tmp/opened" | sort -u > "$tmp/names"
cut -f2 "$tmp/names" | sort -u | xargs -d '\n' dpkg -S 2> /dev/null |
  grep -v '^diversion by' > "$tmp/owners" || true
# Read by a library only when present, with a default otherwise: OpenSSL's configuration,
# glibc's locale aliases, and the desktop's cursor theme, which the desktop brings.
kOptional='^(/usr/lib/ssl/openssl\.cnf|/usr/share/locale/locale\.alias|/usr/share/icons/[^/]+/(cursors/.*|index\.theme))$'
awk -F'\t' -v allowedFile="$tmp/allowed" -v ownersFile="$tmp/owners" -v optional="$kOptional" '
  BEGIN {
    while ((getline line < allowedFile) > 0) allowed[line] = 1
    while ((getline line < ownersFile) > 0) {
      sep = index(line, ": /")
      path = substr(line, sep + 2)
      n = split(substr(line, 1, sep - 1), pkgs, /, */)
      for (i = 1; i <= n; i++) { sub(/:.*/, "", pkgs[i]); owner[path] = owner[path] " " pkgs[i] }
    }
  }
  { files[$1] = 1; if ($2 in owner) owners[$1] = owners[$1] owner[$2] }
  END {
    bad = 0
    for (f in files) {
      if (!(f in owners)) {
        if (f ~ /\.so(\.[0-9.]+)?$/ || f ~ /\/qt6\/plugins\//) { print "FAIL " f ": no package owns it"; bad = 1 }
        else print "note " f ": no package owns it (generated)"
        continue
      }
      n = split(owners[f], pkgs, " "); ok = 0
      for (i = 1; i <= n; i++) if (pkgs[i] in allowed) ok = 1
      if (ok) continue
      if (f ~ optional) print "note " f ": from" owners[f] ", read only when present"
      else { print "FAIL " f ": from" owners[f] ", which Depends does not bring"; bad = 1 }
    }
    exit bad
  }' "$tmp/names" | sort || status=1
echo "$(wc -l < "$tmp/opened") files opened by the installed programs"

if [ "$status" -ne 0 ]; then
  # The plugins each program loaded, and what went wrong, from Qt's plugin trace.
  for out in "$tmp"/*.out; do
    echo "---- $(basename "$out" .out)"
    grep -E 'loaded library|[Cc]annot|[Ee]rror|[Ff]ailed|^[a-z-]+( site)?:' "$out" | tail -n 40 || true
  done
  exit 1
fi
echo "every file the programs load comes with Depends"
