#pragma once
// Inputs for properties over every byte a text may hold: each byte value in
// every place beside every other, and each UTF-8 class in sequences of three
// and four, so that every kind of valid and invalid text (controls, quote,
// backslash, DEL, continuation bytes alone, overlong forms, surrogates'
// encodings, U+2028 and U+2029, code points past U+10FFFF) is among them.

#include <string>
#include <vector>

namespace dovrin_test {

// Every string of one and of two bytes, and every string of three bytes over
// one byte of each class (and of four over the leads of four-byte forms and
// the bounds of continuation bytes).
std::vector<std::string> byte_strings();

// Whether `s` is valid UTF-8 (no overlong forms, surrogates or code points
// past U+10FFFF), judged apart from the code under test.
bool valid_utf8(const std::string& s);

// Those of `strings` that are valid UTF-8, joined into texts of about
// `bytes` bytes each: what a JSON reader can hand on, in few pieces.
std::vector<std::string> valid_texts(const std::vector<std::string>& strings, size_t bytes);

}  // namespace dovrin_test
