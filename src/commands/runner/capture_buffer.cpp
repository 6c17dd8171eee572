#include "commands/runner/capture_buffer.h"

namespace kavel {

namespace {

// Keeps the last kCaptureKeep bytes of a text over the bound.
void trim_if_over(std::string& text) {
  if (text.size() <= kCaptureTrimAbove) return;
  std::size_t cut = text.size() - kCaptureKeep;
  // Continuation bytes are 10xxxxxx; move forward to the next lead byte.
  while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
  text.erase(0, cut);
}

}  // namespace

void append_bounded_line(std::string& text, std::string_view line) {
  trim_if_over(text);
  text.append(line);
  text.push_back('\n');
}

// Each line is checked against the bound before it is added, and only the
// line that takes the text over it can be followed by a trim: the lines up to
// and including that one are appended at once.
void append_bounded_lines(std::string& text, std::string_view lines) {
  while (!lines.empty()) {
    trim_if_over(text);
    const std::size_t room = kCaptureTrimAbove - text.size();
    const std::size_t nl = room < lines.size() ? lines.find('\n', room) : std::string_view::npos;
    const std::size_t take = nl == std::string_view::npos ? lines.size() : nl + 1;
    text.append(lines.substr(0, take));
    lines.remove_prefix(take);
  }
}

}  // namespace kavel
