#!/usr/bin/env bash
# `vanto-cli beat` starts on every shell prompt and every agent event. Measured
# side by side with hyperfine, with the app "running" (a process holding
# daemon.lock) and the database carrying the app's schema and indexes:
#   - the rate-limited path (same folder within 60 s) against /bin/true;
#   - the recording path (a new folder each time) against the sqlite3 tool
#     inserting one row into the same WAL database.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
cli="$build/bin/vanto-cli"
work="$(mktemp -d)"
holder=""
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export HOME="$work/home" ZARN_VANTO_DIR="$work/data"
unset ZARN_VANTO_STANDALONE ZARN_VANTO_DEBUG
mkdir -p "$HOME" "$ZARN_VANTO_DIR/state" "$work/proj"
db="$ZARN_VANTO_DIR/vanto.db"
sqlite3 "$db" < "$here/lib/app_schema.sql" > /dev/null

# The app: it holds daemon.lock while it runs (--no-fork: killing it frees the lock).
flock --no-fork --exclusive "$ZARN_VANTO_DIR/daemon.lock" sleep 3600 &
holder=$!
until ! flock --nonblock "$ZARN_VANTO_DIR/daemon.lock" true 2>/dev/null; do sleep 0.05; done

folder="$work/proj"
key="claude:$folder"
rate="$ZARN_VANTO_DIR/state/beat-$(printf '%s' "$key" | sha1sum | cut -c1-8).json"

# Before each timed run, untimed: the rate file says when the last event was.
# "Limited": this folder a moment ago. "Recording": another folder, and the
# previous benchmark row gone, so every run inserts a row as a new folder does.
cat > "$work/limited.sh" <<SH
#!/bin/sh
printf '{"lastHeartbeatAt":%s,"lastEntity":"%s"}' "\$(date +%s)" "$folder" > "$rate"
SH
cat > "$work/recording.sh" <<SH
#!/bin/sh
printf '{"lastHeartbeatAt":%s,"lastEntity":"/elsewhere"}' "\$(date +%s)" > "$rate"
sqlite3 "$db" "DELETE FROM heartbeat WHERE source = 'cli'"
SH
chmod +x "$work/limited.sh" "$work/recording.sh"

beat="$cli beat --tool claude --project-folder $folder"

# Each setup takes the path it is meant to measure.
count() { sqlite3 "$db" "SELECT count(*) FROM heartbeat WHERE source = 'cli'"; }
"$work/recording.sh"; $beat
[ "$(count)" = 1 ] || { echo "cli_beat: the recording setup did not record" >&2; exit 1; }
"$work/limited.sh"; $beat
[ "$(count)" = 1 ] || { echo "cli_beat: the rate-limited setup recorded" >&2; exit 1; }
insert="sqlite3 $db \"INSERT INTO heartbeat(ts, active, app, title, tool, project) VALUES(strftime('%s','now'), 1, 'sqlite3', '', 'claude', '/p')\""

# Five rounds of both commands back to back; see lib/median_ratio.sh.
rounds=5
echo "-- rate-limited beat against /bin/true"
for r in $(seq $rounds); do
  hyperfine -N --style none --warmup 10 --runs 60 --export-json "$work/limited-$r.json" \
    --prepare "$work/limited.sh" "$beat" \
    --prepare "$work/limited.sh" /bin/true
done
BENCH_NAME="beat, rate-limited" "$here/lib/median_ratio.sh" /bin/true 1.5 "$work"/limited-*.json

echo "-- recording beat against sqlite3 inserting one row"
for r in $(seq $rounds); do
  hyperfine -N --style none --warmup 5 --runs 40 --export-json "$work/recording-$r.json" \
    --prepare "$work/recording.sh" "$beat" \
    --prepare "$work/recording.sh" "$insert"
done
BENCH_NAME="beat, recording" "$here/lib/median_ratio.sh" "$insert" 1.0 "$work"/recording-*.json
