#!/usr/bin/env bash
# Runs every benchmark: Google Benchmark binaries (build/bin/bench_*) and the
# hyperfine scripts beside this file (bench/*.sh other than this one). Each
# prints its figures side by side with its baseline, measured in the same run,
# and adds them to one table printed at the end and kept as build/bench.json.
set -uo pipefail
build="$(cd "${1:-build}" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
export BENCH_RECORDS="$build/bench.records.jsonl"
: > "$BENCH_RECORDS"
shopt -s nullglob

# A part that fails still has a line in the table, saying so.
failed() { "$here/lib/record.sh" "$1" - "" "-" "-" "failed with status $2; see its output above"; }

for b in "$build"/bin/bench_*; do
  name="$(basename "$b")"
  # Needs a hook set up around it: run by cli_hook.sh.
  [ "$name" = bench_cli_hook ] && continue
  echo "== $name"
  "$b" --benchmark_out="$build/$name.json" --benchmark_out_format=json || failed "$name" "$?"
  [ -f "$build/$name.json" ] && "$here/lib/gbench_records.sh" "$name" "$build/$name.json"
done
for s in "$here"/*.sh; do
  [ "$(basename "$s")" = run.sh ] && continue
  name="$(basename "$s")"
  echo "== $name"
  "$s" "$build" || failed "$name" "$?"
done

echo
echo "== all figures (also in $build/bench.json)"
"$here/lib/table.sh" "$BENCH_RECORDS" "$build/bench.json"
