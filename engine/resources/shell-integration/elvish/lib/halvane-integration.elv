# Halvane shell integration for elvish, found through XDG_DATA_DIRS as the
# module halvane-integration: prompt, command and end marks (OSC 133) and the
# working directory (OSC 7).

use str

fn feature {|name|
  var features = (or (get-env HALVANE_SHELL_FEATURES) '')
  str:contains ','$features',' ','$name
}

if (and (feature path) (has-env HALVANE_BIN_DIR)) {
  if (not (has-value $paths (get-env HALVANE_BIN_DIR))) {
    set paths = [$@paths (get-env HALVANE_BIN_DIR)]
  }
}

var ran = $false

set edit:before-readline = [$@edit:before-readline {
  if $ran { print "\e]133;D\a" }
  set ran = $false
  print "\e]133;A\a"
  print "\e]7;file://"(hostname)$pwd"\a"
  if (feature title) { print "\e]2;"$pwd"\a" }
  if (feature cursor) { print "\e[5 q" }
}]

set edit:after-readline = [$@edit:after-readline {|line|
  set ran = $true
  if (feature cursor) { print "\e[0 q" }
  if (feature title) { print "\e]2;"$line"\a" }
  print "\e]133;C\a"
}]
