#!/usr/bin/env bash
# A new user's first run on an idle X11 desktop: a fresh home, no server, a
# tracked xterm in front. The app is launched, brings up its vanto-server
# child, the wizard's one click (Alt+N, Alt+U) makes this computer's account,
# and the first row goes up; the upload period and the row split are
# shortened to one second by the tests' controls. Reports launch to the local
# server answering and from there to the first uploaded row (wall time), and
# the CPU time the app and its server spent on the whole path (goal under
# 3 s). Then the idle pair: the app with its child server beside the same app
# on a team's address (no child), CPU share of one core each over
# SECONDS_MEASURED (default 120); goal: the server adds at most 0.05 %.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
measured="${SECONDS_MEASURED:-120}"
rounds="${VANTO_BENCH_ROUNDS:-3}"
source "$(dirname "$0")/lib/app_probe.sh"
record="$(dirname "$0")/lib/record.sh"

Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp 5>"$work/display" >/dev/null 2>&1 &
pids+=($!)
within 60 test -s "$work/display" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$work/display")"
openbox >/dev/null 2>&1 &
pids+=($!)
until xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window; do sleep 0.05; done
unset DBUS_SESSION_BUS_ADDRESS XDG_DATA_HOME ZARN_VANTO_SERVER ZARN_VANTO_KEY
export ZARN_VANTO_TEST_UPLOAD_PERIOD=1 ZARN_VANTO_TEST_INTERVAL_SPLIT=1

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
child_of() { grep -o 'started vanto-server (pid [0-9]*' "$1/data/vanto.log" | tail -n 1 | grep -o '[0-9]*$'; }
synced() { sqlite3 -readonly "$work/data/vanto.db" "SELECT count(*) FROM heartbeat WHERE synced = 1" 2>/dev/null || echo 0; }
has_synced() { [ "$(synced)" -gt 0 ]; }

# One fresh home: $work/{home,config,data}; the app's pid in $app.
fresh() {
  rm -rf "$work/home" "$work/config" "$work/data"
  mkdir -p "$work/data" "$work/home" "$work/config"
  echo debian-xterm > "$work/data/tracked"
  export HOME="$work/home" ZARN_VANTO_DIR="$work/data" XDG_CONFIG_HOME="$work/config"
  export ZARN_VANTO_LOCAL_PORT="$(free_port)"
}

to_server=() to_row=() cpu_path=()
for r in $(seq "$rounds"); do
  fresh
  start=$(ms)
  "$build/bin/vanto" 2>/dev/null &
  app=$!
  pids+=($app)
  within 60 logged ") answers on http://localhost:" || { echo "no local server" >&2; exit 1; }
  answering=$(ms)
  press() {
    local wizard
    wizard="$(xdotool search --name '^vanto.zarn$' 2>/dev/null | head -n 1)"
    [ -n "$wizard" ] || return 1
    # Without --sync: a window that is already in front sends no event to wait for.
    xdotool windowactivate "$wizard" >/dev/null 2>&1 || true
    xdotool key --clearmodifiers alt+b alt+n alt+u
    within 2 logged "tessel key stored (this computer's account)"
  }
  within 60 press || { echo "no account made" >&2; exit 1; }
  account=$(ms)
  xterm -T "first run $r" -e sleep 600 &
  term_pid=$!
  pids+=($term_pid)
  until xdotool search --name "first run $r" >/dev/null 2>&1; do sleep 0.02; done
  term="$(xdotool search --name "first run $r" | head -n 1)"
  xdotool windowactivate --sync "$term" >/dev/null 2>&1 || true
  within 60 logged " app=XTerm" || true
  recorded=$(ms)
  within 60 has_synced || { echo "nothing uploaded" >&2; tail -n 20 "$work/data/vanto.log" >&2; exit 1; }
  uploaded=$(ms)
  server=$(child_of "$work")
  cpu=$(( $(ticks "$app") + $(ticks "$server") ))
  to_server+=($(( answering - start )))
  to_row+=($(( uploaded - answering )))
  echo "round $r: server answering $(( answering - start )) ms, account made $(( account - start )) ms, first row $(( recorded - start )) ms, on the server $(( uploaded - start )) ms"
  cpu_path+=($(( cpu * 1000 / $(getconf CLK_TCK) )))
  kill -TERM "$app"; wait "$app" || true
  kill "$term_pid" 2>/dev/null || true
