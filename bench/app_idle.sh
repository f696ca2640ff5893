#!/usr/bin/env bash
# The running app on an idle desktop (Xvfb, openbox and a tracked xterm in
# front, nobody typing), side by side with its floor: bench/floors/
# floor_tray.cpp, a tray icon with a menu that reads the active window's
# title over xcb every 2 seconds, the least any tracker of this kind does.
# Both run in the same windows of time, so each figure is a ratio to the floor:
# CPU time over wall time on the machine as it is and again with sleeping
# processes added up to about 500 (in slices of 60 s, whose spread is shown),
# resident memory after start-up, and launch to the first recorded row against
# the floor's launch to its event loop (rounds of fresh launches). Also the
# app's own figures: idle CPU (goal at most 0.1 %), memory growth over the
# window (flat is the goal) and SIGTERM to exit (under 200 ms).
# SECONDS_MEASURED (default 600) sets each of the two windows; ROUNDS (5) the
# launches. QUIET=1 runs the whole scene in a pid namespace of its own, where
# only its processes exist and none start but its own: what the app costs on
# an idle desktop, apart from a busy machine's process churn. (A user namespace
# mapping root, as `unshare -r` makes, does not do: xterm there drops its
# privileges with setgroups(), which such a namespace refuses, and exits.)
set -euo pipefail
if [ -n "${QUIET:-}" ] && [ -z "${VANTO_BENCH_QUIET:-}" ]; then
  export VANTO_BENCH_QUIET=1
  if [ "$(id -u)" = 0 ]; then
    exec unshare --pid --fork --mount-proc "$0" "$@"
  fi
  exec unshare --user --map-current-user --pid --fork --mount-proc "$0" "$@"
fi
build="$(cd "${1:-build}" && pwd)"
measured="${SECONDS_MEASURED:-600}"
rounds="${ROUNDS:-5}"
floor_bin="$build/bin/idle_floor_tray"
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

mkdir -p "$work/home" "$work/config/vanto.zarn"
echo '{"onboarded": true, "serverURL": "http://127.0.0.1:9"}' > "$work/config/vanto.zarn/Vanto.json"
export HOME="$work/home" ZARN_VANTO_DIR="$work/data" XDG_CONFIG_HOME="$work/config"
unset DBUS_SESSION_BUS_ADDRESS

