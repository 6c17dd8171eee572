/*
 * Turns the terminal's kitty image storage into a sorted list of on-screen rectangles, and keeps
 * pixel copies and textures in step with it. Each frame kitty_update comes first: it marks images
 * gone from storage, culls placements outside the viewport, lets prep_image copy new pixels, and
 * sorts the result. upload_and_unload then erases the marked images and uploads waiting pixels,
 * after which draw finds each placement's image by its id. The two end indices set by the sort cut
 * placements into layers, so they hold only until that list is changed again.
 */
#include "renderer/image_state.h"

#include <algorithm>
#include <new>

#include "platform/log.h"
#include "renderer/image_placeholder.h"
#include "terminal/terminal.h"

namespace halvane::renderer::image {

namespace {

constexpr const char* kScope = "renderer_image";

// The screen row of a pin, counted from the top of the scrollback.
std::optional<uint64_t> screen_row(const terminal::PageList& list, const terminal::PageList::Pin& pin) {
  const auto point = list.point_from_pin(terminal::Point::Tag::screen, pin);
  if (!point) return std::nullopt;
  return point->coord.y;
}

// Scales `length` by numerator / denominator, truncated; 0 for no denominator.
uint32_t scaled(uint64_t numerator, uint64_t denominator, uint64_t length) {
  if (denominator == 0) return 0;
  return static_cast<uint32_t>(static_cast<double>(numerator) / static_cast<double>(denominator) *
                               static_cast<double>(length));
}

}  // namespace

Source source_of(const kitty::Image& image) {
  // Stored PNGs are already decoded to RGBA.
  const Format format = image.format == kitty::Format::rgb ? Format::rgb : Format::rgba;
  // The span borrows the stored bytes, so the kitty image must stay in place until prep_image has
  // copied them.
  return Source{image.data, image.width, image.height, format};
}

std::string Id::format() const {
  if (tag == Tag::overlay) return ".{ .overlay = void }";
  return ".{ .kitty = " + std::to_string(kitty) + " }";
}

shaders::Image instance_of(const Placement& p) {
  shaders::Image r;
  // The column goes first. A negative row stays negative, so an image starting one row above the
  // viewport gets -1.
  r.grid_pos = {static_cast<float>(p.column), static_cast<float>(p.row)};
  r.cell_offset = {static_cast<float>(p.cell_offset_x), static_cast<float>(p.cell_offset_y)};
  r.source_rect = {static_cast<float>(p.source_x), static_cast<float>(p.source_y),
                   static_cast<float>(p.source_width), static_cast<float>(p.source_height)};
  r.dest_size = {static_cast<float>(p.width), static_cast<float>(p.height)};
  return r;
}

Status State::add_placement(const Placement& placement) {
  try {
    placements.push_back(placement);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return {};
}

void State::kitty_update(terminal::Terminal& t, const kitty::ImageStorage& storage, uint32_t cell_width,
                         uint32_t cell_height) {
  placements.clear();
  has_virtual_placements = false;

  for (auto& [id, entry] : images) {
    // Marked rather than erased, so the texture can still be drawn until upload_and_unload removes
    // the entry.
    if (id.tag == Id::Tag::kitty && storage.find(id.kitty) == nullptr) entry.image.mark_for_unload();
  }

  const terminal::PageList& list = t.screen().page_list;
  const auto viewport_top = screen_row(list, list.get_top_left(terminal::Point::Tag::viewport));
  const uint64_t top = viewport_top.value_or(0);
  // Inclusive: ten rows with top 1 end at row 10. If the viewport's pin has no row, top falls back
  // to 0, but the loop then skips the pinned placements anyway.
  const uint64_t bottom = top + (t.rows > 0 ? t.rows - 1 : 0);
  // The terminal's own cell size sizes placements given in cells.
  const uint32_t term_cell_w = t.cols != 0 ? t.width_px / t.cols : 0;
  const uint32_t term_cell_h = t.rows != 0 ? t.height_px / t.rows : 0;

  for (const auto& [key, placement] : storage.placements) {
    if (placement.pin == nullptr) {
      // Without a pin there is no rectangle to compute here; the flag asks for the placeholder
      // pass after the loop.
      has_virtual_placements = true;
      continue;
    }
    const kitty::Image* img = storage.find(key.image_id);
    if (img == nullptr) {
      log::warn(kScope, "missing image for placement, ignoring image_id=%u", key.image_id);
      continue;
    }
    const auto rect = placement.rect(*img, t);
    if (!rect) continue;
    const auto first_row = screen_row(list, rect->top_left);
    const auto last_row = screen_row(list, rect->bottom_right);
    if (!first_row || !last_row || !viewport_top) continue;
    // Both ends are absolute rows, so a partly visible image passes. Culling before prep_image
    // avoids copying pixels for a placement that is off screen.
    if (*first_row > bottom || *last_row < top) continue;

    const Id id = Id::kitty_image(img->id);
    Status st = prep_image(id, img->transmit_time, source_of(*img));
    if (st) {
      Placement p;
      p.image_id = id;
      // The start is clamped first so that the unsigned subtraction below cannot wrap: x=9, w=2 on
      // an image 4 wide starts at 4 and leaves a width of 0.
      p.source_x = std::min(placement.source_x, img->width);
      p.source_y = std::min(placement.source_y, img->height);
      p.source_width = placement.source_width != 0 ? std::min(placement.source_width, img->width - p.source_x)
                                                   : img->width;
      p.source_height = placement.source_height != 0
                            ? std::min(placement.source_height, img->height - p.source_y)
                            : img->height;
      const uint32_t w = p.source_width;
      const uint32_t h = p.source_height;
      const uint32_t c = placement.columns;
      const uint32_t r = placement.rows;
      if (c == 0 && r == 0) {
        p.width = w;
        p.height = h;
      } else if (c == 0) {
        p.height = r * term_cell_h;
        p.width = scaled(w, h, p.height);
      } else if (r == 0) {
        p.width = c * term_cell_w;
        // The missing side follows the source rectangle's ratio: 4 columns of 8 pixels show a 4 x
        // 2 image 32 wide and 2 / 4 * 32 = 16 high.
        p.height = scaled(h, w, p.width);
      } else {
        p.width = c * term_cell_w;
        p.height = r * term_cell_h;
      }
      // A side can be 0 from an empty source rectangle, a terminal without a pixel size, or
      // truncation in scaled.
      if (p.width == 0 || p.height == 0) continue;
      p.column = rect->top_left.x;
      // Subtracted as signed values: first row 0 under top 1 must give -1, not a huge unsigned
      // number.
      p.row = static_cast<int32_t>(static_cast<int64_t>(*first_row) - static_cast<int64_t>(top));
      p.z = placement.z;
      p.cell_offset_x = placement.x_offset;
      p.cell_offset_y = placement.y_offset;
      st = add_placement(p);
    }
    if (!st) log::warn(kScope, "error preparing kitty placement err=error.%s", error_name(st.error()));
  }

  // Runs before the sort so that placements it appends get their place by z as well. Only this
  // pass uses the renderer's cell size.
  if (has_virtual_placements) add_placeholder_placements(*this, t, storage, cell_width, cell_height);

  sort_placements();
  // Cleared even when placements were skipped or failed above. The flag is reached through t
  // because storage is const, so both must refer to the same screen.
  t.screen().image_storage.dirty = false;
}

void State::sort_placements() {
  // Lowest z first, then kitty images before overlays, then by image id. Being stable, the sort
  // keeps placements equal in all three in the order they were added.
  std::stable_sort(placements.begin(), placements.end(), [](const Placement& a, const Placement& b) {
    if (a.z != b.z) return a.z < b.z;
    if (a.image_id.tag != b.image_id.tag) return a.image_id.tag == Id::Tag::kitty;
    return a.image_id.kitty < b.image_id.kitty;
  });
  // Index of the first placement whose z is at least the given one, which needs the sort above.
  // For z values -1073741825, -1073741824, -1, -1, 0, 5 the two ends become 1 and 4.
  const auto first_at_least = [&](int32_t z) {
    const auto it = std::lower_bound(placements.begin(), placements.end(), z,
                                     [](const Placement& p, int32_t v) { return p.z < v; });
    return static_cast<uint32_t>(it - placements.begin());
  };
  below_backgrounds_end = first_at_least(kBelowBackgroundsZ);
  below_text_end = first_at_least(0);
}

Status State::prep_image(Id id, kitty::Timestamp transmit_time, const Source& source) {
  const auto it = images.find(id);
  if (it != images.end() && it->second.transmit_time == transmit_time) return {};

  const auto fail = [&](Error error) -> Status {
    log::warn(kScope, "error preparing image for upload err=error.%s", error_name(error));
    return error;
  };
  PendingData data;
  data.width = source.width;
  data.height = source.height;
  data.format = source.format;
  // Checked before anything is copied or divided by.
  if (source.width == 0 || source.height == 0) return fail(Error::ZeroSize);
  // Widened before multiplying: 40000 x 40000 RGBA needs 6.4 billion bytes, which would wrap in 32
  // bits.
  const uint64_t bytes = uint64_t{source.width} * source.height * bytes_per_pixel(source.format);
  if (source.pixels.size() < bytes) return fail(Error::ShortData);
  try {
    data.pixels.assign(source.pixels.begin(), source.pixels.begin() + static_cast<ptrdiff_t>(bytes));
  } catch (const std::bad_alloc&) {
    // Unlike the other failures, running out of memory for the copy also gives up the image
    // already held.
    if (it != images.end()) it->second.image.mark_for_unload();
    return Error::OutOfMemory;
  }
  // Converted before it replaces anything, so a failure leaves the image as it was.
  if (const Status st = convert_to_rgba(data); !st) return fail(st.error());

  try {
    if (it != images.end()) {
      it->second.image.mark_for_replace(std::move(data));
      // Stored only once the new pixels are in. After an earlier failure the old time remains, so
      // the next update tries again.
      it->second.transmit_time = transmit_time;
    } else {
      images.emplace(id, Entry{Image(std::move(data)), transmit_time});
    }
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return {};
}

void State::upload_and_unload(const TextureMaker& make) {
  for (auto it = images.begin(); it != images.end();) {
    Image& image = it->second.image;
    // Tested before the upload so that no texture is made for an image about to go.
    if (image.unloading()) {
      it = images.erase(it);
      continue;
    }
    if (image.needs_upload()) {
      if (const Status st = image.upload(make); !st) {
        log::warn(kScope, "error uploading image to GPU err=error.%s", error_name(st.error()));
      }
    }
    ++it;
  }
}

std::span<const Placement> State::layer(Layer layer) const {
  // The first three layers are adjacent slices that together cover the list once. A placement
  // appended after the sort would land in above_text whatever its z.
  const std::span<const Placement> all(placements);
  switch (layer) {
    case Layer::below_backgrounds: return all.subspan(0, below_backgrounds_end);
    case Layer::below_text: return all.subspan(below_backgrounds_end, below_text_end - below_backgrounds_end);
    case Layer::above_text: return all.subspan(below_text_end);
    case Layer::overlay: return overlay_placements;
  }
  return {};
}

void State::draw(Layer which, const DrawFn& draw) const {
  for (const Placement& p : layer(which)) {
    const auto it = images.find(p.image_id);
    if (it == images.end()) {
      log::warn(kScope, "image not found for placement image_id=%s", p.image_id.format().c_str());
      continue;
    }
    const Image& image = it->second.image;
    // The entry may exist before its first upload, or after one that failed. Only this placement
    // is skipped; the rest of the layer is still drawn.
    if (!image.drawable()) {
      log::warn(kScope, "image not ready for placement image_id=%s", p.image_id.format().c_str());
      continue;
    }
    draw(*image.texture(), instance_of(p));
  }
}

}  // namespace halvane::renderer::image
