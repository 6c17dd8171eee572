# Halvane shell integration for nushell, loaded with `use halvane *` from
# XDG_DATA_DIRS: prompt, command and end marks (OSC 133) and the working
# directory (OSC 7).

def halvane-feature [name: string] {
  ($",($env.HALVANE_SHELL_FEATURES? | default ''),") | str contains $",($name)"
}

export-env {
  let ran = { $env.HALVANE_RAN? | default false }
  $env.config = ($env.config? | default {} | upsert hooks {|c|
    let hooks = ($c.hooks? | default {})
    $hooks
    | upsert pre_prompt (($hooks.pre_prompt? | default []) | append {||
        if ($env.HALVANE_RAN? | default false) {
          print -n $"\e]133;D;($env.LAST_EXIT_CODE)\a"
        }
        $env.HALVANE_RAN = false
        print -n $"\e]7;file://(sys host | get hostname)($env.PWD)\a"
        if (halvane-feature title) { print -n $"\e]2;($env.PWD)\a" }
      })
    | upsert pre_execution (($hooks.pre_execution? | default []) | append {||
        $env.HALVANE_RAN = true
        print -n "\e]133;C\a"
      })
  })
  $env.PROMPT_INDICATOR = $"\e]133;B\a($env.PROMPT_INDICATOR? | default '> ')"
  $env.PROMPT_COMMAND = {|| $"\e]133;A\a(pwd)" }
}
