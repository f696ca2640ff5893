#!/usr/bin/env zsh
# Drives the zsh completion of vanto-cli as a person does on TAB: an
# interactive zsh on a pseudo-terminal, compinit with our folder first in
# fpath, the line typed and completion run by the editor. What completion
# would offer is caught where it is added (compadd) and held to the help:
# every command of `vanto-cli --help` and every option a command's own
# --help prints is offered.
# Usage: zsh_completion_test.zsh VANTO_CLI COMPLETIONS_DIR
emulate -L zsh
setopt pipe_fail no_unset
zmodload zsh/zpty

cli=$1
dir=${2:A}
tmp=$(mktemp -d)
trap 'zpty -d z 2>/dev/null; rm -rf $tmp' EXIT
export HOME=$tmp ZARN_VANTO_DIR=$tmp/data
out=$tmp/offered

zpty z zsh -f -i
zpty -w z "bindkey -e; PS1=''; PS2=''; fpath=(${(q)dir} \$fpath)"
zpty -w z "autoload -U compinit; compinit -u -d ${(q)tmp}/zcompdump"
# compadd with -O, -A or -D only asks which words match: those calls are the
# completion system's own bookkeeping, not what it offers.
zpty -w z "compadd() { if [[ \${@[1,(i)(-|--)]} == *-(O|A|D)\\ * ]]; then builtin compadd \"\$@\"; return; fi; local -a offered; builtin compadd -O offered \"\$@\"; print -rl -- \$offered >>${(q)out}; builtin compadd \"\$@\"; }"
# Ctrl-T completes the line and then prints a mark this script waits for
# (written in two pieces, so that the echo of this very line is no mark).
zpty -w z "offer() { : >|${(q)out}; zle complete-word; print -n -- '<<off''ered>>'; }; zle -N offer; bindkey '^T' offer"

# offered LINE: what completing the end of LINE offers, one word a line.
offered() {
  local screen
  zpty -w -n z "$1"$'\x14'
  zpty -r z screen '*<<offered>>*'
  sort -u $out
  zpty -w -n z $'\x15' # the line is emptied for the next one
}

failures=0
expect() { # WANT LINE
  local got=${(j: :)${(f)"$(offered $2)"}}
  if [[ $got != $1 ]]; then
    print -r -- "completing '$2': got '$got', want '$1'"
    ((failures++))
  fi
}
offers() { # WORD LINE
  if ! offered $2 | grep -qxF -- $1; then
    print -r -- "completing '$2' does not offer $1"
    ((failures++))
  fi
}

expect "hooks" "vanto-cli hoo"
expect "install status uninstall" "vanto-cli hooks "
expect "uninstall" "vanto-cli hooks un"
expect "" "vanto-cli hooks install "
expect "claude" "vanto-cli beat --tool cl"
expect "--project-folder" "vanto-cli beat --pro"
expect "branch" "vanto-cli report --by br"
expect "csv json table" "vanto-cli report --format "

usage=$($cli --help)
for label in ${(f)"$(print -r -- $usage | sed -n 's/^  \([^ ]*\).*/\1/p')"}; do
  offers $label "vanto-cli "
  name=${label#--}
  [[ $name == hooks ]] && continue
  help=$($cli $name --help 2>&1 || true)
  for flag in ${(f)"$(print -r -- $help | sed -n 's/^  \(--*[a-z][a-z-]*\).*/\1/p')"}; do
    [[ $flag == --v ]] && flag=-v
    offers $flag "vanto-cli $name -"
  done
done

((failures == 0)) || exit 1
print "zsh completion offers every command, hooks subcommand and option of the help"
