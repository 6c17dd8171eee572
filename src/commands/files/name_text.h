#pragma once
// File names are bytes, the page holds text: a path that is not UTF-8
// travels as text that gives back its exact bytes.
//
// Each byte of an ill-formed sequence becomes the private-use code point
// U+10FF00 plus the byte (U+10FF80 to U+10FFFF), and so does each byte of
// a character that is itself in that range; every other character is kept.
// A UTF-8 name is its own text unless it holds one of those 128 rare
// characters, and no two names give the same text.

#include <string>
#include <string_view>

namespace kavel::files {

std::string name_to_text(std::string_view bytes);
// The bytes `name_to_text` was given.
std::string text_to_name(std::string_view text);

}  // namespace kavel::files
