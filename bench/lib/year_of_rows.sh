#!/usr/bin/env bash
# Fills the app's database DB with a year of rows up to NOW (1,000,000, one
# every 31.5 s, with the app's schema and indexes): a mix of what the two
# programs write — terminal and editor rows with and without a project name,
# agent events, browsing and a tracked site, branches, gaps to bridge, rows
# not counted.
#   year_of_rows.sh DB NOW
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
db="$1" now="$2"
sqlite3 "$db" < "$here/app_schema.sql" > /dev/null
sqlite3 "$db" <<SQL
WITH RECURSIVE seq(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM seq WHERE i < 999999)
INSERT INTO heartbeat (ts, active, idle_seconds, app, app_id, title, site, tool, project,
                       duration_ms, counted, agent_active, branch, project_name, repo, synced,
                       source, session)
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
       1,
       CASE i % 10 WHEN 1 THEN 'claude-transcript' ELSE NULL END,
       CASE i % 10 WHEN 1 THEN 'sess' || (i / 1000) ELSE NULL END
FROM seq;
SQL
