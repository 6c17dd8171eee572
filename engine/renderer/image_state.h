#pragma once
// The renderer's copy of the kitty images it shows and this frame's
// placements, in viewport cells, sorted by z into three layers: below the
// cell backgrounds, between backgrounds and text, above the text. A fourth
// layer holds images the renderer makes itself (none yet).

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "kitty/graphics_storage.h"
#include "renderer/gpu_records.h"
#include "renderer/image.h"
#include "terminal/terminal_types.h"

namespace halvane::renderer::image {

struct Id {
  enum class Tag : uint8_t { kitty, overlay };
  Tag tag = Tag::kitty;
  uint32_t kitty = 0;

  static Id kitty_image(uint32_t id) { return {Tag::kitty, id}; }
  static Id overlay() { return {Tag::overlay, 0}; }
  bool operator==(const Id&) const = default;
  // ".{ .kitty = 5 }" or ".{ .overlay = void }", as log lines print it.
  std::string format() const;
};

struct IdHash {
  size_t operator()(const Id& id) const { return (size_t{id.kitty} << 1) | static_cast<size_t>(id.tag); }
};

// One image rectangle on screen.
struct Placement {
  Id image_id;
  int32_t column = 0;
  int32_t row = 0;  // from the viewport's top; negative when the image starts above it
  int32_t z = 0;
  uint32_t width = 0;  // on screen, in pixels
  uint32_t height = 0;
  uint32_t cell_offset_x = 0;
  uint32_t cell_offset_y = 0;
  uint32_t source_x = 0;  // in image pixels
  uint32_t source_y = 0;
  uint32_t source_width = 0;
  uint32_t source_height = 0;

  bool operator==(const Placement&) const = default;
};

// Placements with z below this lie under the cell backgrounds.
inline constexpr int32_t kBelowBackgroundsZ = -1'073'741'824;

enum class Layer : uint8_t { below_backgrounds = 0, below_text = 1, above_text = 2, overlay = 3 };

// Pixels as the terminal stores them; copied by prep_image.
struct Source {
  std::span<const uint8_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
  Format format = Format::rgba;
};
Source source_of(const kitty::Image& image);

class State {
 public:
  struct Entry {
    Image image;
    kitty::Timestamp transmit_time;
  };

  std::unordered_map<Id, Entry, IdHash> images;
  std::vector<Placement> placements;
  std::vector<Placement> overlay_placements;
  uint32_t below_backgrounds_end = 0;
  uint32_t below_text_end = 0;
  bool has_virtual_placements = false;

  // Rebuilds the placements from the active screen's storage. Call with the
  // terminal mutex and the draw lock held.
  void kitty_update(terminal::Terminal& t, const kitty::ImageStorage& storage, uint32_t cell_width,
                    uint32_t cell_height);

  // Makes sure this image is held with these pixels; unchanged when the
  // transmit time is the one already held.
  Status prep_image(Id id, kitty::Timestamp transmit_time, const Source& source);

  // Once per frame, before drawing: drops images marked for unloading and
  // uploads new pixels. A failed upload is logged and retried next frame.
  void upload_and_unload(const TextureMaker& make);

  std::span<const Placement> layer(Layer layer) const;

  // One call per drawable placement of the layer, in order.
  using DrawFn = std::function<void(const Texture& texture, const shaders::Image& instance)>;
  void draw(Layer layer, const DrawFn& draw) const;

  // Appends a placement; OutOfMemory when the list cannot grow.
  Status add_placement(const Placement& placement);

 private:
  void sort_placements();
};

shaders::Image instance_of(const Placement& placement);

}  // namespace halvane::renderer::image
