#pragma once
// The 88 commands the page can call, with their parameter lists.

#include <vector>

#include "lib/command.h"

namespace kavel {

std::vector<dispatch::Command> command_table();

}  // namespace kavel
