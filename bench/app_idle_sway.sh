#!/usr/bin/env bash
# The running app on an idle Wayland desktop: a headless sway without
# XWayland, a tracked foot terminal in front, nobody typing; the app itself a
# Wayland client of that sway. Reports what bench/app_idle.sh reports on X11:
# the app's CPU time over the measured window divided by the wall time (goal
# at most 0.1 %), its resident memory at the start and the end of that window,
# and the time from launch to the first recorded row.
# sway refuses to run as root, so it and the terminal run as nobody in a
# runtime directory of their own; the app reaches them by absolute path.
# SECONDS_MEASURED (default 600) sets the window.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
measured="${SECONDS_MEASURED:-600}"
source "$(dirname "$0")/lib/app_probe.sh"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  chmod 0711 "$work"
fi

runtime="$work/run"
mkdir -p "$runtime" && chmod 0700 "$runtime"
[ "$(id -u)" -eq 0 ] && chown 65534:65534 "$runtime"
echo "xwayland disable" > "$work/sway.config"
env -u WAYLAND_DISPLAY -u DISPLAY -u SWAYSOCK WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 \
  XDG_RUNTIME_DIR="$runtime" HOME="$work" "${as_user[@]}" sway -c "$work/sway.config" \
  >/dev/null 2>&1 &
pids+=($!)
display="" ipc=""
for _ in $(seq 400); do
  display="$(find "$runtime" -maxdepth 1 -type s -name 'wayland-*' | head -n 1)"
  ipc="$(find "$runtime" -maxdepth 1 -type s -name 'sway-ipc.*' | head -n 1)"
  [ -n "$display" ] && [ -n "$ipc" ] && swaymsg -s "$ipc" -t get_version >/dev/null 2>&1 && break
  sleep 0.05
done
[ -n "$ipc" ] || { echo "sway did not start" >&2; exit 1; }
env -u DISPLAY XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY="$display" HOME="$work" \
  "${as_user[@]}" foot --title "idle shell" --app-id vanto-idle sleep 100000 >/dev/null 2>&1 &
pids+=($!)
until swaymsg -s "$ipc" -t get_tree 2>/dev/null | grep -q '"app_id": "vanto-idle"'; do
  sleep 0.05
done

mkdir -p "$work/data" "$work/home" "$work/config/vanto.zarn" "$work/app-run"
chmod 0700 "$work/app-run"
echo "ABCD-EFGH-IJKL-MNOP-QRST-UVWX" > "$work/data/vanto.key"
echo vanto-idle > "$work/data/tracked"
echo '{"onboarded": true, "serverURL": "http://127.0.0.1:9"}' > "$work/config/vanto.zarn/Vanto.json"
export HOME="$work/home" ZARN_VANTO_DIR="$work/data" XDG_CONFIG_HOME="$work/config"
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway WAYLAND_DISPLAY="$display"
export SWAYSOCK="$ipc" XDG_RUNTIME_DIR="$work/app-run" QT_QPA_PLATFORM=wayland
unset DISPLAY DBUS_SESSION_BUS_ADDRESS

start=$(ms)
"$build/bin/vanto" 2>"$work/vanto.err" &
app=$!
pids+=($app)
within 60 logged " started. db=" || true
started=$(( $(ms) - start ))
# The app logs each row it opens; reading its database meanwhile would put
# readers in the way of the very first writes.
within 60 logged " app=" || true
first_row=$(( $(ms) - start ))
# sqlite3 has no busy timeout: a count that meets one of the app's writes fails.
within 60 has_rows || { echo "no row recorded" >&2; cat "$work/vanto.err" >&2; exit 1; }
sqlite3 -readonly "$work/data/vanto.db" "SELECT app_id, title FROM heartbeat LIMIT 1" 2>/dev/null |
  sed 's/^/first row: /' || true

sleep 5  # past the start-up work, so that only the steady state is measured
hz=$(getconf CLK_TCK)
t0=$(ticks "$app"); w0=$(ms); rss0=$(rss_kb "$app")
sleep "$measured"
t1=$(ticks "$app"); w1=$(ms); rss1=$(rss_kb "$app")

stop=$(ms)
kill -TERM "$app"
wait "$app" || true
exited=$(( $(ms) - stop ))

awk -v t=$((t1 - t0)) -v hz="$hz" -v w=$((w1 - w0)) \
  'BEGIN { printf "idle CPU on sway: %.3f %% of one core over %d s (goal at most 0.1 %%)\n", 100 * (t / hz) / (w / 1000), w / 1000 }'
echo "resident memory: ${rss0} kB after start-up, ${rss1} kB after ${measured} s"
echo "launch to the start-up log line: ${started} ms; to the first row: ${first_row} ms"
echo "SIGTERM to exit: ${exited} ms (goal under 200 ms)"

record="$(dirname "$0")/lib/record.sh"
cpu=$(awk -v t=$((t1 - t0)) -v hz="$hz" -v w=$((w1 - w0)) 'BEGIN { printf "%.3f", 100 * (t / hz) / (w / 1000) }')
"$record" "app idle CPU, sway session" "$cpu" "%" "<= 0.1" "share of one core over ${measured} s"
"$record" "app resident memory growth on sway over ${measured} s" \
  "$(awk -v a="$rss0" -v b="$rss1" 'BEGIN { printf "%.1f", 100 * (b - a) / a }')" "%" "<= 2" \
  "${rss0} kB after start-up"
