#!/usr/bin/env bash
# Builds the fuzz targets with clang (once per build tree) and runs one of
# them, or each in turn for "all", for a bounded time over its seed corpus.
#   run.sh SOURCE_DIR FUZZ_BUILD_DIR TARGET|all [SECONDS]
# SECONDS defaults to $VANTO_FUZZ_SECONDS, else 60; with VANTO_FUZZ_RUNS=N a
# target also stops after N executions, whichever comes first. libFuzzer's limit
# for one input is wall time, 10 s unless $VANTO_FUZZ_TIMEOUT says otherwise: a
# long run beside other work may need more. Seeds are checked in under
# fuzz/seeds/TARGET (some also come from the test fixtures); new inputs found
# go to FUZZ_BUILD_DIR/corpus/TARGET; a crash leaves its input there too and
# fails.
set -euo pipefail
src="$(cd "$1" && pwd)" target="$3" seconds="${4:-${VANTO_FUZZ_SECONDS:-60}}"
mkdir -p "$2"
build="$(cd "$2" && pwd)"
here="$src/fuzz"

if [ "$target" = all ]; then
  status=0
  while read -r t; do "$0" "$src" "$build" "$t" "$seconds" || status=1; done < "$here/targets"
  exit "$status"
fi

# Several tests may start together: one builds, the others wait for it.
(
  flock 9
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$here" -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  fi
  cmake --build "$build" --target "fuzz_$target" -j2 >/dev/null
) 9>"$build/.lock"

corpus="$build/corpus/$target"
seeds="$build/seeds/$target"
mkdir -p "$corpus" "$seeds"
[ -d "$here/seeds/$target" ] && cp "$here/seeds/$target"/* "$seeds/"
fixtures="$src/tests/fixtures/agents"
case "$target" in
  claude_line)
    split -l 1 -a 4 "$fixtures/claude-projects/-home-dev-src-demo-proj/af64cef7-948b-4ca8-b417-2a44f363a11b.jsonl" "$seeds/line-" ;;
  hook_input) cp "$fixtures"/claude-hooks/*.json "$seeds/" ;;
  settings_editor) cp "$fixtures/claude-hooks/settings.json.as-used" "$seeds/" ;;
esac
cd "$build"
status=0
runs=()
[ -n "${VANTO_FUZZ_RUNS:-}" ] && runs=(-runs="$VANTO_FUZZ_RUNS")
"$build/fuzz_$target" -max_total_time="$seconds" "${runs[@]}" -max_len=65536 -timeout="${VANTO_FUZZ_TIMEOUT:-10}" -rss_limit_mb=2048 \
  -print_final_stats=1 "$corpus" "$seeds" > "$build/$target.log" 2>&1 || status=$?
grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::new_units_added|==[0-9]+==ERROR|SUMMARY|artifact_prefix|Test unit written)" "$build/$target.log" || true
echo "fuzz_$target: ran at most ${seconds}s, exit $status, corpus $(ls "$corpus" | wc -l) inputs"
exit "$status"
