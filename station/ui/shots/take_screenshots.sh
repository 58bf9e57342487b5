#!/usr/bin/env bash
# Takes the station's screenshots under Xvfb against `vemora-sim site`: the login, binding,
# main and settings windows with the simulator's data, after a truck has been weighed.
#   station/ui/shots/take_screenshots.sh [BUILD_DIR] [OUT_DIR]
# Needs xvfb-run, xdotool and ImageMagick's import. Everything runs in a temporary folder.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:-$HERE/../../../build}" && pwd)
OUT=$(mkdir -p "${2:-$HERE/../../../docs}" && cd "${2:-$HERE/../../../docs}" && pwd)
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
CLOUD=$(free_port); CAM1=$(free_port); CAM2=$(free_port)

cp "$BUILD/bin/Vemora" "$WORK/"
mkdir -p "$WORK/run" && chmod 700 "$WORK/run"
cat > "$WORK/一号磅.txt" <<INI
[参数]
摄像机1IP=127.0.0.1
摄像机2IP=127.0.0.1
摄像机1端口=$CAM1
摄像机2端口=$CAM2
摄像机账号=admin
摄像机密码=admin123
仪表串口=$WORK/com1
重量稳定个数=100
INI
printf '[netcam]\nSnapshotPath=/snapshot.jpg\nPreviewRate=5\n' > "$WORK/netcam.ini"

cat > "$WORK/inner.sh" <<INNER
#!/usr/bin/env bash
set -u
cd "$WORK"
export XDG_RUNTIME_DIR="$WORK/run" VEMORA_SERVICE=127.0.0.1:$CLOUD
"$BUILD/bin/vemora-sim" site --site "$HERE/site.json" --dir "$WORK/site" --cloud-port $CLOUD \
    --ready after:1 --bulk 1001 --link "$WORK/com1" --cam1-port $CAM1 --cam2-port $CAM2 \
    --trucks > "$WORK/site.log" 2>&1 &
SITE=\$!
for i in \$(seq 100); do grep -q "site ready" "$WORK/site.log" && break; sleep 0.1; done
./Vemora > "$WORK/vemora.log" 2>&1 &
VEMORA=\$!
win() { for i in \$(seq 100); do id=\$(xdotool search --name "\$1" 2>/dev/null | head -1); [ -n "\$id" ] && { echo \$id; return; }; sleep 0.1; done; }
shot() { import -window "\$1" "$OUT/\$2"; }

L=\$(win "地磅Vemora客户端"); sleep 0.5
xdotool type --delay 30 "demo"; xdotool key Tab; xdotool type --delay 30 "demo123"
sleep 0.3; shot \$L station-login.png
xdotool key Return
B=\$(win "请绑定需要连接的地磅"); sleep 0.5
eval \$(xdotool getwindowgeometry --shell \$B)
xdotool mousemove \$((X + 190)) \$((Y + 57)) click 1; sleep 0.4; xdotool key Return; sleep 0.4
shot \$B station-bind.png
xdotool mousemove \$((X + 356)) \$((Y + 57)) click 1; sleep 0.8
import -window root -crop 520x260+\$((X - 50))+\$((Y - 45)) "$OUT/station-bind-confirm.png"
xdotool key Return
M=\$(win "一号磅")
# The first truck's order follows the zero order of the empty bridge.
for i in \$(seq 900); do grep -q "order 2:" "$WORK/site.log" && break; sleep 0.1; done
sleep 1.5
shot \$M station-main.png
eval \$(xdotool getwindowgeometry --shell \$M)
xdotool mousemove \$((X + 28)) \$((Y + 17)) click 1
S=\$(win "设置"); sleep 0.5
shot \$S station-settings.png
# The port list opened wide, then the save's question with its Chinese buttons.
eval \$(xdotool getwindowgeometry --shell \$S)
xdotool mousemove \$((X + 248)) \$((Y + 182)) click 1; sleep 0.6
import -window root -crop 460x300+\$((X))+\$((Y + 100)) "$OUT/station-settings-ports.png"
xdotool key Escape; sleep 0.3
xdotool mousemove \$((X + 330)) \$((Y + 222)) click 1; sleep 0.8
import -window root -crop 560x300+\$((X - 70))+\$((Y - 20)) "$OUT/station-settings-confirm.png"
xdotool key Escape; sleep 0.3
kill \$VEMORA; kill \$SITE; wait
INNER
chmod +x "$WORK/inner.sh"
xvfb-run -a -s "-screen 0 1280x1024x24" "$WORK/inner.sh"
echo "screenshots in $OUT"
