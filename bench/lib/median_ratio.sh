#!/usr/bin/env bash
# Ratio of a command's median time to its baseline's, from hyperfine JSON
# exports of several rounds. Each round ran both commands back to back, so a
# round's ratio compares like with like even when the machine's load drifts;
# the figure reported is the median of the rounds' ratios.
#   median_ratio.sh BASELINE-COMMAND GOAL ROUND.json...
# With BENCH_NAME set, the ratio also goes into the run's table (record.sh).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
base="$1" goal="$2"
shift 2
jq -rs --arg base "$base" '
  def median: sort | if length % 2 == 1 then .[length / 2 | floor]
                     else (.[length / 2 - 1] + .[length / 2]) / 2 end;
  def ms: . * 1000 | . * 100 | round / 100;
  def r2: . * 100 | round / 100;
  [.[] | .results] as $rounds
  | ($rounds[0] | map(select(.command != $base) | .command))[] as $cmd
  | [$rounds[] | (map(select(.command == $cmd))[0].median)
               / (map(select(.command == $base))[0].median)] as $ratios
  | [$cmd, ($ratios | median | r2), ($ratios | map(r2) | join(" ")),
     ([$rounds[] | map(select(.command == $cmd))[0].median] | median | ms),
     ([$rounds[] | map(select(.command == $base))[0].median] | median | ms)]
  | @tsv' "$@" |
  while IFS=$'\t' read -r cmd ratio rounds cmd_ms base_ms; do
    echo "  ${cmd:0:50}: ${ratio}x ${base:0:30} (goal at most ${goal}x); rounds ${rounds}; medians ${cmd_ms} ms vs ${base_ms} ms"
    if [ -n "${BENCH_NAME:-}" ]; then
      "$here/record.sh" "$BENCH_NAME" "$ratio" x "<= $goal" "${base:0:40} (${cmd_ms} ms vs ${base_ms} ms)"
    fi
  done
