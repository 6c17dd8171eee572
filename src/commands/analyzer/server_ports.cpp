/*
 * Splits command text into words at blanks and line ends, strips the punctuation around each, then
 * walks them once and reads a port from the word after a known flag or from the text after "=".
 * Values that may hold a host are cut at their last colon first, and parse_port then decides
 * whether the rest is a number. The words are views into the caller's text, which must outlive
 * them.
 */
#include "commands/analyzer/server_ports.h"

#include <optional>
#include <string>

#include "commands/analyzer/text.h"

namespace kavel::analyzer {

namespace {

// A word of the command line without the quotes, commas and brackets of the
// file it was written in.
std::string_view bare(std::string_view word) {
  constexpr std::string_view kAround = "\"'`,;()[]{}";
  while (!word.empty() && kAround.find(word.front()) != std::string_view::npos) word.remove_prefix(1);
  while (!word.empty() && kAround.find(word.back()) != std::string_view::npos) word.remove_suffix(1);
  return word;
}

// The port of "port", "host:port" or ":port".
std::optional<uint16_t> port_after_colon(std::string_view address) {
  // The last colon counts, so "[::1]:8000", which arrives here as "::1]:8000", still gives 8000.
  const auto colon = address.rfind(':');
  return parse_port(colon == std::string_view::npos ? address : address.substr(colon + 1));
}

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < text.size()) {
    const size_t start = text.find_first_not_of(" \t\r\n", at);
    if (start == std::string_view::npos) break;
    size_t end = text.find_first_of(" \t\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    // A word of nothing but punctuation is dropped, so it cannot stand between a flag and its
    // value.
    if (const std::string_view word = bare(text.substr(start, end - start)); !word.empty()) words.push_back(word);
    at = end;
  }
  return words;
}

}  // namespace

void add_command_ports(std::string_view commands, std::vector<uint16_t>& ports) {
  const std::vector<std::string_view> words = words_of(commands);
  const auto add = [&](std::optional<uint16_t> port) {
    // Port 0 and unreadable numbers are left out; a port named twice is appended twice.
    if (port && *port != 0) ports.push_back(*port);
  };
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view w = words[i];
    const std::string_view next = i + 1 < words.size() ? words[i + 1] : std::string_view();
    if (w == "--port" || w == "-p") {
      // The whole word must be a number here, so pytest's "-p no:cacheprovider" adds nothing.
      add(parse_port(next));
    } else if (w.starts_with("--port=")) {
      add(parse_port(w.substr(7)));
    } else if (w.starts_with("PORT=")) {
      add(parse_port(w.substr(5)));
    } else if (w == "runserver" || w == "http.server") {
      add(port_after_colon(next));
    } else if (w == "--bind" || w == "-b") {
      add(port_after_colon(next));
    } else if (w.starts_with("--bind=")) {
      add(port_after_colon(w.substr(7)));
    }
  }
}

}  // namespace kavel::analyzer
