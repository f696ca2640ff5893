#!/usr/bin/env bash
# The run's figures as one table, and the same as JSON.
#   table.sh RECORDS.jsonl OUT.json
set -euo pipefail
jq -s '.' "$1" > "$2"
jq -r '
  def num: if . == null then "n/a" elif (. | floor) == . then tostring
           else (. * 100 | round / 100 | tostring) end;
  ["figure", "value", "goal", "met", "measured against (same run)"],
  (.[] | [.name, (if .value == null then "n/a" else "\(.value | num) \(.unit)" end),
          (if .goal == "-" then "-" else "\(.goal) \(.unit)" end),
          (if .met == null then (if .value == null then "n/a" else "-" end)
           elif .met then "yes" else "NO" end),
          (.baseline + (if .note != "" then " [" + .note + "]" else "" end))])
  | @tsv' "$2" | column -t -s $'\t'
