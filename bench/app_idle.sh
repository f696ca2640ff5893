#!/usr/bin/env bash
# The running app on an idle desktop: Xvfb, openbox and a tracked xterm in
# front, nobody typing. Reports the app's CPU time over the measured window
# divided by the wall time (goal at most 0.1 %), its resident memory at the
# start and every ten minutes of that window (flat is the goal), the time from
# launch to the start-up log line and to the first recorded row, and from
# SIGTERM to exit (each goal under 200 ms).
# SECONDS_MEASURED (default 600) sets the window; 3600 shows an hour.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
measured="${SECONDS_MEASURED:-600}"
work="$(mktemp -d)"
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

source "$(dirname "$0")/lib/app_probe.sh"

# Xvfb picks a free display itself and writes its number once it is ready.
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$work/display" >/dev/null 2>&1 &
pids+=($!)
within 60 test -s "$work/display" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
openbox >/dev/null 2>&1 &
pids+=($!)
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window; do sleep 0.05; done
xterm -T "idle shell" -e sleep 100000 &
pids+=($!)
until xdotool search --name "idle shell" >/dev/null 2>&1; do sleep 0.05; done
# openbox announces itself before it manages windows, and when it then takes
# over the windows already mapped it may leave none focused: bring the xterm
# to the front until it is there, and again whenever it is not.
term="$(xdotool search --name "idle shell" | head -n 1)"
in_front() {
  [ "$(xdotool getactivewindow 2>/dev/null)" = "$term" ] && return
  xdotool windowactivate --sync "$term" >/dev/null 2>&1 || true
  false
}
within 60 in_front

mkdir -p "$work/data" "$work/home" "$work/config/vanto.zarn"
echo "ABCD-EFGH-IJKL-MNOP-QRST-UVWX" > "$work/data/vanto.key"
echo debian-xterm > "$work/data/tracked"
echo '{"onboarded": true, "serverURL": "http://127.0.0.1:9"}' > "$work/config/vanto.zarn/Vanto.json"
export HOME="$work/home" ZARN_VANTO_DIR="$work/data" XDG_CONFIG_HOME="$work/config"
unset DBUS_SESSION_BUS_ADDRESS

start=$(ms)
"$build/bin/vanto" 2>/dev/null &
app=$!
pids+=($app)
within 60 logged " started. db=" || true
started=$(( $(ms) - start ))
# The app logs each row it opens; reading its database meanwhile would put
# readers in the way of the very first writes.
row_logged() { logged " app=" || { in_front || true; false; }; }
within 60 row_logged || true
first_row=$(( $(ms) - start ))
# sqlite3 has no busy timeout: a count that meets one of the app's writes fails.
if ! within 60 has_rows; then
  echo "no row recorded; front window: $(xdotool getactivewindow getwindowname 2>&1)" >&2
  tail -n 20 "$work/data/vanto.log" >&2 || true
  exit 1
fi

sleep 5  # past the start-up work, so that only the steady state is measured
hz=$(getconf CLK_TCK)
t0=$(ticks "$app"); w0=$(ms); rss0=$(rss_kb "$app")
rss_line="${rss0} kB after start-up"
last_rss="$rss0"
left="$measured"
while [ "$left" -gt 0 ]; do
  step=$(( left < 600 ? left : 600 ))
  sleep "$step"
  left=$(( left - step ))
  last_rss=$(rss_kb "$app")
  rss_line+=", ${last_rss} kB at $(( measured - left )) s"
done
t1=$(ticks "$app"); w1=$(ms)

stop=$(ms)
kill -TERM "$app"
wait "$app" || true
exited=$(( $(ms) - stop ))

awk -v t=$((t1 - t0)) -v hz="$hz" -v w=$((w1 - w0)) \
  'BEGIN { printf "idle CPU: %.3f %% of one core over %d s (goal at most 0.1 %%)\n", 100 * (t / hz) / (w / 1000), w / 1000 }'
echo "resident memory: ${rss_line}"
echo "launch to the start-up log line: ${started} ms; to the first row: ${first_row} ms"
echo "SIGTERM to exit: ${exited} ms (goal under 200 ms)"

record="$(dirname "$0")/lib/record.sh"
cpu=$(awk -v t=$((t1 - t0)) -v hz="$hz" -v w=$((w1 - w0)) 'BEGIN { printf "%.3f", 100 * (t / hz) / (w / 1000) }')
"$record" "app idle CPU, X11 desktop" "$cpu" "%" "<= 0.1" "share of one core over ${measured} s"
growth=$(awk -v a="$rss0" -v b="$last_rss" 'BEGIN { printf "%.1f", 100 * (b - a) / a }')
"$record" "app resident memory growth over ${measured} s" "$growth" "%" "<= 2" "${rss0} kB after start-up"
"$record" "app launch to first row" "$first_row" ms "<= 200" "start-up log line at ${started} ms"
"$record" "app SIGTERM to exit" "$exited" ms "<= 200" "-"
