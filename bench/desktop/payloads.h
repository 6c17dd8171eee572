#pragma once
// The output each terminal is asked to show: files made once per run from a
// fixed seed, the same bytes for every terminal. None of them uses the
// green of the end marker (256-colour index 46 and 10, or a true colour near
// it), so the marker is the only green on the screen.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace desktop_bench {

struct Payload {
  std::string name;  // as the table shows it
  std::filesystem::path file;
  uint64_t bytes = 0;
};

// Writes the four payloads into `folder`: plain ASCII of `ascii_mib`, and
// SGR, CJK/emoji and cursor movement of `other_mib` each.
std::vector<Payload> make_payloads(const std::filesystem::path& folder, double ascii_mib, double other_mib);

}  // namespace desktop_bench
