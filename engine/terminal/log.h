#pragma once
// A small log hook for the screen state until the engine log is wired in:
// lines go to the installed sink, by default to standard error as
// "<level>(<scope>): <text>".

#include <string_view>

namespace halvane::terminal::log {

enum class Level { error, warning, info };

using Sink = void (*)(Level level, std::string_view scope, std::string_view text);

void setSink(Sink sink);
void write(Level level, std::string_view scope, std::string_view text);

}  // namespace halvane::terminal::log
