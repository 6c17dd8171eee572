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

void append_bounded_lines(std::string& text, std::string_view lines) {
  // No line but perhaps the last can find the text over the bound: one append.
  if (text.size() + lines.size() <= kCaptureTrimAbove) {
    text.append(lines);
    return;
  }
  for (std::size_t start = 0; start < lines.size();) {
    std::size_t nl = lines.find('\n', start);
    if (nl == std::string_view::npos) nl = lines.size();
    append_bounded_line(text, lines.substr(start, nl - start));
    start = nl + 1;
  }
}

}  // namespace kavel
