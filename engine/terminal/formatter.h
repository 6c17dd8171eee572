// Screen contents back into text: plain, VT (SGR styling another terminal
// reproduces) or HTML, for a page's rows or a whole screen or selection,
// optionally with the cell every output byte came from.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "terminal/error.h"
#include "terminal/page.h"
#include "terminal/page_list.h"
#include "terminal/selection.h"
#include "terminal/style.h"

namespace halvane::terminal {
class Screen;
}

namespace halvane::terminal::formatter {

enum class Emit : uint8_t { plain = 0, vt = 1, html = 2 };

// Codepoints first..last are written as the replacement: one codepoint, or
// UTF-8 text.
struct CodepointMapEntry {
  uint32_t first = 0;
  uint32_t last = 0;
  std::variant<uint32_t, std::string> replacement;
};

struct Options {
  Emit emit = Emit::plain;
  bool unwrap = false;  // join soft-wrapped rows into one line
  bool trim = false;    // plain form: spaces count as blank cells
  std::span<const CodepointMapEntry> codepoint_map;
  const Palette* palette = nullptr;  // when given, palette colours are written as RGB
  std::optional<RGB> background;
  std::optional<RGB> foreground;
};

// Any byte sink; an error stops the output where it is.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual Status write(std::string_view bytes) = 0;
};

class StringWriter : public Writer {
 public:
  std::string out;
  Status write(std::string_view bytes) override;
};

// A cell of one page: column and row.
struct Coordinate {
  uint16_t x = 0;
  uint32_t y = 0;
  bool operator==(const Coordinate&) const = default;
};

// Trailing blank cells and empty rows not yet written, handed to the next page.
struct CarriedState {
  uint64_t line_breaks = 0;
  uint64_t blanks = 0;
  bool operator==(const CarriedState&) const = default;
};

class PageFormatter {
 public:
  PageFormatter(const Page& page, const Options& options) : page_(page), options_(options) {}

  std::vector<Coordinate>* byte_map = nullptr;  // one entry per output byte, when given
  CarriedState carried;
  bool continuation = false;
  uint16_t start_x = 0;
  uint16_t start_y = 0;
  std::optional<uint16_t> end_x;
  std::optional<uint16_t> end_y;
  bool rectangle = false;

  Result<CarriedState> format_with_state(Writer& writer);

 private:
  class Run;
  const Page& page_;
  Options options_;
};

class ScreenFormatter {
 public:
  // Bits of `extra` (VT form only): cursor state appended after the content.
  static constexpr uint8_t kCursorPosition = 1 << 0;
  static constexpr uint8_t kCursorStyle = 1 << 1;
  static constexpr uint8_t kCursorHyperlink = 1 << 2;
  static constexpr uint8_t kProtection = 1 << 3;
  static constexpr uint8_t kKittyKeyboard = 1 << 4;
  static constexpr uint8_t kCharsets = 1 << 5;

  ScreenFormatter(const Screen& screen, const Options& options) : screen_(screen), options_(options) {}

  bool content = true;
  std::optional<Selection> selection;  // none: the whole page list
  std::vector<PageList::Pin>* pin_map = nullptr;
  uint8_t extra = 0;

  Status format(Writer& writer);

 private:
  Status write_extras(Writer& writer) const;
  const Screen& screen_;
  Options options_;
};

// The style as VT sequences: a reset, then one SGR per attribute and colour.
std::string vt_style_opening(const Style& style, const Palette* palette);

}  // namespace halvane::terminal::formatter
