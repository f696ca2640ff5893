#!/usr/bin/env bash
# A rate-limited `sync-claude --hook` run against /bin/true (goal: at most
# 1.5x). The app is "running" (a process holds daemon.lock); the session's
# rate file says it synced a moment ago.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
work="$(mktemp -d)"
holder=""
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" ZARN_VANTO_DIR="$work/data"
unset ZARN_VANTO_STANDALONE ZARN_VANTO_DEBUG
mkdir -p "$HOME/.claude/projects/-p" "$ZARN_VANTO_DIR/state"
flock --no-fork --exclusive "$ZARN_VANTO_DIR/daemon.lock" sleep 3600 &
holder=$!
until ! flock --nonblock "$ZARN_VANTO_DIR/daemon.lock" true 2>/dev/null; do sleep 0.05; done

transcript="$HOME/.claude/projects/-p/s1.jsonl"
printf '{"type":"user","timestamp":"2026-01-01T10:00:00Z","cwd":"/p","sessionId":"s1","message":{"role":"user","content":"go"}}\n' > "$transcript"
export HOOK_INPUT="$work/hook.json" VANTO_CLI="$build/bin/vanto-cli"
printf '{"session_id":"s1","transcript_path":"%s","cwd":"/p","hook_event_name":"PostToolUse"}' "$transcript" > "$HOOK_INPUT"
# The first run syncs and marks the session; every later run within the
# minute is rate-limited. A session of 60 s is longer than the benchmark.
"$VANTO_CLI" sync-claude --hook < "$HOOK_INPUT"
"$build/bin/bench_cli_hook" --benchmark_format=console 2>/dev/null | tee "$work/out.txt"
read -r ratio t h < <(awk '/BM_TrueBaseline/ {t=$2} /BM_RateLimitedHook/ {h=$2}
  END {if (t > 0) printf "%.2f %s %s\n", h / t, t, h}' "$work/out.txt")
echo "  rate-limited hook: ${ratio}x /bin/true (goal at most 1.5x)"
"$(dirname "$0")/lib/record.sh" "sync-claude --hook, rate-limited" "$ratio" x "<= 1.5" \
  "/bin/true (${h} us vs ${t} us)"
