#!/usr/bin/env bash
# One-shot `vanto-cli upload` of a full 500-row batch against vanto-devserver,
# whole process, side by side with curl posting the same rows to the same
# server. Before every run the rows are queued again (synced = 0), so each
# run reads, sends and marks 500 rows; the server sees them as duplicates
# after the first run, which costs it the same for both contenders.
set -euo pipefail
build="${1:-build}"
bin="$(cd "$build/bin" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

key="BNCH-BNCH-BNCH-BNCH-BNCH-BNCH"
"$bin/vanto-devserver" --port 0 --quiet --account "$key,bench@example.com" >"$work/port" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
url="http://127.0.0.1:$(head -1 "$work/port")"

data="$work/data"
mkdir -p "$data"
printf '%s\n' "$key" >"$data/vanto.key"
export ZARN_VANTO_DIR="$data" ZARN_VANTO_SERVER="$url"
unset ZARN_VANTO_KEY ZARN_VANTO_DEBUG
# vanto-cli makes the schema (and the device id); then 500 rows of agent events.
"$bin/vanto-cli" upload
sqlite3 "$data/vanto.db" <<'SQL'
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)
INSERT INTO heartbeat(ts, active, app, app_id, title, tool, project, project_name, repo, branch,
                      duration_ms, counted, agent_active, source, session)
SELECT 1700000000 + i * 30, 1, 'Claude Code', 'claude', 'src/file' || i || '.cpp', 'claude',
       '/home/dev/src/vanto', 'vanto', '/home/dev/src/vanto', 'main', 30000, 1, 1,
       'claude-transcript', 'session-' || (i / 50)
FROM n;
SQL

# The same rows as the JSON body the CLI sends.
sqlite3 "$data/vanto.db" "SELECT json_group_array(json_object(
  'id', id, 'time', CAST(ts AS REAL), 'duration_ms', coalesce(duration_ms, 0),
  'counted', json(CASE counted WHEN 1 THEN 'true' ELSE 'false' END),
  'agent_active', json(CASE agent_active WHEN 1 THEN 'true' ELSE 'false' END),
  'entity', coalesce(app, ''), 'type', 'app', 'app_id', coalesce(app_id, ''),
  'title', coalesce(title, ''), 'site', coalesce(site, ''), 'site_url', coalesce(site_url, ''),
  'tool', coalesce(tool, ''), 'project', coalesce(project_name, ''), 'repo', coalesce(repo, ''),
  'branch', coalesce(branch, ''))) FROM (SELECT * FROM heartbeat ORDER BY id)" >"$work/body.json"

auth="Basic $(printf '%s' "$key" | base64)"
device="$(cat "$data/device")"
requeue="sqlite3 '$data/vanto.db' 'UPDATE heartbeat SET synced = 0'"

# One run by hand first: it must send and mark the whole batch.
sh -c "$requeue"
"$bin/vanto-cli" upload -v 2>&1 | grep -q "^upload: 500 row(s) sent" ||
  { echo "cli_upload: vanto-cli did not send the 500 rows" >&2; exit 1; }

# Five rounds of both commands back to back; see lib/median_ratio.sh.
compare() {  # $1: label of the situation, $2: file name stem
  echo "$1:"
  for r in 1 2 3 4 5; do
    hyperfine --style none --warmup 2 --runs 15 --export-json "$work/$2-$r.json" \
      --prepare "$requeue" \
      --command-name "vanto-cli upload (500 rows)" "'$bin/vanto-cli' upload" \
      --prepare "$requeue" \
      --command-name "curl (same 500 rows)" \
      "curl -sS -o /dev/null -H 'Content-Type: application/json' -H 'Authorization: $auth' \
         -H 'X-Device-Id: $device' --data-binary @'$work/body.json' \
         '$url/api/v1/users/current/heartbeats.bulk'" >/dev/null 2>"$work/hyperfine.err" ||
      { cat "$work/hyperfine.err" >&2; exit 1; }
  done
  BENCH_NAME="upload of 500 rows, $1" "$here/lib/median_ratio.sh" "curl (same 500 rows)" 2 \
    "$work/$2"-*.json
}

# Alone: every run is the database's last connection, so closing it
# checkpoints the WAL into the database file (two more fsyncs).
compare "database otherwise closed" alone

# As when the app runs: another connection holds the database open, and the
# CLI's close leaves the checkpoint to it.
mkfifo "$work/hold"
sqlite3 "$data/vanto.db" <"$work/hold" >/dev/null &
holder_pid=$!
exec 3>"$work/hold"
echo "SELECT count(*) FROM heartbeat;" >&3
compare "database held open by another connection" held
exec 3>&-
wait "$holder_pid"

