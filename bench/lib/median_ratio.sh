#!/usr/bin/env bash
# Ratio of a command's median time to its baseline's, from hyperfine JSON
# exports of several rounds. Each round ran both commands back to back, so a
# round's ratio compares like with like even when the machine's load drifts;
# the figure reported is the median of the rounds' ratios.
#   median_ratio.sh BASELINE-COMMAND GOAL ROUND.json...
set -euo pipefail
base="$1" goal="$2"
shift 2
jq -rs --arg base "$base" --arg goal "$goal" '
  def median: sort | if length % 2 == 1 then .[length / 2 | floor]
                     else (.[length / 2 - 1] + .[length / 2]) / 2 end;
  def ms: . * 1000 | . * 100 | round / 100;
  def r2: . * 100 | round / 100;
  [.[] | .results] as $rounds
  | ($rounds[0] | map(select(.command != $base) | .command))[] as $cmd
  | [$rounds[] | (map(select(.command == $cmd))[0].median)
               / (map(select(.command == $base))[0].median)] as $ratios
  | "  \($cmd | .[0:50]): \($ratios | median | r2)x \($base | .[0:30]) (goal at most \($goal)x);"
    + " rounds \($ratios | map(r2) | join(" ")); medians \([$rounds[] | map(select(.command == $cmd))[0].median] | median | ms) ms"
    + " vs \([$rounds[] | map(select(.command == $base))[0].median] | median | ms) ms"' "$@"
