#!/usr/bin/env bash
# sync-opencode over an OpenCode 2 database of 200,000 messages, measured side
# by side in one run:
#   - the backfill (every message read, every event written) against sqlite3
#     selecting the same rows (goal: at most 2x);
#   - a run with nothing new against sqlite3 opening the database and reading
#     one row (goal: at most 1.5x).
# The database is generated into a temporary folder and removed afterwards.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
cli="$build/bin/vanto-cli"
work="$(mktemp -d /var/tmp/vanto-bench-XXXXXX)"
trap 'rm -rf "$work"' EXIT
export ZARN_VANTO_STANDALONE=1 ZARN_VANTO_DIR="$work/data" OPENCODE_DB="$work/opencode.db"
unset ZARN_VANTO_DEBUG
messages=${MESSAGES:-200000}

# 400 sessions of 500 messages in 20 projects: a typed prompt, then assistant
# messages alternating a write and an edit (each with some text) with replies
# of text and reasoning only; every tenth session a sub-agent's.
sqlite3 "$work/opencode.db" < "$here/../tests/fixtures/agents/opencode/v2/schema.sql"
sqlite3 "$work/opencode.db" <<SQL
PRAGMA journal_mode=WAL;
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $messages / 500 - 1)
INSERT INTO session_v2 (id, project_id, parent_id, slug, directory, title, version, time_created, time_updated)
SELECT 'ses_' || i, 'p' || (i % 20), CASE WHEN i % 10 = 9 THEN 'ses_' || (i - 1) END, 's' || i,
       '/home/dev/src/project-' || (i % 20), 'Session ' || i, '2.2.5', 1797400000000, 1797400000000
FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < $messages - 1)
INSERT INTO session_message (id, session_id, type, seq, time_created, time_updated, data)
SELECT 'msg_' || i, 'ses_' || (i / 500), CASE WHEN i % 500 = 0 THEN 'user' ELSE 'assistant' END, i % 500,
       1797400000000 + i * 100, 1797400000000 + i * 100 + 50,
       CASE
         WHEN i % 500 = 0 THEN '{"time":{"created":' || (1797400000000 + i * 100) || '},"text":"Please change file ' || i || ' and explain why it matters.","files":[]}'
         WHEN i % 2 = 1 THEN '{"time":{"created":' || (1797400000000 + i * 100) || ',"completed":' || (1797400000000 + i * 100 + 50) || '},"agent":"build","model":{"id":"claude-fake","providerID":"fake"},"content":[{"type":"text","text":"I will update the file now."},{"type":"tool","id":"toolu_' || i || '","name":"' || CASE WHEN i % 4 = 1 THEN 'write' ELSE 'edit' END || '","executed":false,"state":{"status":"completed","input":{"path":"/home/dev/src/project-' || ((i / 500) % 20) || '/src/file' || (i % 97) || '.py","oldString":"a","newString":"b"},"content":[{"type":"text","text":"Edited file (1 replacement)"}],"metadata":{"truncated":false}},"time":{"created":' || (1797400000000 + i * 100 + 10) || ',"completed":' || (1797400000000 + i * 100 + 40) || '}}],"finish":"tool-calls","cost":0,"tokens":{"input":120,"output":30,"reasoning":0,"cache":{"read":0,"write":0}}}'
         ELSE '{"time":{"created":' || (1797400000000 + i * 100) || ',"completed":' || (1797400000000 + i * 100 + 50) || '},"agent":"build","model":{"id":"claude-fake","providerID":"fake"},"content":[{"type":"reasoning","text":"Thinking about the change."},{"type":"text","text":"The change keeps the behaviour and makes the code shorter."}],"finish":"stop","cost":0,"tokens":{"input":120,"output":30,"reasoning":0,"cache":{"read":0,"write":0}}}'
       END
FROM n;
COMMIT;
SQL
echo "database: $(du -sm "$work/opencode.db" | cut -f1) MB, $(sqlite3 "$work/opencode.db" 'SELECT count(*) FROM session_message') messages"
cat "$work/opencode.db" > /dev/null  # both sides read from the page cache

cat > "$work/fresh.sh" <<SH
#!/bin/sh
rm -rf "$work/data"
SH
chmod +x "$work/fresh.sh"

same_rows="sqlite3 $work/opencode.db \"SELECT m.id, m.session_id, m.time_created, m.type, s.directory, s.parent_id, m.data FROM session_message m JOIN session_v2 s ON s.id = m.session_id WHERE m.type IN ('user','assistant') AND m.time_created > 0\""
echo "-- backfill against sqlite3 selecting the same rows"
for r in 1 2 3; do
  hyperfine --style none --warmup 1 --runs "${RUNS:-5}" --output null \
    --export-json "$work/backfill-$r.json" \
    --prepare "$work/fresh.sh" -n "vanto-cli sync-opencode (backfill)" "$cli sync-opencode" \
    -n "sqlite3 (same rows)" "$same_rows"
done
BENCH_NAME="sync-opencode backfill, OpenCode 2" "$here/lib/median_ratio.sh" "sqlite3 (same rows)" 2 "$work"/backfill-*.json
"$cli" sync-opencode -v

echo "-- nothing new against sqlite3 reading one row"
for r in 1 2 3 4 5; do
  hyperfine -N --style none --warmup 3 --runs "${RUNS:-30}" --output null \
    --export-json "$work/incremental-$r.json" \
    -n "vanto-cli sync-opencode (nothing new)" "$cli sync-opencode" \
    -n "sqlite3 (one row)" "sqlite3 $work/opencode.db 'SELECT id FROM session_message LIMIT 1'"
done
BENCH_NAME="sync-opencode with nothing new" "$here/lib/median_ratio.sh" "sqlite3 (one row)" 1.5 "$work"/incremental-*.json
