# bash completion for vanto-cli: its commands, each command's options and the
# hooks' subcommands.

_vanto_cli() {
  local cur prev
  cur=${COMP_WORDS[COMP_CWORD]}
  prev=${COMP_WORDS[COMP_CWORD-1]}

  if [ "$COMP_CWORD" -eq 1 ]; then
    COMPREPLY=($(compgen -W "today report hooks sync-claude sync-opencode sync-codex sync-gemini sync-copilot sync-qwen sync upload beat help --today --help --version" -- "$cur"))
    return
  fi

  local options=""
  case ${COMP_WORDS[1]} in
    hooks)
      [ "$COMP_CWORD" -eq 2 ] && COMPREPLY=($(compgen -W "install status uninstall" -- "$cur"))
      return
      ;;
    report)
      case $prev in
        --by)
          COMPREPLY=($(compgen -W "project branch app tool agent day" -- "$cur"))
          return
          ;;
        --format)
          COMPREPLY=($(compgen -W "table json csv" -- "$cur"))
          return
          ;;
        --from | --to)
          return
          ;;
      esac
      options="--today --week --from --to --by --format --help"
      ;;
    sync-claude) options="--hook --all -v --help" ;;
    sync-codex | sync-gemini | sync-copilot | sync-qwen) options="--hook --all -v --help" ;;
    sync-opencode) options="--all -v --hook --help" ;;
    sync) options="--hook --all -v --help" ;;
    upload) options="--loop -v --help" ;;
    beat)
      case $prev in
        --project-folder | --entity)
          compopt -o filenames 2>/dev/null
          COMPREPLY=($(compgen -f -- "$cur"))
          return
          ;;
        --tool)
          COMPREPLY=($(compgen -W "claude opencode aider codex gemini copilot qwen shell" -- "$cur"))
          return
          ;;
        --session | --source | --app | --time)
          return
          ;;
      esac
      options="--tool --project-folder --session --source --app --force --time --entity --help"
      ;;
  esac
  COMPREPLY=($(compgen -W "$options" -- "$cur"))
}

complete -F _vanto_cli vanto-cli
