#pragma once
// The name a program goes by on this machine, for the commands the analysis
// suggests: Debian, Ubuntu and Fedora ship python3 and pip3, and no python
// or pip, so a suggested "python manage.py" would fail at its first run.

#include <string>

namespace kavel::analyzer {

// `name` when the user's login shell finds it (`command -v`, as runs start
// their commands, with its deadline), else `instead`. Each name is looked up
// once per process; a shell that did not answer in time is asked again at
// the next use, and `name` stands meanwhile.
std::string installed_name(const std::string& name, const std::string& instead);

}  // namespace kavel::analyzer
