# Halvane shell integration for fish, found through XDG_DATA_DIRS: prompt,
# command and end marks (OSC 133), the working directory (OSC 7), and per
# HALVANE_SHELL_FEATURES the cursor, title and PATH.

status is-interactive; or exit 0

# The engine's directory was only there to find this file.
if set -q HALVANE_SHELL_INTEGRATION_XDG_DIR
    if set -q XDG_DATA_DIRS
        set --global --export --path XDG_DATA_DIRS (string match --invert -- $HALVANE_SHELL_INTEGRATION_XDG_DIR $XDG_DATA_DIRS)
        if test (count $XDG_DATA_DIRS) -eq 0
            set --erase XDG_DATA_DIRS
        end
    end
    set --erase HALVANE_SHELL_INTEGRATION_XDG_DIR
end

function __halvane_feature
    string match -q -r -- "(^|,)$argv[1](,|:|\$)" "$HALVANE_SHELL_FEATURES"
end

if __halvane_feature path; and set -q HALVANE_BIN_DIR; and not contains -- $HALVANE_BIN_DIR $PATH
    set --global --export --append PATH $HALVANE_BIN_DIR
end

function __halvane_prompt_start --on-event fish_prompt
    printf '\e]133;A\a'
    printf '\e]7;file://%s%s\a' (hostname) "$PWD"
    if __halvane_feature cursor
        if string match -q -- '*cursor:steady*' "$HALVANE_SHELL_FEATURES"
            printf '\e[6 q'
        else
            printf '\e[5 q'
        end
    end
end

function __halvane_preexec --on-event fish_preexec
    if __halvane_feature cursor
        printf '\e[0 q'
    end
    if __halvane_feature title
        printf '\e]2;%s\a' (string replace -ra '[[:cntrl:]]' '' -- $argv[1])
    end
    printf '\e]133;C\a'
end

function __halvane_postexec --on-event fish_postexec
    printf '\e]133;D;%s\a' $status
end
