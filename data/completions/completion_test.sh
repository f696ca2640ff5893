#!/usr/bin/env bash
# Drives the bash completion of vanto-cli as bash does on TAB (COMP_WORDS,
# COMP_CWORD, then the function `complete` names), and holds it to the help:
# every command of `vanto-cli --help` completes, and so does every option
# that a command's own --help prints.
# Usage: completion_test.sh VANTO_CLI COMPLETION
set -euo pipefail
cli=$1
completion=$2
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME=$home ZARN_VANTO_DIR=$home/data

# shellcheck source=/dev/null
source "$completion"
fn=$(complete -p vanto-cli | sed -n 's/.*-F \([^ ]*\) .*/\1/p')
[ -n "$fn" ] || { echo "no completion function registered for vanto-cli"; exit 1; }

failures=0
# complete WORD... : the candidates for the last word, one line each.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  COMP_LINE="$*"
  COMP_POINT=${#COMP_LINE}
  COMPREPLY=()
  "$fn" "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
  printf '%s\n' "${COMPREPLY[@]}"
}
expect() {
  local want=$1
  shift
  local got
  got=$(complete_words "$@" | sort | tr '\n' ' ')
  if [ "$got" != "$want " ]; then
    echo "completing '$*': got '$got', want '$want'"
    failures=$((failures + 1))
  fi
}
offers() {
  local want=$1
  shift
  if ! complete_words "$@" | grep -qxF -- "$want"; then
    echo "completing '$*' does not offer $want"
    failures=$((failures + 1))
  fi
}

expect "hooks" vanto-cli hoo
expect "install status uninstall" vanto-cli hooks ""
expect "uninstall" vanto-cli hooks un
expect "" vanto-cli hooks install ""
expect "claude" vanto-cli beat --tool cl
expect "branch" vanto-cli report --by br
expect "csv json table" vanto-cli report --format ""

usage=$("$cli" --help)
for label in $(printf '%s\n' "$usage" | sed -n 's/^  \([^ ]*\).*/\1/p'); do
  offers "$label" vanto-cli ""
  name=${label#--}
  [ "$name" = hooks ] && continue
  help=$("$cli" "$name" --help 2>&1 || true)
  # An option is offered in the form the help prints it; a help that still
  # shows "--v" beside the "-v" of its usage line gets "-v".
  for flag in $(printf '%s\n' "$help" | sed -n 's/^  \(--*[a-z][a-z-]*\).*/\1/p'); do
    [ "$flag" = --v ] && flag=-v
    offers "$flag" vanto-cli "$name" -
  done
done

[ "$failures" -eq 0 ] || exit 1
echo "bash completion offers every command, hooks subcommand and option of the help"
