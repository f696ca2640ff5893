#!/usr/bin/env bash
# `vanto-cli report --week` over a year of rows (1,000,000, with the app's
# indexes) against the sqlite3 tool reading the same rows (the week's, from 15
# minutes before its Monday) and summing every column the report reads, side
# by side with hyperfine. Goal: at most 3x.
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

# A row every 31.5 s for the last 365 days, about 19,000 of them this week: a
# mix of what the two programs write (terminal and editor rows with and
# without a project name, agent events, browsing, a tracked site, gaps to
# bridge, rows not counted).
now=$(date +%s)
sqlite3 "$db" <<SQL
WITH RECURSIVE seq(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM seq WHERE i < 999999)
INSERT INTO heartbeat (ts, active, idle_seconds, app, app_id, title, site, tool, project,
                       duration_ms, counted, agent_active, branch, project_name, repo, synced)
SELECT $now - 365 * 86400 + i * 31536 / 1000, 1, 0,
       CASE i % 10 WHEN 0 THEN 'Firefox' WHEN 1 THEN 'Claude Code' ELSE 'Terminal' END,
       'app.id', 'title ' || (i % 97),
       CASE WHEN i % 10 = 0 AND i % 3 = 0 THEN 'github.com' ELSE NULL END,
       CASE i % 10 WHEN 1 THEN 'claude' WHEN 2 THEN 'vim' ELSE NULL END,
       '/home/dev/src/proj' || (i % 7),
       CASE WHEN i % 5 = 4 THEN 0 ELSE 30000 END,
       CASE WHEN i % 13 = 0 THEN 0 ELSE 1 END,
       CASE i % 10 WHEN 1 THEN 1 ELSE 0 END,
       CASE i % 3 WHEN 0 THEN 'main' WHEN 1 THEN 'dev' ELSE NULL END,
       CASE WHEN i % 11 = 0 THEN NULL ELSE 'proj' || (i % 7) END,
       '/home/dev/src/proj' || (i % 7),
       1
FROM seq;
SQL

monday=$(date -d "$(date +%F) -$(( $(date +%u) - 1 )) days 00:00" +%s)
sunday_end=$(date -d "@$monday" '+%F')
sunday_end=$(date -d "$sunday_end +7 days 00:00" +%s)
select="SELECT count(*), sum(ts), sum(duration_ms), sum(counted), sum(length(project_name)), sum(length(site)), sum(length(tool)), sum(length(app)), sum(length(branch)), sum(agent_active) FROM (SELECT ts, duration_ms, counted, project_name, site, tool, app, branch, agent_active FROM heartbeat WHERE ts >= $(( monday - 900 )) AND ts < $sunday_end ORDER BY ts)"
echo "rows: $(sqlite3 "$db" 'SELECT count(*) FROM heartbeat'), this week's: $(sqlite3 "$db" "$select" | cut -d'|' -f1)"
"$cli" report --week

# Five rounds of both commands back to back; see lib/median_ratio.sh.
for r in 1 2 3 4 5; do
  hyperfine -N --style none --warmup 3 --runs 30 --export-json "$work/report-$r.json" \
    "$cli report --week" "sqlite3 $db \"$select\""
done
BENCH_NAME="report --week over a year of rows" "$here/lib/median_ratio.sh" "sqlite3 $db \"$select\"" 3 "$work"/report-*.json
