// One mouse selection under way: where the button went down and with which
// granularity, turned into a selection as the pointer moves.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "terminal/selection.h"
#include "terminal/terminal_types.h"

namespace halvane::terminal {

struct SelectionGesture {
  enum class Granularity : uint8_t { cell = 0, word = 1, line = 2, output = 3 };
  enum class Edge : uint8_t { none = 0, top = 1, bottom = 2 };

  struct DragInput {
    PageList::Pin pin;
    double x = 0;
    double y = 0;
    std::span<const uint32_t> boundary;
    uint32_t columns = 0;
    uint32_t cell_width = 0;
    uint32_t padding_left = 0;
    uint32_t surface_height = 0;
    bool rectangle = false;
  };

  PageList::Pin* anchor = nullptr;  // tracked by the pressed screen's page list
  std::optional<uint64_t> screen_stamp;
  double press_x = 0;
  double press_y = 0;
  ScreenKey screen_key = ScreenKey::primary;
  uint8_t click_count = 0;  // 0: no gesture under way
  Granularity granularity = Granularity::cell;
  bool dragged = false;
  Edge edge = Edge::none;

  std::optional<Selection> drag(const ScreenSet& screens, const DragInput& input);

 private:
  std::optional<Selection> drag_cells(const DragInput& input) const;
};

}  // namespace halvane::terminal
