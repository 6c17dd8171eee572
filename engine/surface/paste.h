// Pasted text on its way to the child: the check that asks the user first
// when a paste could run commands, and the bytes the paste is written as.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace halvane::surface {

struct PasteSettings {
  bool protection = true;      // clipboard-paste-protection
  bool bracketed_safe = true;  // clipboard-paste-bracketed-safe
};

// Whether `text` needs the user's confirmation before it reaches the child:
// it could end a bracketed paste early, or (outside bracketed paste) carry
// a line break or another control character that a shell acts on.
bool is_unsafe_paste(std::string_view text, bool bracketed_mode, const PasteSettings& settings);

enum class PasteResult { written, empty, unsafe };

struct PastePlan {
  PasteResult result = PasteResult::empty;
  // The writes for the child in order, each one write request.
  std::vector<std::string> writes;
};

// What a completed paste does: refused as unsafe unless confirmed, else the
// cleaned text, between the bracketed-paste markers when that mode is on.
PastePlan plan_paste(std::string_view text, bool confirmed, bool bracketed_mode, const PasteSettings& settings);

}  // namespace halvane::surface
