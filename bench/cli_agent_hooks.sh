#!/usr/bin/env bash
# A rate-limited hook run of `vanto-cli sync-codex --hook`, `sync-gemini
# --hook`, `sync-qwen --hook` and `sync-copilot --hook` against /bin/true
# (goal: at most 1.5x each). Copilot's hook records its payload itself: its
# rate-limited run is a file already recorded in the minute. These agents wait for
# every hook, so this is what each of their events costs. The app is
# "running" (a process holds daemon.lock); the session's rate file says it
# was read a moment ago.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
work="$(mktemp -d)"
holder=""
cleanup() {
  [ -n "$holder" ] && kill "$holder" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home" ZARN_VANTO_DIR="$work/data" VANTO_CLI="$build/bin/vanto-cli"
unset ZARN_VANTO_STANDALONE ZARN_VANTO_DEBUG CODEX_HOME GEMINI_CLI_HOME COPILOT_HOME
mkdir -p "$ZARN_VANTO_DIR/state"
flock --no-fork --exclusive "$ZARN_VANTO_DIR/daemon.lock" sleep 3600 &
holder=$!
until ! flock --nonblock "$ZARN_VANTO_DIR/daemon.lock" true 2>/dev/null; do sleep 0.05; done

fixtures="$here/../tests/fixtures/agents"
mkdir -p "$HOME/.codex" "$HOME/.gemini" "$HOME/.qwen"
cp -r "$fixtures/codex/sessions" "$HOME/.codex/"
cp -r "$fixtures/gemini/tmp" "$HOME/.gemini/"
cp -r "$fixtures/qwen/projects" "$HOME/.qwen/"
qwenchat=$(find "$HOME/.qwen/projects" -path '*/chats/*.jsonl')
rollout=$(find "$HOME/.codex/sessions" -name 'rollout-*352f*.jsonl')
chat=$(find "$HOME/.gemini/tmp" -name 'session-*.jsonl')

for agent in ${AGENTS:-codex gemini qwen copilot}; do
  case $agent in
    codex) session=01a2d8a2-352f-7a83-bb00-245e26f71e21 transcript=$rollout ;;
    gemini) session=014db0c1-6f24-4522-88fe-bb033e8d9df6 transcript=$chat ;;
    qwen) session=e00b5323-e9ac-4a45-bfc1-0173720603d3 transcript=$qwenchat ;;
  esac
  export HOOK_INPUT="$work/$agent.json" HOOK_COMMAND="sync-$agent"
  if [ $agent = copilot ]; then
    printf '{"sessionId":"s1","timestamp":%s000,"cwd":"/p","toolName":"edit","toolArgs":{"path":"/p/a.py"},"toolResult":{"resultType":"success"}}' \
      "$(date +%s)" > "$HOOK_INPUT"
  else
    printf '{"session_id":"%s","transcript_path":"%s","cwd":"/p","hook_event_name":"PostToolUse"}' \
      "$session" "$transcript" > "$HOOK_INPUT"
  fi
  # The first run reads the session (in the background) and marks it; every
  # later run within the minute is rate-limited.
  marked=$(find "$ZARN_VANTO_DIR/state" -name 'beat-*.json' | wc -l)
  "$VANTO_CLI" "sync-$agent" --hook < "$HOOK_INPUT"
  for _ in $(seq 1 200); do
    [ "$(find "$ZARN_VANTO_DIR/state" -name 'beat-*.json' | wc -l)" -gt "$marked" ] && break
    sleep 0.05
  done
  "$build/bin/bench_cli_hook" --benchmark_format=console 2>/dev/null | tee "$work/out.txt"
  read -r ratio t h < <(awk '/BM_TrueBaseline/ {t=$2} /BM_RateLimitedHook/ {h=$2}
    END {if (t > 0) printf "%.2f %s %s\n", h / t, t, h}' "$work/out.txt")
  echo "  rate-limited sync-$agent hook: ${ratio}x /bin/true (goal at most 1.5x)"
  "$here/lib/record.sh" "sync-$agent --hook, rate-limited" "$ratio" x "<= 1.5" \
    "/bin/true (${h} us vs ${t} us)"
done
