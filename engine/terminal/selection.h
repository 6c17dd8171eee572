// A range of cells of one screen, held by two pins of its page list.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "page_list.h"

namespace halvane::terminal {

class Screen;

class Selection {
 public:
  using Pin = PageList::Pin;

  struct Untracked {
    Pin start;
    Pin end;
  };
  // Pins owned by the page list, corrected on every structural change.
  struct Tracked {
    Pin* start = nullptr;
    Pin* end = nullptr;
  };

  enum class Order : uint8_t { forward = 0, reverse = 1, start_top_right = 2, start_bottom_left = 3 };

  // One keyboard step of the selection's end.
  enum class Adjustment : uint8_t {
    left = 0,
    right = 1,
    up = 2,
    down = 3,
    home = 4,
    end = 5,
    page_up = 6,
    page_down = 7,
    beginning_of_line = 8,
    end_of_line = 9,
  };

  // A screen-frame position: rows counted from the top of the whole list.
  struct Position {
    uint64_t row = 0;
    uint16_t col = 0;
  };

  std::variant<Untracked, Tracked> bounds;
  bool rectangle = false;

  static Selection untracked(const Pin& start, const Pin& end, bool rectangle = false) {
    return Selection{Untracked{start, end}, rectangle};
  }

  const Pin& start() const;
  const Pin& end() const;
  Pin& end_ref();
  bool is_tracked() const { return std::holds_alternative<Tracked>(bounds); }

  static bool eql(const Selection& a, const Selection& b);
  Order order(const Screen& screen) const;
  Pin top_left(const Screen& screen) const;
  Pin bottom_right(const Screen& screen) const;
  bool contains(const Screen& screen, const Pin& pin) const;
  std::optional<Selection> contained_row_cached(const Screen& screen, const Pin& top_left, const Pin& bottom_right,
                                                const Pin& row, Position tlp, Position brp, Position rowp) const;

  // Moves the end only; the start stays where the selection was begun.
  void adjust(const Screen& screen, Adjustment adjustment);

  static Position position(const Screen& screen, const Pin& pin);
};

// The codepoints that end a word unless configured otherwise.
inline constexpr std::array<uint32_t, 20> kDefaultWordBoundary = {
    0, ' ', '\t', '\'', '"', 0x2502, '`', '|', ':', ';', ',', '(', ')', '[', ']', '{', '}', '<', '>', '$',
};

// Text taken from cells, with the cell each byte came from.
struct StringMap {
  std::string text;
  std::vector<PageList::Pin> map;
};

}  // namespace halvane::terminal
