#include "commands/runner/capture_buffer.h"

namespace kavel {

void append_bounded_line(std::string& text, std::string_view line) {
  if (text.size() > kCaptureTrimAbove) {
    std::size_t cut = text.size() - kCaptureKeep;
    // Continuation bytes are 10xxxxxx; move forward to the next lead byte.
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    text.erase(0, cut);
  }
  text.append(line);
  text.push_back('\n');
}

}  // namespace kavel
