#!/usr/bin/env bash
# `vanto-cli today` over a year of rows (1,000,000, with the app's indexes)
# against the sqlite3 tool running the same SELECT ... WHERE ts >= ? and
# counting the rows, side by side with hyperfine. Goal: at most 3x.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
cli="$build/bin/vanto-cli"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

export HOME="$work/home" ZARN_VANTO_DIR="$work/data"
mkdir -p "$HOME" "$ZARN_VANTO_DIR"
db="$ZARN_VANTO_DIR/vanto.db"
sqlite3 "$db" < "$here/lib/app_schema.sql" > /dev/null

# A row every 31.5 s for the last 365 days: about 2,700 of them today. A mix
# of what the two programs write: terminal and editor rows with and without a
# project name, agent events, browsing, idle stretches, gaps to bridge.
now=$(date +%s)
sqlite3 "$db" <<SQL
WITH RECURSIVE seq(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM seq WHERE i < 999999)
INSERT INTO heartbeat (ts, active, idle_seconds, app, app_id, title, tool, project, duration_ms,
                       counted, agent_active, branch, project_name, repo, synced, source, session)
SELECT $now - 365 * 86400 + i * 31536 / 1000, 1, 0,
       CASE i % 10 WHEN 0 THEN 'Firefox' WHEN 1 THEN 'Claude Code' ELSE 'Terminal' END,
       'app.id', 'title ' || (i % 97),
       CASE i % 10 WHEN 1 THEN 'claude' WHEN 2 THEN 'vim' ELSE NULL END,
       '/home/dev/src/proj' || (i % 7),
       CASE WHEN i % 5 = 4 THEN 0 ELSE 30000 END,
       CASE WHEN i % 13 = 0 THEN 0 ELSE 1 END,
       CASE i % 10 WHEN 1 THEN 1 ELSE 0 END,
       'main',
       CASE WHEN i % 11 = 0 THEN NULL ELSE 'proj' || (i % 7) END,
       '/home/dev/src/proj' || (i % 7),
       1,
       CASE i % 10 WHEN 1 THEN 'claude-transcript' ELSE NULL END,
       CASE i % 10 WHEN 1 THEN 'sess' || (i / 1000) ELSE NULL END
FROM seq;
SQL

since=$(( $(date -d 'today 00:00' +%s) - 900 ))
select="SELECT count(*) FROM (SELECT ts, active, idle_seconds, app, app_id, title, tool, project, duration_ms, counted, agent_active, branch, project_name, repo FROM heartbeat WHERE ts >= $since ORDER BY ts ASC)"
echo "rows: $(sqlite3 "$db" 'SELECT count(*) FROM heartbeat'), read by today: $(sqlite3 "$db" "$select")"
echo "today: $("$cli" today)"

# Five rounds of both commands back to back; see lib/median_ratio.sh.
for r in 1 2 3 4 5; do
  hyperfine -N --style none --warmup 3 --runs 30 --export-json "$work/today-$r.json" \
    "$cli today" "sqlite3 $db \"$select\""
done
BENCH_NAME="today over a year of rows" "$here/lib/median_ratio.sh" "sqlite3 $db \"$select\"" 3 "$work"/today-*.json