done

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
spread() { printf '%s\n' "$@" | sort -n | awk 'NR==1{lo=$1} {hi=$1} END {print lo "-" hi}'; }
echo "launch to the local server answering: $(median "${to_server[@]}") ms (runs ${to_server[*]})"
echo "server answering to the first uploaded row: $(median "${to_row[@]}") ms (runs ${to_row[*]}; upload period and split 1 s)"
echo "CPU time of app and server over the whole path: $(median "${cpu_path[@]}") ms (runs ${cpu_path[*]}; goal under 3000 ms)"
"$record" "first run: launch to local server answering" "$(median "${to_server[@]}")" ms "<= 3000" "-" "spread $(spread "${to_server[@]}") ms over $rounds runs"
"$record" "first run: server answering to first uploaded row" "$(median "${to_row[@]}")" ms "<= 5000" "-" "upload period and split 1 s; spread $(spread "${to_row[@]}") ms"
"$record" "first run: CPU time of app and server, whole path" "$(median "${cpu_path[@]}")" ms "<= 3000" "-" "spread $(spread "${cpu_path[@]}") ms"

# Idle: the app with its server, then the same app on a team's address.
xterm -T "idle shell" -e sleep 100000 &
pids+=($!)
until xdotool search --name "idle shell" >/dev/null 2>&1; do sleep 0.05; done
term="$(xdotool search --name "idle shell" | head -n 1)"
unset ZARN_VANTO_TEST_UPLOAD_PERIOD ZARN_VANTO_TEST_INTERVAL_SPLIT
idle() {  # $1: serverURL setting or empty; prints "app_ticks server_ticks wall_ms rss_app rss_server"
  fresh
  echo "ABCD-EFGH-IJKL-MNOP-QRST-UVWX" > "$work/data/vanto.key"
  mkdir -p "$work/config/vanto.zarn"
  if [ -n "$1" ]; then
    echo "{\"onboarded\": true, \"serverURL\": \"$1\"}" > "$work/config/vanto.zarn/Vanto.json"
  else
    echo '{"onboarded": true}' > "$work/config/vanto.zarn/Vanto.json"
  fi
  "$build/bin/vanto" 2>/dev/null &
  local a=$!
  pids+=($a)
  within 60 logged " started. db=" || return 1
  xdotool windowactivate --sync "$term" >/dev/null 2>&1 || true
  [ -n "$1" ] || within 60 logged ") answers on" || return 1
  within 60 has_rows || true
  sleep 10
  local s=""; [ -n "$1" ] || s=$(child_of "$work")
  local t0=$(ticks "$a") s0=0 w0=$(ms)
  [ -z "$s" ] || s0=$(ticks "$s")
  sleep "$measured"
  local t1=$(ticks "$a") s1=0 w1=$(ms) rs=0
  [ -z "$s" ] || { s1=$(ticks "$s"); rs=$(rss_kb "$s"); }
  echo "$((t1 - t0)) $((s1 - s0)) $((w1 - w0)) $(rss_kb "$a") $rs"
  kill -TERM "$a"; wait "$a" || true
}
read -r pa ps pw pra prs < <(idle "")
read -r ta _ tw tra _ < <(idle "http://127.0.0.1:9")
hz=$(getconf CLK_TCK)
pct() { awk -v t="$1" -v hz="$hz" -v w="$2" 'BEGIN { printf "%.3f", 100 * (t / hz) / (w / 1000) }'; }
echo "idle, app alone (team's address): $(pct "$ta" "$tw") % of one core, ${tra} kB"
echo "idle, app $(pct "$pa" "$pw") % + its server $(pct "$ps" "$pw") % of one core; ${pra} kB + ${prs} kB"
"$record" "app idle CPU with its local server: the server's part" "$(pct "$ps" "$pw")" "%" "<= 0.05" \
  "app alone $(pct "$ta" "$tw") %, app beside its server $(pct "$pa" "$pw") %" "over ${measured} s"
"$record" "app idle memory with its local server: the server's part" "$prs" kB "-" \
  "app alone ${tra} kB, app beside its server ${pra} kB" "-"
