#!/usr/bin/env bash
# The manual says what `vanto-cli --help` says: every command, every hooks
# subcommand and every option that the help and each command's --help print
# appears in bold in the manual's source.
# Usage: manual_test.sh VANTO_CLI MANUAL.scd
set -euo pipefail
cli=$1
manual=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home ZARN_VANTO_DIR=$home/data

missing=()
check() {
  grep -qF -- "*$1*" "$manual" || missing+=("$1 ($2)")
}

usage=$("$cli" --help)
commands=()
while read -r label _; do
  [ -n "$label" ] || continue
  commands+=("$label")
done < <(printf '%s\n' "$usage" | sed -n 's/^  \([^ ]*\).*/\1/p')
[ ${#commands[@]} -ge 5 ] || { echo "no commands found in the help:"; echo "$usage"; exit 1; }

for label in "${commands[@]}"; do
  case $label in
    hooks)
      # The subcommands as the help lists them: "hooks install|status|uninstall".
      subs=$(printf '%s\n' "$usage" | sed -n 's/^  hooks \([^ ]*\).*/\1/p')
      for sub in ${subs//|/ }; do check "$sub" "hooks subcommand"; done
      check hooks command
      ;;
    *) check "$label" command ;;
  esac
done

# Options named in the top-level help and in each command's own help.
for label in "${commands[@]}"; do
  name=${label#--}
  [ "$name" = hooks ] && continue
  help=$("$cli" "$name" --help 2>&1 || true)
  for flag in $(printf '%s\n%s\n' "$usage" "$help" | grep -oE '(^|[ [])--?[a-z][a-z-]*' | tr -d ' ['); do
    check "$flag" "option of $name"
  done
done

if [ ${#missing[@]} -gt 0 ]; then
  printf 'the manual %s lacks:\n' "$manual"
  printf '  %s\n' "${missing[@]}" | sort -u
  exit 1
fi
echo "manual names every command and option of the help"
