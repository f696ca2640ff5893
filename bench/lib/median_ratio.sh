#!/usr/bin/env bash
# Prints each command's median from a hyperfine JSON export and its ratio to
# the median of the command named as baseline.
#   median_ratio.sh RESULTS.json BASELINE-COMMAND GOAL
set -euo pipefail
jq -r --arg base "$2" --arg goal "$3" '
  (.results[] | select(.command == $base) | .median) as $b
  | .results[]
  | select(.command != $base)
  | "  \(.command | .[0:60]): median \(.median * 1000 | . * 100 | round / 100) ms, "
    + "\(.median / $b | . * 100 | round / 100)x the baseline (\($base | .[0:40]): "
    + "\($b * 1000 | . * 100 | round / 100) ms; goal at most \($goal)x)"' "$1"