# CPU time of every thread of the process, in nanoseconds.
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{ s += $1 } END { printf "%d", s }'; }
processes() { local all=(/proc/[0-9]*); echo "${#all[@]}"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print ((NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
spread() { sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%s-%s", lo, hi }'; }
fresh_data() {
  rm -rf "$work/data" && mkdir -p "$work/data"
  echo "ABCD-EFGH-IJKL-MNOP-QRST-UVWX" > "$work/data/vanto.key"
  echo debian-xterm > "$work/data/tracked"
}
# Focus is checked on every fortieth poll only: an xdotool started every few
# milliseconds would compete with the very launch being timed, and its start
# would make the app list /proc again.
polls=0
row_logged() {
  logged " app=" && return
  (( ++polls % 40 )) || in_front || true
  false
}

# Launches, one of each per round: the app to its first row, the floor to its loop.
app_ms=() floor_ms=() launch_ratios=()
for r in $(seq "$rounds"); do
  fresh_data
  start=$(ms)
  "$build/bin/vanto" 2>/dev/null &
  app=$!
  within 60 row_logged || true
  a=$(( $(ms) - start ))
  kill -TERM "$app"; wait "$app" || true
  start=$(ms)
  "$floor_bin" > "$work/floor.out" 2>/dev/null &
  floor=$!
  within 60 grep -q "event loop" "$work/floor.out" || true
  f=$(( $(ms) - start ))
  kill "$floor"; wait "$floor" 2>/dev/null || true
  app_ms+=("$a") floor_ms+=("$f")
  launch_ratios+=("$(awk -v a="$a" -v f="$f" 'BEGIN { printf "%.2f", a / f }')")
done
launch_ratio=$(printf '%s\n' "${launch_ratios[@]}" | median)
app_launch=$(printf '%s\n' "${app_ms[@]}" | median)
floor_launch=$(printf '%s\n' "${floor_ms[@]}" | median)

fresh_data
start=$(ms)
"$build/bin/vanto" 2>/dev/null &
app=$!
pids+=($app)
within 60 logged " started. db=" || true
started=$(( $(ms) - start ))
# The app logs each row it opens; reading its database meanwhile would put
# readers in the way of the very first writes.
within 60 row_logged || true
first_row=$(( $(ms) - start ))
# sqlite3 has no busy timeout: a count that meets one of the app's writes fails.
if ! within 60 has_rows; then
  echo "no row recorded; front window: $(xdotool getactivewindow getwindowname 2>&1)" >&2
  tail -n 20 "$work/data/vanto.log" >&2 || true
  exit 1
fi
"$floor_bin" > "$work/floor.out" 2>/dev/null &
floor=$!
pids+=($floor)
within 60 grep -q "event loop" "$work/floor.out" || true

sleep 5  # past the start-up work, so that only the steady state is measured
rss0=$(rss_kb "$app"); floor_rss=$(rss_kb "$floor")
rss_line="${rss0} kB after start-up"
last_rss="$rss0"

# One window in slices of at most 60 s; sets win_app and win_floor (each
# one's share of one core), win_ratio (the median of the slices' ratios) and
# win_spread (their range).
window() {
  local left="$1" a0 f0 w0 a1 f1 w1 at=0 step ratios=() ta=0 tf=0 tw=0
  while [ "$left" -gt 0 ]; do
    step=$(( left < 60 ? left : 60 ))
    a0=$(cpu_ns "$app"); f0=$(cpu_ns "$floor"); w0=$(ms)
    sleep "$step"
    a1=$(cpu_ns "$app"); f1=$(cpu_ns "$floor"); w1=$(ms)
    left=$(( left - step )); at=$(( at + step ))
    ta=$(( ta + a1 - a0 )); tf=$(( tf + f1 - f0 )); tw=$(( tw + w1 - w0 ))
    ratios+=("$(awk -v a=$((a1 - a0)) -v f=$((f1 - f0)) 'BEGIN { printf "%.1f", (f > 0 ? a / f : 0) }')")
    if [ $(( at % 600 )) -eq 0 ] || [ "$left" -eq 0 ]; then
      last_rss=$(rss_kb "$app")
      rss_line+=", ${last_rss} kB at ${at} s"
    fi
  done
  win_app=$(awk -v a="$ta" -v w="$tw" 'BEGIN { printf "%.4f", a / (w * 1e4) }')
  win_floor=$(awk -v f="$tf" -v w="$tw" 'BEGIN { printf "%.4f", f / (w * 1e4) }')
  win_ratio=$(printf '%s\n' "${ratios[@]}" | median)
  win_spread=$(printf '%s\n' "${ratios[@]}" | spread)
}

record="$(dirname "$0")/lib/record.sh"
cpu_figure() {  # LABEL PROCESSES APP% FLOOR% RATIO SPREAD
  echo "idle CPU with $2 processes: app $3 % of one core, floor $4 %: ${5}x the floor (slices ${6}x; goal at most 2x)"
  "$record" "app idle CPU beside the floor, $1" "$5" x "<= 2" \
    "floor $4 % vs app $3 % of one core, $2 processes; slices of 60 s ${6}x"
}

n_before=$(processes)
window "$measured"
rss_after_window="$last_rss"
cpu="$win_app"
cpu_figure "the machine as it is" "$n_before" "$win_app" "$win_floor" "$win_ratio" "$win_spread"

# About 500 processes: sleeping children, as many as are missing.
for _ in $(seq $(( 500 - $(processes) ))); do sleep 100000 & pids+=($!); done 2>/dev/null
n_many=$(processes)
window "$measured"
cpu_figure "about 500 processes" "$n_many" "$win_app" "$win_floor" "$win_ratio" "$win_spread"

stop=$(ms)
kill -TERM "$app"
wait "$app" || true
exited=$(( $(ms) - stop ))

rss_ratio=$(awk -v a="$rss0" -v f="$floor_rss" 'BEGIN { printf "%.2f", a / f }')
echo "resident memory: ${rss_line}; floor ${floor_rss} kB after start-up (${rss_ratio}x, goal at most 1.3x)"
echo "launch to the first row: median ${app_launch} ms over ${rounds} rounds (${app_ms[*]}); floor to its event loop ${floor_launch} ms (${floor_ms[*]}); ${launch_ratio}x (rounds ${launch_ratios[*]}; goal at most 1.5x)"
echo "launch to the start-up log line: ${started} ms; to the first row: ${first_row} ms"
echo "SIGTERM to exit: ${exited} ms (goal under 200 ms)"

"$record" "app idle CPU, X11 desktop" "$cpu" "%" "<= 0.1" "share of one core over ${measured} s, ${n_before} processes"
growth=$(awk -v a="$rss0" -v b="$rss_after_window" 'BEGIN { printf "%.1f", 100 * (b - a) / a }')
"$record" "app resident memory growth over ${measured} s" "$growth" "%" "<= 2" "${rss0} kB after start-up"
"$record" "app resident memory after start-up beside the floor" "$rss_ratio" x "<= 1.3" \
  "floor ${floor_rss} kB vs app ${rss0} kB"
"$record" "app launch to first row beside the floor's launch to its event loop" "$launch_ratio" x "<= 1.5" \
  "medians ${app_launch} ms vs ${floor_launch} ms over ${rounds} rounds; round ratios ${launch_ratios[*]}"
"$record" "app launch to first row" "$first_row" ms "<= 200" "start-up log line at ${started} ms"
"$record" "app SIGTERM to exit" "$exited" ms "<= 200" "-"
