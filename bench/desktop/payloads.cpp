#include "payloads.h"

#include <fstream>
#include <functional>
#include <random>
#include <stdexcept>

namespace desktop_bench {

namespace {

using Rng = std::mt19937_64;

int pick(Rng& rng, int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

std::string word(Rng& rng) {
  std::string w;
  for (int i = pick(rng, 2, 9); i > 0; --i) w += char(pick(rng, 'a', 'z'));
  return w;
}

// Lines of words, as a build log or a listing prints them.
void ascii_line(Rng& rng, std::string& out) {
  std::string line;
  for (const int length = pick(rng, 10, 110); int(line.size()) < length;) line += word(rng) + ' ';
  out += line + '\n';
}

// Any colour of the 6x6x6 cube but the marker's green.
int cube_colour(Rng& rng) {
  for (;;)
    if (int c = pick(rng, 16, 231); c != 46) return c;
}

// Words in changing colours and attributes, as a coloured compiler log or
// `ls --color` prints them.
void sgr_line(Rng& rng, std::string& out) {
  for (int n = pick(rng, 3, 12); n > 0; --n) {
    switch (pick(rng, 0, 4)) {
      case 0: out += "\x1b[38;5;" + std::to_string(cube_colour(rng)) + "m"; break;
      case 1: out += "\x1b[48;5;" + std::to_string(cube_colour(rng)) + "m"; break;
      case 2:  // red and blue at 64 or more keep every true colour away from pure green
        out += "\x1b[38;2;" + std::to_string(pick(rng, 64, 255)) + ";" + std::to_string(pick(rng, 0, 255)) + ";" +
               std::to_string(pick(rng, 64, 255)) + "m";
        break;
      case 3: {  // bold, faint, italic, underline, inverse, struck out; no blinking
        static constexpr int kAttributes[] = {1, 2, 3, 4, 7, 9};
        out += "\x1b[" + std::to_string(kAttributes[pick(rng, 0, 5)]) + "m";
        break;
      }
      default: out += "\x1b[0m"; break;
    }
    out += word(rng) + ' ';
  }
  out += "\x1b[0m\n";
}

// Ideographs, kana, Hangul and emoji (all two cells wide) among Latin words.
void cjk_line(Rng& rng, std::string& out) {
  for (int n = pick(rng, 5, 35); n > 0; --n) {
    switch (pick(rng, 0, 4)) {
      case 0: append_utf8(out, char32_t(pick(rng, 0x1F300, 0x1F64F))); break;
      case 1: append_utf8(out, char32_t(pick(rng, 0x3041, 0x3096))); break;
      case 2: append_utf8(out, char32_t(pick(rng, 0xAC00, 0xD7A3))); break;
      case 3: out += word(rng) + ' '; break;
      default: append_utf8(out, char32_t(pick(rng, 0x4E00, 0x9FFF))); break;
    }
  }
  out += '\n';
}

// Absolute and relative cursor moves, each followed by a word, inside a
// 120x40 screen: a full-screen program redrawing, without scrolling.
void cursor_line(Rng& rng, std::string& out) {
  for (int n = pick(rng, 4, 10); n > 0; --n) {
    switch (pick(rng, 0, 3)) {
      case 0: out += "\x1b[" + std::to_string(pick(rng, 1, 40)) + ";" + std::to_string(pick(rng, 1, 110)) + "H"; break;
      case 1: out += "\x1b[" + std::to_string(pick(rng, 1, 5)) + (pick(rng, 0, 1) ? "A" : "B"); break;
      case 2: out += "\x1b[" + std::to_string(pick(rng, 1, 20)) + (pick(rng, 0, 1) ? "C" : "D"); break;
      default: out += "\r"; break;
    }
    out += word(rng);
  }
}

Payload write_payload(const std::filesystem::path& folder, const std::string& name, const std::string& file,
                      double mib, uint64_t seed, const std::function<void(Rng&, std::string&)>& line) {
  Payload payload{name, folder / file, 0};
  const auto wanted = uint64_t(mib * 1024 * 1024);
  std::ofstream out(payload.file, std::ios::binary);
  Rng rng(seed);
  std::string chunk;
  // Whole lines only: a cut inside a sequence or a character would leave
  // each terminal to guess, and the final screen is compared between them.
  while (payload.bytes < wanted) {
    chunk.clear();
    while (chunk.size() < (1 << 20) && payload.bytes + chunk.size() < wanted) line(rng, chunk);
    out.write(chunk.data(), std::streamsize(chunk.size()));
    payload.bytes += chunk.size();
  }
  // One more line without its line end: where the cursor stays tells how
  // that line was laid out (wide characters, moves).
  std::string tail;
  line(rng, tail);
  if (!tail.empty() && tail.back() == '\n') tail.pop_back();
  tail += "\x1b[0m";
  out << tail;
  payload.bytes += tail.size();
  if (!out) throw std::runtime_error("cannot write " + payload.file.string());
  return payload;
}

}  // namespace

std::vector<Payload> make_payloads(const std::filesystem::path& folder, double ascii_mib, double other_mib) {
  return {
      write_payload(folder, "ASCII", "ascii.txt", ascii_mib, 1, ascii_line),
      write_payload(folder, "SGR", "sgr.txt", other_mib, 2, sgr_line),
      write_payload(folder, "CJK/emoji", "cjk.txt", other_mib, 3, cjk_line),
      write_payload(folder, "cursor moves", "cursor.txt", other_mib, 4, cursor_line),
  };
}

}  // namespace desktop_bench
