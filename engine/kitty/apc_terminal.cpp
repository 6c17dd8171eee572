/*
 * Finishes an APC string by taking its command from the collector, running it against the graphics
 * or glyph protocol and encoding the answer. An empty optional means there is nothing to write
 * back.
 */
#include "kitty/apc_terminal.h"

namespace halvane::kitty {

std::optional<std::string> TerminalApc::end(terminal::Terminal& terminal) {
  // Cleared before the early returns, so a string without a command can't repeat the previous
  // one's result.
  glyphs_changed_ = false;
  // The payload's Base64 is decoded here: no terminal state is needed.
  std::optional<apc::Command> command;
  run_unlocked(unlocked_, [&] { command = collector_.end(); });
  if (!command) return std::nullopt;
  std::string out;
  if (command->kind == apc::Command::Kind::kitty) {
    const std::optional<Response> response = graphics_.execute(terminal, command->kitty, unlocked_);
    if (!response) return std::nullopt;
    response->encode(out);
    if (out.size() < 3) return std::nullopt;  // an empty answer is no answer
  } else {
    const auto kind = command->glyph.kind;
    // Set before the response is checked, so the change is reported even when no answer goes out.
    glyphs_changed_ = kind == glyph::Request::Kind::register_ || kind == glyph::Request::Kind::clear;
    const auto response = glyph::glyph_protocol(terminal, command->glyph);
    if (!response) return std::nullopt;
    glyph::response::format_wire(*response, out);
  }
  if (out.size() > kMaxResponse) return std::nullopt;
  return out;
}

}  // namespace halvane::kitty
