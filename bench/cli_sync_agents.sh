#!/usr/bin/env bash
# Backfill of Codex CLI's rollouts, Gemini CLI's chats, GitHub Copilot CLI's
# and Qwen Code's sessions, each measured side by side in one run:
# `vanto-cli sync-codex` (sync-gemini, sync-copilot, sync-qwen) over a
# generated corpus of about 100 MB against `wc -l` over the same files (goal:
# at most 3x), and the peak resident memory of one backfill (goal: below
# 64 MB). The corpora are generated into a temporary folder and removed.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
cli="$build/bin/vanto-cli"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ZARN_VANTO_STANDALONE=1 ZARN_VANTO_DIR="$work/data"
unset ZARN_VANTO_DEBUG CODEX_HOME GEMINI_CLI_HOME COPILOT_HOME

cat > "$work/fresh.sh" <<SH
#!/bin/sh
rm -rf "$work/data"
SH
chmod +x "$work/fresh.sh"

for agent in ${AGENTS:-codex gemini copilot qwen}; do
  home="$work/$agent"
  python3 "$here/gen_agent_corpus.py" "$agent" "$home" "${CORPUS_MB:-100}"
  find "$home" -name '*.jsonl' > "$work/files.txt"
  echo "-- $agent: $(du -sm "$home" | cut -f1) MB in $(wc -l < "$work/files.txt") files"
  cat $(cat "$work/files.txt") > /dev/null  # both sides read from the page cache
  wc="wc -l $(tr '\n' ' ' < "$work/files.txt")"
  # Five rounds of both commands back to back; see lib/median_ratio.sh.
  for r in 1 2 3 4 5; do
    HOME="$home" hyperfine -N --style none --warmup 1 --runs "${RUNS:-5}" \
      --export-json "$work/$agent-$r.json" --prepare "$work/fresh.sh" \
      -n "vanto-cli sync-$agent (backfill)" "$cli sync-$agent" -n "wc -l (same files)" "$wc"
  done
  BENCH_NAME="sync-$agent backfill of 100 MB" "$here/lib/median_ratio.sh" "wc -l (same files)" 3 \
    "$work"/$agent-*.json
  "$work/fresh.sh"
  HOME="$home" python3 - "$work/peak.txt" "$cli" "sync-$agent" -v <<'PY'
import resource, subprocess, sys
r = subprocess.run(sys.argv[2:], stderr=subprocess.PIPE, text=True)
print(r.stderr.strip())
mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
print("  peak resident memory: %.1f MB (goal below 64 MB)" % mb)
open(sys.argv[1], "w").write("%.1f" % mb)
PY
  "$here/lib/record.sh" "sync-$agent backfill peak memory, 100 MB" "$(cat "$work/peak.txt")" MB \
    "<= 64" "-"
  rm -rf "$home"
done
