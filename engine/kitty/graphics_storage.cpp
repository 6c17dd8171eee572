/*
 * Keeps one screen's images and their placements within a byte budget, and carries out the
 * protocol's delete commands. Images and placements live in separate maps joined by image id, and
 * total_bytes follows each image stored or removed. add_image makes room through evict_image,
 * which drops an image's placements before the image. Deletes take placements away first and then,
 * if asked to free data, drop images that no placement uses any more. Each placement with a pin
 * has it tracked by the screen's page list, so it must be untracked before the placement is erased
 * while that list is alive. The geometry at the end turns a placement into the cell rectangle that
 * the position deletes test against.
 */
#include "kitty/graphics_storage.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "platform/log.h"
#include "terminal/terminal.h"

namespace halvane::kitty {
namespace {
constexpr const char* kScope = "kitty_gfx";
}  // namespace

// Touches no pin, so it also works once the page list is gone. The limit and the id counters keep
// their values.
void ImageStorage::forget() {
  images.clear();
  placements.clear();
  loading.reset();
  total_bytes = 0;
}

// Has to untrack every pin before forget clears the map, since the placements hold the pointers
// the page list needs for that.
void ImageStorage::deinit(terminal::Screen& screen) {
  for (auto& [key, p] : placements) {
    if (p.pin != nullptr) screen.page_list.untrack_pin(p.pin);
  }
  forget();
}

// A limit of 0 empties the storage, after which add_image refuses any image that has bytes. A
// lower limit evicts the difference: with 100 bytes stored and a new limit of 70, at least 30 must
// go. If eviction returns an error, the old limit stays in force.
Status ImageStorage::set_limit(terminal::Screen& screen, uint64_t limit) {
  if (limit == 0) {
    deinit(screen);
    // No image or placement is left at this point, so both counters can start over without meeting
    // an id in use.
    next_image_id = kFirstImplicitId;
    next_internal_placement_id = 0;
    total_limit = 0;
    return {};
  }
  if (total_bytes > limit) {
    const uint64_t excess = total_bytes - limit;
    log::info(kScope, "evicting images to lower limit, evicting=%llu", static_cast<unsigned long long>(excess));
    auto evicted = evict_image(screen, excess);
    if (!evicted) return evicted.error();
    if (!*evicted) log::warn(kScope, "failed to evict enough images for required bytes");
  }
  total_limit = limit;
  return {};
}

bool ImageStorage::has_placement(uint32_t image_id) const {
  // Keys sort by image id, then external (false before true), then placement id. The key
  // {image_id, false, 0} is therefore the smallest an image can have, and the first entry at or
  // after it tells whether there is one.
  auto it = placements.lower_bound(PlacementKey{image_id, false, 0});
  return it != placements.end() && it->first.image_id == image_id;
}

const Image* ImageStorage::find(uint32_t id) const {
  auto it = images.find(id);
  return it == images.end() ? nullptr : &it->second;
}

const Image* ImageStorage::find_by_number(uint32_t number) const {
  const Image* best = nullptr;
  for (const auto& [id, img] : images) {
    if (img.number != number) continue;
    // The comparison is strict, so of two images with the same time the one met first in the map's
    // order is kept.
    if (best == nullptr || img.transmit_time > best->transmit_time) best = &img;
  }
  return best;
}

// Leaves placements alone, so callers must have erased them or checked that there are none. An
// unknown id does nothing, which lets delete_if_unused be called twice for one image.
void ImageStorage::remove_image(uint32_t image_id) {
  auto it = images.find(image_id);
  if (it == images.end()) return;
  total_bytes -= it->second.data.size();
  images.erase(it);
}

// Returns the iterator after the erased entry, so that loops can go on from it; the one passed in
// is no longer valid.
std::map<ImageStorage::PlacementKey, ImageStorage::Placement>::iterator ImageStorage::erase_placement(
    terminal::Screen& screen, std::map<PlacementKey, Placement>::iterator it) {
  if (it->second.pin != nullptr) screen.page_list.untrack_pin(it->second.pin);
  return placements.erase(it);
}

// Works through a sorted copy of the image list, because erasing from the map while walking it
// would invalidate the iterator. Whole images are removed until enough is freed: with 50 required
// and candidates of 40 and 30 bytes, both go and 70 are freed. A result of false means that every
// stored image has been removed and it was still not enough.
Result<bool> ImageStorage::evict_image(terminal::Screen& screen, uint64_t required) {
  struct Candidate {
    Timestamp time;
    uint32_t id;
    bool used;
  };
  std::vector<Candidate> list;
  try {
    list.reserve(images.size());
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  for (const auto& [id, img] : images) list.push_back({img.transmit_time, id, has_placement(id)});
  // Images without placements go first, then older before newer. With A unused at time 5, B placed
  // at time 1 and C unused at time 3, the order is C, A, B. The id settles equal times, so the
  // result does not depend on the hash map's order.
  std::sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
    if (a.used != b.used) return !a.used;
    if (a.time != b.time) return a.time < b.time;
    return a.id < b.id;
  });
  uint64_t freed = 0;
  for (const Candidate& c : list) {
    for (auto it = placements.lower_bound(PlacementKey{c.id, false, 0});
         it != placements.end() && it->first.image_id == c.id;) {
      it = erase_placement(screen, it);
    }
    // The size is read before remove_image, which destroys the data.
    const uint64_t len = images[c.id].data.size();
    log::info(kScope, "evicting image id=%u bytes=%llu", c.id, static_cast<unsigned long long>(len));
    remove_image(c.id);
    freed += len;
    screen.image_storage.dirty = true;
    if (freed >= required) return true;
  }
  return false;
}

