# vanto.zarn shell hook, installed by `vanto-cli hooks install`.
# On every prompt it sends a heartbeat with the shell's working directory; the
# CLI rate-limits that to one per minute per terminal. The call is backgrounded
# and silenced, so it can never slow or break the prompt.

__vanto_zarn_beat() {
  ( '__VANTO_ZARN__' beat --tool shell --app "${TERM_PROGRAM:-Terminal}" \
      --entity "$PWD" --project-folder "$PWD" --session "${TTY:-$$}" --source shell \
      </dev/null >/dev/null 2>&1 & ) >/dev/null 2>&1
}

if [ -n "${ZSH_VERSION:-}" ]; then
  autoload -Uz add-zsh-hook 2>/dev/null && add-zsh-hook precmd __vanto_zarn_beat
fi

if [ -n "${BASH_VERSION:-}" ]; then
  case "${PROMPT_COMMAND:-}" in
    *__vanto_zarn_beat*) ;;
    *) PROMPT_COMMAND="__vanto_zarn_beat${PROMPT_COMMAND:+;$PROMPT_COMMAND}" ;;
  esac
fi
