#pragma once
// What an activated tray menu item does, by its id. Failures throw AppError;
// the menu's handler prints them as "tray menu error: {}". Opening a project
// in another program runs on the worker pool, which prints its failure so.

#include <cstdint>
#include <string>
#include <string_view>

#include "lib/app.h"

namespace kavel {

void handle_menu_event(App& app, const std::string& id);
// `rest` is the id after "project:": "{id}:{action}[:{category}]".
void handle_project_action(App& app, std::string_view rest);

// A signed decimal integer with an optional sign, refused with the texts
// "cannot parse integer from empty string", "invalid digit found in string",
// "number too large to fit in target type", "number too small to fit in target type".
int64_t parse_i64(std::string_view text);

}  // namespace kavel
