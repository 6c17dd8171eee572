#pragma once
// Masking of secret-looking values in previewed configuration text.

#include <string>
#include <string_view>

namespace kavel::files {

struct MaskedText {
  std::string text;
  bool changed = false;  // some line's text differs after masking
};

// Masks line by line: key/value assignments, --api-key style flags and bearer
// tokens. Lines are joined with bare line feeds and no final line break.
MaskedText mask_sensitive_values(std::string_view text);

}  // namespace kavel::files
