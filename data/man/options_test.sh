#!/usr/bin/env bash
# A program's manual names every option its --help prints (the lines that
# open with an option, as "  -h, --help" or "  --port N"), each in bold.
# Usage: options_test.sh PROGRAM MANUAL.scd
set -euo pipefail
program=$1
manual=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home ZARN_VANTO_DIR=$home/data XDG_DATA_HOME=$home/share

help=$("$program" --help)
options=$(printf '%s\n' "$help" | grep -oE '^  (-[a-zA-Z], )?--?[a-z][a-z-]*' | tr ',' '\n' | tr -d ' ' | sort -u)
[ -n "$options" ] || { echo "no options found in the help of $program:"; echo "$help"; exit 1; }
missing=()
for option in $options; do
  grep -qF -- "*$option*" "$manual" || missing+=("$option")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "the manual $manual lacks: ${missing[*]}"
  exit 1
fi
echo "the manual names every option of $(basename "$program") --help"
