#!/usr/bin/env bash
# Adds one figure to the run's table (the JSON lines file $BENCH_RECORDS; no
# file, no record, so a script run by hand only prints).
#   record.sh NAME VALUE UNIT GOAL BASELINE [NOTE]
# VALUE is a number, or "-" when it could not be measured (NOTE says why).
# GOAL is "<= N" or ">= N", in UNIT; BASELINE says what the value was measured
# against in the same run (a ratio for absolute figures).
set -euo pipefail
[ -n "${BENCH_RECORDS:-}" ] || exit 0
name="$1" value="$2" unit="$3" goal="$4" baseline="$5" note="${6:-}"
jq -nc --arg name "$name" --arg value "$value" --arg unit "$unit" --arg goal "$goal" \
  --arg baseline "$baseline" --arg note "$note" '
  ($value | if . == "-" then null else tonumber end) as $v
  | ($goal | split(" ")) as [$op, $limit]
  | {name: $name, value: $v, unit: $unit, goal: $goal, baseline: $baseline, note: $note,
     met: (if $v == null or $goal == "-" then null
           elif $op == "<=" then $v <= ($limit | tonumber)
           else $v >= ($limit | tonumber) end)}' >> "$BENCH_RECORDS"