// The returned pointer stays valid while other images are added, as unordered_map does not move
// its elements, but not once this image is evicted or deleted. Replacing an image keeps the
// placements of its id unless eviction takes them.
Result<Image*> ImageStorage::add_image(terminal::Screen& screen, Image image) {
  const uint64_t len = image.data.size();
  // Checked before any eviction, so an image that could never fit does not cost the stored ones
  // their place.
  if (len > total_limit) return Error::OutOfMemory;
  // An image still being gathered counts against the budget too.
  const uint64_t in_use = used_bytes();
  if (in_use + len > total_limit) {
    // With a limit of 100, 60 bytes stored, 30 being gathered and 20 new, the excess is 10.
    // Eviction can free stored images but not the one being gathered, so it may fall short.
    const uint64_t excess = in_use + len - total_limit;
    log::info(kScope, "evicting images to make space for %llu bytes", static_cast<unsigned long long>(excess));
    auto evicted = evict_image(screen, excess);
    if (!evicted) return evicted.error();
    if (!*evicted) {
      log::warn(kScope, "failed to evict enough images for required bytes");
      return Error::OutOfMemory;
    }
  }
  try {
    auto [it, inserted] = images.try_emplace(image.id);
    // The old image's bytes leave the total before it is overwritten; otherwise they would be
    // counted for good.
    if (!inserted) total_bytes -= it->second.data.size();
    it->second = std::move(image);
    total_bytes += len;
    screen.image_storage.dirty = true;
    return &it->second;
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
}

void ImageStorage::delete_if_unused(uint32_t image_id) {
  if (!has_placement(image_id)) remove_image(image_id);
}

// Erases each placement that hit accepts and notes its image. Images are dropped after the loop
// for two reasons: hit may look them up to work out a rectangle, and an image counts as unused
// only once all matching placements are gone. An id may be noted several times, and the repeats
// find nothing left to remove.
template <class Hit>
void ImageStorage::remove_placements_if(terminal::Screen& screen, bool delete_data, Hit hit) {
  std::vector<uint32_t> touched;
  for (auto it = placements.begin(); it != placements.end();) {
    if (hit(it->first, it->second)) {
      touched.push_back(it->first.image_id);
      it = erase_placement(screen, it);
    } else {
      ++it;
    }
  }
  if (delete_data) {
    for (const uint32_t id : touched) delete_if_unused(id);
  }
  screen.image_storage.dirty = true;
}

void ImageStorage::delete_by_id(terminal::Screen& screen, uint32_t image_id, uint32_t placement_id, bool delete_data) {
  if (placement_id != 0) {
    // A placement id other than 0 looks up an external key alone, so internal placements are
    // reached by passing 0, which takes all placements of the image.
    auto it = placements.find(PlacementKey{image_id, true, placement_id});
    if (it != placements.end()) erase_placement(screen, it);
  } else {
    for (auto it = placements.lower_bound(PlacementKey{image_id, false, 0});
         it != placements.end() && it->first.image_id == image_id;) {
      it = erase_placement(screen, it);
    }
  }
  // Also reached when no placement matched, so an image without placements is still removed; one
  // with another placement left is kept.
  if (delete_data) delete_if_unused(image_id);
  screen.image_storage.dirty = true;
}

void ImageStorage::delete_intersecting(terminal::Terminal& t, uint16_t x, uint32_t y, bool delete_data,
                                       std::optional<int32_t> z) {
  terminal::Screen& screen = t.screen();
  // The coordinates count from 0 in the active area. If no pin exists for them, nothing is deleted
  // and dirty is not set.
  const auto cell = screen.page_list.pin(terminal::Point{terminal::Point::Tag::active, {x, y}});
  if (!cell) return;
  remove_placements_if(screen, delete_data, [&](const PlacementKey& key, const Placement& p) {
    // An empty z accepts any layer. Testing it first avoids working out a rectangle for placements
    // on other layers.
    if (z && p.z != *z) return false;
    const Image* img = find(key.image_id);
    if (img == nullptr) return false;
    const auto r = p.rect(*img, t);
    return r && cell->is_between(r->top_left, r->bottom_right);
  });
}

void ImageStorage::remove(terminal::Terminal& t, const Delete& d) {
  terminal::Screen& screen = t.screen();
  using S = Delete::Selector;
  switch (d.selector) {
    case S::all: {
      // Virtual placements have no pin and stay, and so do their images in the step below.
      remove_placements_if(screen, d.delete_data,
                           [](const PlacementKey&, const Placement& p) { return p.pin != nullptr; });
      if (d.delete_data) {
        // Images that had no placement to begin with are not noted by remove_placements_if, so all
        // ids are tried here. They are collected first because deleting changes the map being
        // walked.
        std::vector<uint32_t> ids;
        for (const auto& [id, img] : images) ids.push_back(id);
        for (const uint32_t id : ids) delete_if_unused(id);
      }
      return;
    }
    case S::id: delete_by_id(screen, d.image_id, d.placement_id, d.delete_data); return;
    case S::number:
      if (const Image* img = find_by_number(d.image_number)) {
        delete_by_id(screen, img->id, d.placement_id, d.delete_data);
      }
      return;
    // The cursor is passed on unchanged, while the cell selectors below count from 1 and are
    // lowered by one.
    case S::cursor: delete_intersecting(t, screen.cursor.x, screen.cursor.y, d.delete_data, std::nullopt); return;
    case S::frames:
      return;
    case S::cell:
    case S::cell_z:
      if (d.x == 0 || d.y == 0) {
        log::warn(kScope, "delete intersect cell coords must be at least 1");
        return;
      }
      // Zero was turned away above, so the subtraction cannot wrap. The bound keeps the cast to 16
      // bits exact: 65536 becomes 65535, and 65537 is dropped.
      if (d.x - 1 > 65535 || d.y - 1 > 65535) return;
      delete_intersecting(t, static_cast<uint16_t>(d.x - 1), d.y - 1, d.delete_data,
                          d.selector == S::cell_z ? std::optional<int32_t>(d.z) : std::nullopt);
      return;
    case S::range:
      if (d.x == 0 || d.y == 0) {
        log::warn(kScope, "delete range values must be greater than zero");
        return;
      }
      if (d.x > d.y) {
        log::warn(kScope, "delete range 'x' (%u) must be less than or equal to 'y' (%u)", d.x, d.y);
        return;
      }
      // The placements of every image whose id lies in the range.
      remove_placements_if(screen, d.delete_data, [&](const PlacementKey& key, const Placement&) {
        return key.image_id >= d.x && key.image_id <= d.y;
      });
      return;
    case S::column: {
      if (d.x == 0) {
        log::warn(kScope, "delete column must be greater than zero");
        return;
      }
      // No upper check is needed: rect keeps the right edge within the terminal's width, so a
      // column beyond it matches nothing.
      const uint64_t col = d.x - 1;
      remove_placements_if(screen, d.delete_data, [&](const PlacementKey& key, const Placement& p) {
        const Image* img = find(key.image_id);
        if (img == nullptr) return false;
        const auto r = p.rect(*img, t);
        return r && r->top_left.x <= col && col <= r->bottom_right.x;
      });
      return;
    }
    case S::row: {
      if (d.y == 0) {
        log::warn(kScope, "delete row must be greater than zero");
        return;
      }
      if (d.y - 1 > 65535) return;
      const auto row = screen.page_list.pin(terminal::Point{terminal::Point::Tag::active, {0, d.y - 1}});
      if (!row) return;
      remove_placements_if(screen, d.delete_data, [&](const PlacementKey& key, const Placement& p) {
        const Image* img = find(key.image_id);
        if (img == nullptr) return false;
        const auto r = p.rect(*img, t);
        if (!r) return false;
        // With x at 0 in both corners and in row, the comparison depends on the rows alone,
        // wherever the placement sits across the screen.
        const Pin top{r->top_left.node, r->top_left.y, 0};
        const Pin bottom{r->bottom_right.node, r->bottom_right.y, 0};
        return row->is_between(top, bottom);
      });
      return;
    }
    case S::z:
      remove_placements_if(screen, d.delete_data,
                           [&](const PlacementKey&, const Placement& p) { return p.pin != nullptr && p.z == d.z; });
      return;
  }
}

// Works out how many cells a placement covers. Given both columns and rows, it returns them as
// they are. Given one, the other follows from the source's aspect ratio: for a 100 x 50 source, 10
// x 20 pixel cells and 4 columns, the width is 40 pixels, the height 20, and that makes 1 row.
// Given neither, the source size in pixels decides.
ImageStorage::Placement::Grid ImageStorage::Placement::grid(const Image& image, const terminal::Terminal& t) const {
  if (columns != 0 && rows != 0) return {columns, rows};
  // Whole pixels per cell, rounded down: 805 pixels over 80 columns give 10. The test for zero
  // columns avoids a division by zero.
  const uint64_t cell_w = t.cols != 0 ? t.width_px / t.cols : 0;
  const uint64_t cell_h = t.rows != 0 ? t.height_px / t.rows : 0;
  // A source width or height of 0 stands for the full image side.
  const double src_w = source_width != 0 ? source_width : image.width;
  const double src_h = source_height != 0 ? source_height : image.height;
  double px_w = src_w;
  double px_h = src_h;
  if (columns != 0) {
    px_w = static_cast<double>(columns) * static_cast<double>(cell_w);
    px_h = src_w != 0 ? std::round(src_h / src_w * px_w) : 0;
  } else if (rows != 0) {
    px_h = static_cast<double>(rows) * static_cast<double>(cell_h);
    px_w = src_h != 0 ? std::round(src_w / src_h * px_h) : 0;
  }
  // The offset inside the first cell adds to the extent, and a partly covered cell counts in full:
  // 100 pixels with an offset of 5 in 10-pixel cells give 11. A cell size of 0 yields 0 instead of
  // a division by zero.
  const auto cells = [](double px, uint32_t offset, uint32_t term_px, uint16_t count, uint64_t cell) -> uint64_t {
    if (term_px < count || cell == 0) return 0;
    const double total = px + offset;
    if (total <= 0) return 0;
    return static_cast<uint64_t>(std::ceil(total / static_cast<double>(cell)));
  };
  return {cells(px_w, x_offset, t.width_px, t.cols, cell_w), cells(px_h, y_offset, t.height_px, t.rows, cell_h)};
}

std::optional<ImageStorage::Placement::Rect> ImageStorage::Placement::rect(const Image& image,
                                                                           const terminal::Terminal& t) const {
  // A pin marked garbage is treated like a missing one, so position deletes leave such a placement
  // alone.
  if (pin == nullptr || pin->garbage) return std::nullopt;
  const Grid g = grid(image, t);
  Rect r;
  r.top_left = *pin;
  // A grid of no rows or columns still covers its own cell.
  const uint64_t down = g.rows > 0 ? g.rows - 1 : 0;
  r.bottom_right = pin->down_overflow(down).pin;
  const uint64_t right = pin->x + (g.columns > 0 ? g.columns - 1 : 0);
  // Cut at the last column: from x = 78, 5 columns would end at 82, and on an 80-column terminal
  // the edge becomes 79. The sum is done in 64 bits and cut before it is narrowed to 16.
  r.bottom_right.x = static_cast<uint16_t>(std::min<uint64_t>(right, t.cols > 0 ? t.cols - 1 : 0));
  return r;
}

}  // namespace halvane::kitty
