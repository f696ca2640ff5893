#!/usr/bin/env bash
# Runs a command with no network but loopback, beside the scripted model:
#   sandbox.sh SCRIPT.json COMMAND [ARGS...]
# The command finds the model at $ANTHROPIC_BASE_URL (also $MODEL_URL, for
# configuration files that read it from the environment). Needs root for a
# new network namespace, else an unprivileged user namespace.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${VANTO_SANDBOXED:-}" ]; then
  export VANTO_SANDBOXED=1
  if [ "$(id -u)" -eq 0 ]; then exec unshare -n "$0" "$@"; fi
  exec unshare -rn "$0" "$@"
fi
script=$1
shift
ip link set lo up
portfile=$(mktemp)
node "$here/model-server.mjs" "$script" >"$portfile" &
server=$!
trap 'kill $server 2>/dev/null; rm -f "$portfile"' EXIT
for _ in $(seq 1 500); do
  [ -s "$portfile" ] && break
  kill -0 $server 2>/dev/null || { echo "sandbox: the model server did not start" >&2; exit 1; }
  sleep 0.01
done
export MODEL_URL="http://127.0.0.1:$(head -1 "$portfile")"
export ANTHROPIC_BASE_URL=$MODEL_URL
"$@"
