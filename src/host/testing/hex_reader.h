// A program for the host's surface tests that writes every byte it reads
// from the pty in hex, and what such a program has read so far.
#pragma once

#include <cctype>
#include <string>

#include "surface/testing/pty_surface.h"

namespace kavel::host::testing {

// Sets the terminal raw, says READY, then prints each byte it reads in hex.
inline constexpr const char* kHexReader =
    "stty raw -echo; echo READY; exec perl -e '$|=1; while (sysread(STDIN, my $b, 1)) { printf \"%02x \", ord $b }'";

inline std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

// What the program read since it was ready, in hex without its spacing.
inline std::string read_so_far(halvane::testing::PtySurface& s) {
  const std::string screen = s.screen();
  const size_t ready = screen.find("READY");
  std::string out;
  if (ready == std::string::npos) return out;
  for (size_t i = ready + 5; i < screen.size(); i++)
    if (std::isxdigit(static_cast<unsigned char>(screen[i]))) out += screen[i];
  return out;
}

}  // namespace kavel::host::testing
