#!/usr/bin/env bash
# Runs every benchmark: Google Benchmark binaries (build/bin/bench_*) and the
# hyperfine scripts beside this file (bench/*.sh other than this one). Each
# prints its figures side by side with its baseline, measured in the same run.
set -euo pipefail
build="${1:-build}"
here="$(cd "$(dirname "$0")" && pwd)"
shopt -s nullglob
for b in "$build"/bin/bench_*; do
  echo "== $(basename "$b")"
  "$b"
done
for s in "$here"/*.sh; do
  [ "$(basename "$s")" = run.sh ] && continue
  echo "== $(basename "$s")"
  "$s" "$build"
done
