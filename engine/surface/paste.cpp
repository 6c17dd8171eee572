#include "surface/paste.h"

#include <algorithm>

#include "platform/log.h"

namespace halvane::surface {
namespace {

constexpr std::string_view kBracketStart = "\x1b[200~";
constexpr std::string_view kBracketEnd = "\x1b[201~";

// Bytes a terminal acts on (interrupt, suspend, erase, escape ...); a paste
// carries them as blanks.
bool is_stripped(unsigned char c) {
  switch (c) {
    case 0x00: case 0x03: case 0x04: case 0x05: case 0x08: case 0x0F: case 0x11: case 0x12:
    case 0x13: case 0x15: case 0x16: case 0x17: case 0x1A: case 0x1B: case 0x1C: case 0x7F:
      return true;
  }
  return false;
}

// A control character other than tab: a line break runs a command, and
// the rest can edit or run the line a shell is reading.
bool is_risky_control(unsigned char c) { return (c < 0x20 && c != '\t') || c == 0x7F; }

}  // namespace

bool is_unsafe_paste(std::string_view text, bool bracketed_mode, const PasteSettings& settings) {
  if (text.find(kBracketEnd) != std::string_view::npos) return true;
  if (bracketed_mode && settings.bracketed_safe) return false;
  return std::any_of(text.begin(), text.end(), [](char c) { return is_risky_control(static_cast<unsigned char>(c)); });
}

PastePlan plan_paste(std::string_view text, bool confirmed, bool bracketed_mode, const PasteSettings& settings) {
  PastePlan plan;
  if (text.empty()) return plan;
  if (settings.protection && !confirmed && is_unsafe_paste(text, bracketed_mode, settings)) {
    log::info("surface", "potentially unsafe paste detected, rejecting until confirmation");
    plan.result = PasteResult::unsafe;
    return plan;
  }

  std::string cleaned(text);
  for (char& c : cleaned) {
    const auto byte = static_cast<unsigned char>(c);
    if (is_stripped(byte)) {
      c = ' ';
    } else if (c == '\n' && !bracketed_mode) {
      c = '\r';  // Enter, as typed
    }
  }
  plan.result = PasteResult::written;
  if (bracketed_mode) plan.writes.emplace_back(kBracketStart);
  plan.writes.push_back(std::move(cleaned));
  if (bracketed_mode) plan.writes.emplace_back(kBracketEnd);
  return plan;
}

}  // namespace halvane::surface
