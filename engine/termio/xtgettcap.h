// The capabilities a program can ask for with XTGETTCAP (DCS + q name ST):
// the terminal as the terminfo entry "xterm-halvane" describes it, with each
// answer built once.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace halvane::termio::xtgettcap {

struct Capability {
  enum class Kind : unsigned char { boolean, number, string };
  std::string_view name;
  Kind kind;
  // Numbers as decimal text; strings byte for byte: plain strings carry the
  // real control bytes, parameterised ones terminfo's source notation.
  std::string_view value;
};

std::span<const Capability> capabilities();

// The complete answer for one request item, the capability name in
// upper-case hex; none for a name not in the table.
std::optional<std::string_view> reply(std::string_view hex_name);

}  // namespace halvane::termio::xtgettcap
