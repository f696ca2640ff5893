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
now=$(date +%s)
"$here/lib/year_of_rows.sh" "$db" "$now"

monday=$(date -d "$(date +%F) -$(( $(date +%u) - 1 )) days 00:00" +%s)
# The next Monday's midnight, as the zone counts it (a week may have 167 or 169 hours).
sunday_end=$(date -d "$(date -d "@$monday" +%F) +7 days 00:00" +%s)
select="SELECT count(*), sum(ts), sum(duration_ms), sum(counted), sum(length(project_name)), sum(length(site)), sum(length(tool)), sum(length(app)), sum(length(branch)), sum(agent_active) FROM (SELECT ts, duration_ms, counted, project_name, site, tool, app, branch, agent_active FROM heartbeat WHERE ts >= $(( monday - 900 )) AND ts < $sunday_end ORDER BY ts)"
echo "rows: $(sqlite3 "$db" 'SELECT count(*) FROM heartbeat'), this week's: $(sqlite3 "$db" "$select" | cut -d'|' -f1)"
"$cli" report --week

# Five rounds of both commands back to back; see lib/median_ratio.sh.
for r in 1 2 3 4 5; do
  hyperfine -N --style none --warmup 3 --runs 30 --export-json "$work/report-$r.json" \
    "$cli report --week" "sqlite3 $db \"$select\""
done
BENCH_NAME="report --week over a year of rows" "$here/lib/median_ratio.sh" "sqlite3 $db \"$select\"" 3 "$work"/report-*.json
