# Halvane shell integration for zsh: the engine points ZDOTDIR here. Give
# the user's ZDOTDIR back at once, read their .zshenv, and load the
# integration in an interactive shell.

if [[ -n "${HALVANE_ZSH_ZDOTDIR+X}" ]]; then
  builtin export ZDOTDIR="$HALVANE_ZSH_ZDOTDIR"
  builtin unset HALVANE_ZSH_ZDOTDIR
else
  builtin unset ZDOTDIR
fi

{
  builtin typeset _halvane_file="${ZDOTDIR-$HOME}/.zshenv"
  [[ ! -r "$_halvane_file" ]] || builtin source -- "$_halvane_file"
} always {
  if [[ -o interactive && -n "${HALVANE_RESOURCES_DIR-}" ]]; then
    builtin typeset _halvane_file="$HALVANE_RESOURCES_DIR/shell-integration/zsh/halvane-integration"
    if [[ -r "$_halvane_file" ]]; then
      builtin autoload -Uz -- "$_halvane_file"
      halvane-integration
      builtin unfunction halvane-integration
    fi
  fi
  builtin unset _halvane_file
}
