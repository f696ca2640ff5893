#!/usr/bin/env bash
# From launching vanto-server to its first answer, with this computer's
# account (its secret file made on a first start, read on the next) against
# the same server with --no-local-account, side by side with hyperfine.
# Goal: the local account adds at most a quarter to either start.
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
here="$(cd "$(dirname "$0")" && pwd)"
server="$build/bin/vanto-server"
ask="$here/lib/server_first_answer.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# A first start: every run on an empty data directory, made by --prepare.
for r in 1 2 3 4 5; do
  hyperfine -N --style none --warmup 2 --runs 20 --export-json "$work/first-$r.json" \
    --prepare "rm -rf $work/a $work/b" \
    "$ask $server $work/a" "$ask $server $work/b --no-local-account"
done
BENCH_NAME="server start to first answer, first start, local account on" \
  "$here/lib/median_ratio.sh" "$ask $server $work/b --no-local-account" 1.25 "$work"/first-*.json

# A later start: the database and the secret are there.
"$ask" "$server" "$work/c"
"$ask" "$server" "$work/d" --no-local-account
for r in 1 2 3 4 5; do
  hyperfine -N --style none --warmup 2 --runs 20 --export-json "$work/again-$r.json" \
    "$ask $server $work/c" "$ask $server $work/d --no-local-account"
done
BENCH_NAME="server start to first answer, later start, local account on" \
  "$here/lib/median_ratio.sh" "$ask $server $work/d --no-local-account" 1.25 "$work"/again-*.json
