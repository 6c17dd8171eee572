#pragma once
// One screen's kitty images and placements under a byte budget: eviction,
// the protocol's deletes and the cell rectangle a placement covers.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>

#include "kitty/graphics_image.h"
#include "terminal/page_list.h"
#include "terminal/terminal_types.h"

namespace halvane::kitty {

class ImageStorage {
 public:
  using Pin = terminal::PageList::Pin;

  static constexpr uint64_t kDefaultLimit = 320'000'000;
  static constexpr uint32_t kFirstImplicitId = 2'147'483'647;

  struct PlacementKey {
    uint32_t image_id = 0;
    bool external = false;
    uint32_t id = 0;
    auto operator<=>(const PlacementKey&) const = default;
  };

  struct Placement {
    Pin* pin = nullptr;  // tracked in the screen's page list; null for a virtual placement
    uint32_t x_offset = 0;
    uint32_t y_offset = 0;
    uint32_t source_x = 0;
    uint32_t source_y = 0;
    uint32_t source_width = 0;
    uint32_t source_height = 0;
    uint32_t columns = 0;
    uint32_t rows = 0;
    int32_t z = 0;

    struct Grid {
      uint64_t columns = 0;
      uint64_t rows = 0;
    };
    struct Rect {
      Pin top_left;
      Pin bottom_right;
    };
    Grid grid(const Image& image, const terminal::Terminal& t) const;
    // None for a virtual placement.
    std::optional<Rect> rect(const Image& image, const terminal::Terminal& t) const;
  };

  std::unordered_map<uint32_t, Image> images;
  std::map<PlacementKey, Placement> placements;
  std::unique_ptr<LoadingImage> loading;
  uint64_t total_bytes = 0;
  uint64_t total_limit = kDefaultLimit;
  uint32_t next_image_id = kFirstImplicitId;
  uint32_t next_internal_placement_id = 0;

  ImageStorage() = default;
  ImageStorage(ImageStorage&&) = default;
  ImageStorage& operator=(ImageStorage&&) = default;

  // Bytes held, the image being gathered included.
  uint64_t used_bytes() const { return total_bytes + (loading ? loading->data.size() : 0); }

  // A screen whose page list is still alive: pins are untracked there.
  void deinit(terminal::Screen& screen);
  // The screen (and its page list) is already gone: pins are only dropped.
  void forget();
  Status set_limit(terminal::Screen& screen, uint64_t limit);

  // Whether at least `required` bytes were freed.
  Result<bool> evict_image(terminal::Screen& screen, uint64_t required);
  // Stores `image`, replacing one of the same id; evicts to make room.
  Result<Image*> add_image(terminal::Screen& screen, Image image);

  void delete_if_unused(uint32_t image_id);
  void delete_by_id(terminal::Screen& screen, uint32_t image_id, uint32_t placement_id, bool delete_data);
  void delete_intersecting(terminal::Terminal& t, uint16_t x, uint32_t y, bool delete_data, std::optional<int32_t> z);
  void remove(terminal::Terminal& t, const Delete& selector);

  const Image* find(uint32_t id) const;
  // The newest image with this number.
  const Image* find_by_number(uint32_t number) const;
  bool has_placement(uint32_t image_id) const;

  // Removes one placement, untracking its pin.
  std::map<PlacementKey, Placement>::iterator erase_placement(terminal::Screen& screen,
                                                              std::map<PlacementKey, Placement>::iterator it);

 private:
  void remove_image(uint32_t image_id);
  template <class Hit>
  void remove_placements_if(terminal::Screen& screen, bool delete_data, Hit hit);
};

}  // namespace halvane::kitty
