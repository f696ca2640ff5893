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
now=$(date +%s)
"$here/lib/year_of_rows.sh" "$db" "$now"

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
