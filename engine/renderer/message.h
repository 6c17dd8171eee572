// The fixed-size message of the renderer mailbox: one request to the
// renderer thread. Heap payloads are owned by the message until the renderer
// thread takes them; `release` frees them for a message that is dropped.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "config/enums.h"
#include "font/shared_grid.h"
#include "font/shared_grid_set.h"
#include "renderer/derived_config.h"
#include "renderer/size.h"
#include "terminal/highlight.h"

namespace halvane::renderer {

// A new configuration: the thread's own part and the renderer's snapshot.
struct ConfigChange {
  config::CustomShaderAnimation custom_shader_animation = config::CustomShaderAnimation::true_;
  generic::DerivedConfig renderer;
};

// A font size change: the renderer takes `grid` and gives up its reference
// on `old_key` in `set`.
struct FontGridChange {
  font::SharedGridSet* set = nullptr;
  font::SharedGrid* grid = nullptr;
  const font::SharedGridSet::Key* old_key = nullptr;
};

struct Message {
  enum class Tag : uint8_t {
    crash,
    focus,
    visible,
    reset_cursor_blink,
    font_grid,
    resize,
    change_config,
    search_viewport_matches,
    search_selected_match,
  };

  Tag tag = Tag::crash;
  bool flag = false;  // focus, visible
  FontGridChange font_grid;
  size::Size size;  // resize: only the padding is used
  ConfigChange* config = nullptr;  // change_config: owned
  // search_viewport_matches: owned, never null once sent.
  std::vector<terminal::highlight::Flattened>* viewport_matches = nullptr;
  // search_selected_match: owned; null clears the selected match.
  terminal::highlight::Flattened* selected_match = nullptr;

  static Message make(Tag tag, bool flag = false) {
    Message m;
    m.tag = tag;
    m.flag = flag;
    return m;
  }
};

// Frees what a message owns when it is dropped unhandled.
void release(Message& message);

}  // namespace halvane::renderer
