#pragma once
// The output the renderer and GL benchmarks draw: code-like lines in colour,
// with bold, underlines, box drawing and an emoji now and then, numbered so
// that no two lines are the same.

#include <cstdint>
#include <random>
#include <string>

namespace bench::screen_output {

inline constexpr const char* kLines[] = {
    "\x1b[1;34mfor\x1b[0m (int i = 0; i < count; ++i) { total += values[i] != 0 ? values[i] : fallback; } "
    "\x1b[2;37m// -> next\x1b[0m ",
    "\x1b[38;2;200;120;40mfn\x1b[0m parse(input: &str) -> Result<Token, Error> { \x1b[4mlet\x1b[0m first = "
    "input.chars().next()?; Ok(first.into()) } ",
    "\xE2\x94\x82 \x1b[42;30m PASS \x1b[0m src/cells.cpp \xE2\x94\x80\xE2\x94\x80\xE2\x94\xBC\xE2\x94\x80 "
    "\x1b[33m12 ms\x1b[0m \xF0\x9F\x9A\x80 done ",
    "    SELECT name, count(*) FROM files WHERE path LIKE '%.cpp' GROUP BY name \x1b[7mHAVING\x1b[0m count(*) > 1; ",
};

// Line n: its number, then more text than a row of 200 columns holds; the
// terminal is left to cut it at the margin (auto-wrap off, see screen()).
inline std::string line(int n) {
  std::string out = "\x1b[2m" + std::to_string(100000 + n) + "\x1b[0m ";
  for (int i = 0; i < 3; ++i) out += kLines[(n + i) % 4];
  return out;
}

// A screen of `rows` lines from line 0, without auto-wrap, the cursor on the
// last row.
inline std::string screen(int rows) {
  std::string out = "\x1b[?7l\x1b[H\x1b[2J";
  for (int r = 0; r < rows; ++r) out += "\x1b[" + std::to_string(r + 1) + ";1H" + line(r);
  return out;
}

// One more line scrolled in at the bottom of a screen of `rows` rows.
inline std::string scrolled(int rows, int frame) { return "\r\n" + line(rows + frame); }

// A full-screen program's redraw: `words` words of lower-case letters, each
// at a cursor move to anywhere on a screen of `cols` x `rows`, so that nearly
// every cell is written and every row changes.
inline std::string cursor_moves(std::mt19937_64& rng, int cols, int rows, int words) {
  const auto pick = [&rng](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); };
  std::string out;
  for (int i = 0; i < words; ++i) {
    out += "\x1b[" + std::to_string(pick(1, rows)) + ";" + std::to_string(pick(1, cols - 10)) + "H";
    for (int n = pick(2, 9); n > 0; --n) out += char(pick('a', 'z'));
  }
  return out;
}

}  // namespace bench::screen_output
