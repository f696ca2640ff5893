#!/usr/bin/env bash
# Backfill of Claude Code transcripts, measured side by side in one run:
#   - `vanto-cli sync-claude` over a generated corpus of at least 500 MB (large
#     tool results, prompts, edits, sidechains, sub-agent transcripts, lines of
#     8 and 16 MiB and one of 20 MiB) against `wc -l` over the same files
#     (goal: at most 3x);
#   - events written per second, on a corpus made of small edit and prompt
#     lines so that writing dominates (500 events per transaction; goal: at
#     least 100,000 per second);
#   - peak resident memory of both runs (goal: below 64 MB).
# The corpora are generated into a temporary folder and removed afterwards.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
cli="$build/bin/vanto-cli"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ZARN_VANTO_STANDALONE=1 ZARN_VANTO_DIR="$work/data"
unset ZARN_VANTO_DEBUG CLAUDE_CONFIG_DIR

python3 "$here/gen_claude_corpus.py" "$work/big/.claude/projects" "${CORPUS_MB:-520}" --giant
find "$work/big/.claude/projects" -name '*.jsonl' > "$work/files.txt"
echo "corpus: $(du -sm "$work/big" | cut -f1) MB in $(wc -l < "$work/files.txt") transcripts"
cat $(cat "$work/files.txt") > /dev/null  # both sides read from the page cache

cat > "$work/fresh.sh" <<SH
#!/bin/sh
rm -rf "$work/data"
SH
chmod +x "$work/fresh.sh"

echo "-- backfill against wc -l over the same files"
# Five rounds of both commands back to back; see lib/median_ratio.sh.
wc="wc -l $(tr '\n' ' ' < "$work/files.txt")"
for r in 1 2 3 4 5; do
  HOME="$work/big" hyperfine -N --style none --warmup 1 --runs "${RUNS:-10}" \
    --export-json "$work/backfill-$r.json" \
    --prepare "$work/fresh.sh" -n "vanto-cli sync-claude (backfill)" "$cli sync-claude" \
    -n "wc -l (same files)" "$wc"
done
BENCH_NAME="backfill of 500 MB of transcripts" "$here/lib/median_ratio.sh" "wc -l (same files)" 3 "$work"/backfill-*.json

# Peak resident memory of one backfill (the kernel's high-water mark).
peak() {  # $1: the figure's name in the table; the rest: the command
  local name="$1"
  shift
  python3 - "$work/peak.txt" "$@" <<'PY'
import resource, subprocess, sys
r = subprocess.run(sys.argv[2:], stderr=subprocess.PIPE, text=True)
print(r.stderr.strip())
mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
print("  peak resident memory: %.1f MB (goal below 64 MB)" % mb)
open(sys.argv[1], "w").write("%.1f" % mb)
PY
  "$here/lib/record.sh" "$name" "$(cat "$work/peak.txt")" MB "<= 64" "-"
}
"$work/fresh.sh"
HOME="$work/big" peak "backfill peak memory, 500 MB corpus" "$cli" sync-claude -v

echo "-- events written per second"
# Sessions of 1000 events (two 500-event transactions each), a busy morning of
# one agent session each, in four git repositories; every fifth session is
# started from the home folder, so its prompts have no project of their own
# and take the one of their nearest edit.
python3 - "$work/events" "${EVENTS:-100000}" <<'PY'
import json, os, sys, time
home, n = sys.argv[1], int(sys.argv[2])
per_session = 1000
for p in range(4):
    os.makedirs(os.path.join(home, "src", "p%d" % p, ".git"), exist_ok=True)
    with open(os.path.join(home, "src", "p%d" % p, ".git", "HEAD"), "w") as f:
        f.write("ref: refs/heads/main\n")
for s in range(0, n, per_session):
    k = s // per_session % 5
    repo = os.path.join(home, "src", "p%d" % (k % 4))
    cwd = home if k == 4 else repo
    d = os.path.join(home, ".claude", "projects", cwd.replace("/", "-"))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "s%06d.jsonl" % s), "w") as f:
        for i in range(s, min(n, s + per_session)):
            t = 1.8e9 + i
            stamp = time.strftime("%Y-%m-%dT%H:%M:%S", time.gmtime(t)) + ".%03dZ" % (i % 1000)
            o = {"type": "user", "timestamp": stamp, "cwd": cwd, "sessionId": "s%06d" % s, "gitBranch": "main"}
            if i % 10 == 0:
                o["message"] = {"role": "user", "content": "prompt %d" % i}
            else:
                o["toolUseResult"] = {"type": "update", "filePath": "%s/src/f%d.py" % (repo, i % 400)}
                o["message"] = {"role": "user", "content": [{"type": "tool_result", "content": "ok"}]}
            f.write(json.dumps(o, separators=(",", ":")) + "\n")
PY
# Five fresh runs; the median counts (the machine is shared).
for run in 1 2 3 4 5; do
  "$work/fresh.sh"
  start=$(date +%s.%N)
  HOME="$work/events" "$cli" sync-claude -v 2> "$work/events.txt"
  end=$(date +%s.%N)
  echo "$start $end" >> "$work/event-runs.txt"
done
cat "$work/events.txt"
python3 - "$work/event-runs.txt" "$work/events.txt" "$work/rate.txt" <<'PY'
import re, statistics, sys
found = int(re.search(r"(\d+) event\(s\) found", open(sys.argv[2]).read()).group(1))
secs = [float(b) - float(a) for a, b in (l.split() for l in open(sys.argv[1]))]
rates = sorted(found / s for s in secs)
print("  %d events, median %.2f s: %.0f events per second (runs %s; goal at least 100,000)"
      % (found, statistics.median(secs), statistics.median(rates), ", ".join("%.0f" % r for r in rates)))
open(sys.argv[3], "w").write("%.0f %d %.2f\n" % (statistics.median(rates), found, statistics.median(secs)))
PY
read -r rate found secs < "$work/rate.txt"
"$here/lib/record.sh" "events written per second" "$rate" "events/s" ">= 100000" \
  "$found events in $secs s (500-event transactions)"
"$work/fresh.sh"
HOME="$work/events" peak "peak memory, 100,000 events" "$cli" sync-claude -v
