#!/usr/bin/env bash
# Fetches the real agents the end-to-end tests drive: pinned platform packages
# from the npm registry (npm pack), each checked against the integrity the
# registry recorded for it (pinned here), unpacked to its one binary (or, for
# an agent that is a JavaScript bundle, the bundle's folder) and kept in a
# cache outside the build directory, so that a second run downloads nothing.
# Prints NAME=PATH for each agent.
#   fetch-agents.sh [--offline]   --offline: fail rather than download
set -euo pipefail

cache=${VANTO_AGENTS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/vanto-agents}
offline=0
[ "${1:-}" = "--offline" ] && offline=1

# name | package | version | what to take from the package | dist.integrity on the registry
# What to take is the binary, or FOLDER:PROGRAM for a folder of which PROGRAM is run
# ("." for the whole package, when its files lie at its top).
agents=(
  "claude|@anthropic-ai/claude-code-linux-x64|2.1.348|claude|sha512-Iv4CYqkqq2qW5HaucNXZxc+iww//KiZqpgjoKRm/uT4NcXxSGJAdCUE5t2MCar7K9L5N+UuRb3G+L3Awvea9qQ=="
  "opencode1|opencode-linux-x64|1.19.5|bin/opencode|sha512-i1qh7VooLGML9xX6ud93y0JA8j/1aPeDYRKjsmYXrJX1TjIWHgBBMkEbEJPZthpWbsJg//XfBgR6Kb7+NPaJiQ=="
  "opencode2|@opencode/cli-linux-x64|2.2.5|bin/opencode|sha512-BkHAfTqNsg/qphyHNrnH+DGkOxZsGjamNpM5DvwoEvz7ZAPNw8mEbMXGTCDOAH+/+40Eqeie6KNZBZZQwPCjaA=="
  "codex|@openai/codex|0.177.4-linux-x64|vendor/x86_64-unknown-linux-musl/bin/codex|sha512-DRvCCqRt4krDATyxcEYVHHniCshGkSlDOAyZXp0APe1y9F3ZFlDnNKZSnGVtQVUPhjR/h5t4GeT8jCp/kUnfFw=="
  "gemini|@google/gemini-cli|0.72.0|bundle:gemini.js|sha512-xPmxRGr5Aur4/Kru8qdLNYxpXgc68UcHeQiu4Kt96HqH+5SMU32ND66tZCtgTkYeCC2uKrGP6MzIepOk/yl5ww=="
  "copilot|@github/copilot-linux-x64|1.0.102|copilot|sha512-eGHPbsP0p2QgfVZCjtbGBFZPBOJQ0DN7xIbBRAo7oG8b1zfLirQIdfI4h8Iy68Dv2cKJGJZg2/EO7W7KpIMJOw=="
  "qwen|@qwen-code/qwen-code|0.24.4|.:cli-entry.js|sha512-pmexy/Nj+BKd3Un1ogqGQE8V4GJn5B6N9PQOrU1GH+lMR29kn6Bgf6YdbZa8hNIoTmAKT1LTPK+P8TibZRPPVg=="
)

mkdir -p "$cache"
# Test runs started together fetch once.
exec 9>"$cache/.lock"
flock 9

for entry in "${agents[@]}"; do
  IFS='|' read -r name package version inner integrity <<<"$entry"
  dir="$cache/$name-$version"
  program=""
  if [[ "$inner" == *:* ]]; then
    program="${inner#*:}"
    inner="${inner%%:*}"
  fi
  member="package/$inner"
  folder=$(basename "$inner")
  if [ "$inner" = "." ]; then
    member="package"
    folder="package"
  fi
  bin="$dir/$folder"
  [ -n "$program" ] && bin="$dir/$folder/$program"
  if [ ! -x "$bin" ] || [ "$(cat "$dir/integrity" 2>/dev/null)" != "$integrity" ]; then
    if [ $offline -eq 1 ]; then
      echo "fetch-agents: $package@$version is not in $cache (run scripts/fetch-agents.sh)" >&2
      exit 1
    fi
    work=$(mktemp -d "$cache/.fetch-XXXXXX")
    trap 'rm -rf "$work"' EXIT
    echo "fetch-agents: fetching $package@$version" >&2
    tarball=$(cd "$work" && npm pack --silent "$package@$version" | tail -n 1)
    actual="sha512-$(openssl dgst -sha512 -binary "$work/$tarball" | base64 -w0)"
    if [ "$actual" != "$integrity" ]; then
      echo "fetch-agents: $package@$version: integrity $actual, expected $integrity" >&2
      exit 1
    fi
    tar -xzf "$work/$tarball" -C "$work" "$member"
    mkdir -p "$dir"
    if [ -n "$program" ]; then
      chmod 755 "$work/$member/$program"
      rm -rf "${dir:?}/$folder"
      mv -f "$work/$member" "$dir/$folder"
    else
      chmod 755 "$work/$member"
      mv -f "$work/$member" "$bin"
    fi
    printf '%s' "$integrity" >"$dir/integrity"
    rm -rf "$work"
    trap - EXIT
  fi
  echo "$name=$bin"
done
