# Halvane shell integration for bash.
#
# The engine starts bash in POSIX mode with ENV naming this file, so an
# interactive bash reads it before anything else. It first gives bash back
# its normal start-up (the files bash would have read without --posix, as
# HALVANE_BASH_INJECT says), then marks prompts, commands and their ends
# (OSC 133), reports the working directory (OSC 7) and, per
# HALVANE_SHELL_FEATURES, sets the cursor, the title and the PATH and wraps
# sudo and ssh.

if [[ -n "${HALVANE_BASH_INJECT-}" ]]; then
  builtin declare __halvane_inject="$HALVANE_BASH_INJECT"
  builtin unset ENV HALVANE_BASH_INJECT
  if [[ -n "${HALVANE_BASH_ENV-}" ]]; then
    builtin export ENV="$HALVANE_BASH_ENV"
  fi
  builtin unset HALVANE_BASH_ENV
  builtin set +o posix
  if [[ -n "${HALVANE_BASH_UNEXPORT_HISTFILE-}" ]]; then
    builtin export -n HISTFILE
    builtin unset HALVANE_BASH_UNEXPORT_HISTFILE
  fi
  if builtin shopt -q login_shell; then
    if [[ $__halvane_inject != *"--noprofile"* ]]; then
      [[ -r /etc/profile ]] && builtin source /etc/profile
      for __halvane_rc in "$HOME/.bash_profile" "$HOME/.bash_login" "$HOME/.profile"; do
        if [[ -r "$__halvane_rc" ]]; then
          builtin source "$__halvane_rc"
          break
        fi
      done
    fi
  elif [[ $__halvane_inject != *"--norc"* ]]; then
    if [[ -n "${HALVANE_BASH_RCFILE-}" ]]; then
      [[ -r "$HALVANE_BASH_RCFILE" ]] && builtin source "$HALVANE_BASH_RCFILE"
    else
      [[ -r /etc/bash.bashrc ]] && builtin source /etc/bash.bashrc
      [[ -r "$HOME/.bashrc" ]] && builtin source "$HOME/.bashrc"
    fi
  fi
  builtin unset __halvane_rc __halvane_inject HALVANE_BASH_RCFILE
fi

# Once per shell, and only where a person types.
[[ "$-" == *i* ]] || builtin return 0
[[ -z "${__halvane_loaded-}" ]] || builtin return 0
__halvane_loaded=1

__halvane_feature() { [[ ",${HALVANE_SHELL_FEATURES-}," == *",$1"[,:]* ]]; }

if __halvane_feature path && [[ -n "${HALVANE_BIN_DIR-}" && ":$PATH:" != *":$HALVANE_BIN_DIR:"* ]]; then
  PATH="$PATH:$HALVANE_BIN_DIR"
fi

__halvane_cursor_prompt=""
__halvane_cursor_command=""
if __halvane_feature cursor; then
  # A bar while the prompt waits for input, the user's cursor while a
  # command runs.
  if [[ ",${HALVANE_SHELL_FEATURES-}," == *",cursor:steady,"* ]]; then
    __halvane_cursor_prompt=$'\e[6 q'
  else
    __halvane_cursor_prompt=$'\e[5 q'
  fi
  __halvane_cursor_command=$'\e[0 q'
fi

if __halvane_feature sudo && [[ -n "${TERMINFO-}" ]]; then
  # sudo clears TERMINFO; without it the entry for TERM is not found.
  sudo() {
    builtin local arg
    for arg in "$@"; do
      case "$arg" in
        -e|--edit) builtin command sudo "$@"; builtin return;;
        -*) ;;
        *=*) ;;
        *) break;;
      esac
    done
    builtin command sudo TERMINFO="$TERMINFO" "$@"
  }
fi

if __halvane_feature ssh-env || __halvane_feature ssh-terminfo; then
  ssh() {
    builtin local term="xterm-256color"
    if __halvane_feature ssh-terminfo && builtin command -v infocmp >/dev/null 2>&1; then
      # Install the entry on the host once; keep the engine's TERM when it worked.
      if infocmp -x xterm-halvane 2>/dev/null |
          builtin command ssh -o ControlMaster=no "$@" 'tic -x - >/dev/null 2>&1' 2>/dev/null; then
        term="xterm-halvane"
      fi
    fi
    if __halvane_feature ssh-env; then
      TERM="$term" builtin command ssh -o SetEnv=COLORTERM=truecolor "$@"
    else
      TERM="$term" builtin command ssh "$@"
    fi
  }
fi

__halvane_prompted=""
__halvane_precmd() {
  builtin local status=$?
  if [[ -n "$__halvane_prompted" ]]; then
    builtin printf '\e]133;D;%s\a' "$status"
  fi
  __halvane_prompted=1
  builtin printf '\e]7;file://%s%s\a' "${HOSTNAME-}" "$PWD"
  if __halvane_feature title; then
    builtin printf '\e]2;%s\a' "${PWD/#$HOME/\~}"
  fi
  # Programs and frameworks rewrite PS1; mark whatever it is now. Readline
  # redraws only the prompt's last line (and the input) after a resize, so
  # the terminal must keep the lines above it.
  if [[ "$PS1" != *"133;A"* ]]; then
    PS1="\[\e]133;A;redraw=last\a${__halvane_cursor_prompt}\]$PS1\[\e]133;B\a\]"
  fi
  if [[ "${PS2-}" != *"133;A"* ]]; then
    PS2="\[\e]133;A;k=s\a\]${PS2-}\[\e]133;B\a\]"
  fi
  builtin return $status
}

if [[ "${PS0-}" != *"133;C"* ]]; then
  PS0="${PS0-}${__halvane_cursor_command}"$'\e]133;C\a'
fi

if [[ "$(builtin declare -p PROMPT_COMMAND 2>/dev/null)" == "declare -a"* ]]; then
  PROMPT_COMMAND=(__halvane_precmd "${PROMPT_COMMAND[@]}")
else
  PROMPT_COMMAND="__halvane_precmd${PROMPT_COMMAND:+; $PROMPT_COMMAND}"
fi
