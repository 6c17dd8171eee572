#include "kitty/graphics_exec.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "platform/heap.h"
#include "platform/log.h"
#include "terminal/terminal.h"

namespace halvane::kitty {
namespace {

constexpr const char* kScope = "kitty_gfx";

// A base the screen's clear counter is moved to when bound: a full reset
// starts the counter again from 0, far below it.
constexpr uint64_t kClearBase = uint64_t{1} << 48;

// Images released at once by a reset whose memory is worth handing back:
// small images live in the heap, which keeps what is freed.
constexpr uint64_t kGiveBackBytes = 1 << 20;

void give_back_if_large(uint64_t released) {
  if (released >= kGiveBackBytes) heap::give_back_freed();
}

// Frees bytes no terminal state refers to any more, with the lock let go.
void release(std::vector<uint8_t> bytes, const RunUnlocked& unlocked) {
  run_unlocked(unlocked, [&] {
    const uint64_t size = bytes.size();
    std::vector<uint8_t>().swap(bytes);
    give_back_if_large(size);
  });
}

Response message(const char* text, uint32_t id = 0, uint32_t number = 0, uint32_t placement = 0) {
  return Response{text, id, number, placement};
}

}  // namespace

ImageStorage& Graphics::active(terminal::Terminal& t) { return storage(t, t.screens.active_key); }

ImageStorage& Graphics::storage(terminal::Terminal& t, terminal::ScreenKey key) {
  const auto k = static_cast<size_t>(key);
  Binding& b = bindings_[k];
  terminal::Screen* screen = t.screens.get(key);
  if (b.screen != screen || b.replacement_count != t.screens.replacement_counts[k]) {
    // The screen that held the pins was destroyed with its page list.
    const uint64_t released = b.storage.used_bytes();
    b.storage.forget();
    b.storage = ImageStorage{};
    ++replaced_;
    give_back_if_large(released);
    b.screen = screen;
    b.replacement_count = t.screens.replacement_counts[k];
    b.seen_clears = 0;
    b.applied_limit = ImageStorage::kDefaultLimit;
  }
  if (screen == nullptr) return b.storage;
  terminal::ImageStorage& stub = screen->image_storage;

  if (stub.placements_cleared < kClearBase) {
    // Fresh: a new binding, or a full reset since the last visit.
    if (b.seen_clears != 0) {
      const uint64_t released = b.storage.used_bytes();
      b.storage.deinit(*screen);
      b.storage = ImageStorage{};
      ++replaced_;
      b.applied_limit = ImageStorage::kDefaultLimit;
      give_back_if_large(released);
    }
    stub.placements_cleared = kClearBase;
    b.seen_clears = kClearBase;
  } else if (stub.placements_cleared != b.seen_clears) {
    // The whole display was erased: every placement goes, and unused images.
    b.seen_clears = stub.placements_cleared;
    b.storage.remove(t, Delete{Delete::Selector::all, true});
    stub.dirty = true;
  }
  if (stub.total_limit != b.applied_limit || b.storage.total_limit != stub.total_limit) {
    if (const Status st = b.storage.set_limit(*screen, stub.total_limit); st) {
      b.applied_limit = stub.total_limit;
    } else {
      stub.total_limit = b.storage.total_limit;
    }
  }
  return b.storage;
}

Status Graphics::set_limit(terminal::Terminal& t, uint64_t limit) {
  for (const auto key : {terminal::ScreenKey::primary, terminal::ScreenKey::alternate}) {
    terminal::Screen* screen = t.screens.get(key);
    if (screen == nullptr) continue;
    ImageStorage& s = storage(t, key);
    if (const Status st = s.set_limit(*screen, limit); !st) return st;
    screen->image_storage.total_limit = limit;
    screen->options.image_storage_limit = limit;
    bindings_[static_cast<size_t>(key)].applied_limit = limit;
  }
  return {};
}

void Graphics::deinit(terminal::Terminal& t) {
  for (const auto key : {terminal::ScreenKey::primary, terminal::ScreenKey::alternate}) {
    Binding& b = bindings_[static_cast<size_t>(key)];
    if (b.screen != nullptr && b.screen == t.screens.get(key) &&
        b.replacement_count == t.screens.replacement_counts[static_cast<size_t>(key)]) {
      b.storage.deinit(*b.screen);
    } else {
      b.storage.forget();
    }
    b = Binding{};
  }
}

std::optional<Response> Graphics::execute(terminal::Terminal& t, const Command& command, const RunUnlocked& unlocked) {
  ImageStorage& store = active(t);
  if (store.total_limit == 0) return std::nullopt;
  uint8_t quiet = command.quiet;

  Response r;
  using A = Command::Action;
  switch (command.action) {
    case A::transmit:
    case A::transmit_and_display:
      if (store.loading) {
        if (command.quiet == 1 || command.quiet == 2) {
          store.loading->quiet = command.quiet;
        } else {
          quiet = store.loading->quiet;
        }
      }
      r = transmit(t, command, unlocked);
      break;
    case A::query: {
      const Transmission& tr = command.transmission;
      if (tr.image_id == 0) {
        r = message("EINVAL: image ID required");
        break;
      }
      const uint8_t permissions = t.screen().image_storage.loading_limits;
      const char* text = "OK";
      run_unlocked(unlocked, [&] {
        auto loaded = LoadingImage::init(command, permissions);
        if (!loaded) text = error_response(loaded.error());
      });
      r = message(text, tr.image_id, tr.image_number, tr.placement_id);
      break;
    }
    case A::display:
      r = display(t, command.display, quiet);
      break;
    case A::delete_:
      store.remove(t, command.del);
      r = message("OK");
      break;
    case A::animation_frame:
    case A::animation_control:
    case A::animation_composition:
      r = message("ERROR: unimplemented action");
      break;
  }

  if (!r.ok()) log::warn(kScope, "erroneous kitty graphics response: %s", r.message.c_str());
  if (quiet == 2 || (quiet == 1 && r.ok())) return std::nullopt;
  return r;
}

Response Graphics::transmit(terminal::Terminal& t, const Command& command, const RunUnlocked& unlocked) {
  const Transmission& tr = command.transmission;
  if (tr.image_id != 0 && tr.image_number != 0) {
    return message("EINVAL: image ID and number are mutually exclusive");
  }
  // A later chunk names no image as a rule: its failure is answered with
  // the ids the transmission began with.
  Response failure = message("", tr.image_id, tr.image_number, tr.placement_id);
  if (const LoadingImage* gathering = active(t).loading.get()) {
    const Image& first = gathering->image;
    failure = message("", first.implicit_id ? 0 : first.id, first.number, gathering->placement_id);
  }
  auto loaded = load_and_add_image(t, command, unlocked);
  if (!loaded) {
    failure.message = error_response(loaded.error());
    return failure;
  }
  if (loaded->more_chunks) return message("OK");
  Image& img = *loaded->image;
  const bool implicit = img.implicit_id;
  Response r;
  if (loaded->display) {
    Display d = *loaded->display;
    d.image_id = img.id;
    r = display(t, d, command.quiet);
  } else {
    r = message("OK", img.id, tr.image_number, tr.placement_id);
  }
  if (implicit) r.image_id = r.image_number = r.placement_id = 0;
  return r;
}

// A continuation chunk's bytes, after room was made for them. A chunk that
// grows the buffer copies everything gathered so far: that is done with the
// lock let go and the image out of the storage, and it goes back only when
// no storage was replaced meanwhile (a reset drops it, as it drops an image
// being gathered).
Status Graphics::gather(terminal::Terminal& t, std::span<const uint8_t> bytes, const RunUnlocked& unlocked) {
  ImageStorage& store = active(t);
  const uint64_t after = store.used_bytes() + bytes.size();
  if (after > store.total_limit) {
    auto evicted = store.evict_image(t.screen(), after - store.total_limit);
    if (!evicted) return evicted.error();
    if (!*evicted) {
      log::warn(kScope, "failed to evict enough images for required bytes");
      return Error::OutOfMemory;
    }
  }
  const std::vector<uint8_t>& gathered = store.loading->data;
  if (!unlocked || gathered.capacity() - gathered.size() >= bytes.size()) return store.loading->add_data(bytes);
  std::unique_ptr<LoadingImage> taken = std::move(store.loading);
  const uint64_t replaced = replaced_;
  Status st;
  run_unlocked(unlocked, [&] { st = taken->add_data(bytes); });
  ImageStorage& now = active(t);
  if (replaced_ == replaced && &now == &store) {
    now.loading = std::move(taken);
  } else {
    run_unlocked(unlocked, [&] { taken.reset(); });
  }
  return st;
}

Result<Graphics::Loaded> Graphics::load_and_add_image(terminal::Terminal& t, const Command& command,
                                                      const RunUnlocked& unlocked) {
  const bool more = command.transmission.more_chunks;
  ImageStorage& store = active(t);
  if (store.loading) {
    // A continuation chunk: only its payload and its more-chunks flag count.
    if (store.loading->refused) {
      // Answered when it was refused; the rest of it is dropped.
      if (!more) store.loading.reset();
      return Loaded{nullptr, std::nullopt, true};
    }
    const Status st = gather(t, command.data, unlocked);
    ImageStorage& now = active(t);
    if (!now.loading) return Loaded{nullptr, std::nullopt, true};  // a reset dropped it meanwhile
    if (!st) {
      // Refused: the bytes gathered go back to the system at once, not when
      // the last chunk comes (if ever).
      std::vector<uint8_t> gathered = now.loading->refuse();
      if (!more) now.loading.reset();
      release(std::move(gathered), unlocked);
      return st.error();
    }
    if (more) return Loaded{nullptr, std::nullopt, true};
    return finish(t, std::move(now.loading), unlocked);
  }

  const uint8_t permissions = t.screen().image_storage.loading_limits;
  Result<LoadingImage> init = Error::InternalError;
  run_unlocked(unlocked, [&] { init = LoadingImage::init(command, permissions); });
  if (!init) return init.error();
  std::unique_ptr<LoadingImage> img;
  try {
    img = std::make_unique<LoadingImage>(std::move(*init));
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  // Looked up again: the terminal may have changed while the lock was let go.
  ImageStorage& now = active(t);
  if (img->image.id == 0) {
    img->image.id = now.next_image_id++;
    if (img->image.number == 0) img->image.implicit_id = true;
  }
  if (more) {
    if (img->data.size() + now.total_bytes > now.total_limit) {
      const uint64_t excess = img->data.size() + now.total_bytes - now.total_limit;
      auto evicted = now.evict_image(t.screen(), excess);
      if (!evicted) return evicted.error();
      if (!*evicted) return Error::OutOfMemory;
    }
    now.loading = std::move(img);
    return Loaded{nullptr, std::nullopt, true};
  }
  return finish(t, std::move(img), unlocked);
}

// Inflates and decodes without the lock, then stores on the screen active by then.
Result<Graphics::Loaded> Graphics::finish(terminal::Terminal& t, std::unique_ptr<LoadingImage> img,
                                          const RunUnlocked& unlocked) {
  const uint64_t gathered = img->data.size();
  Result<Image> done = Error::InternalError;
  run_unlocked(unlocked, [&] {
    done = img->complete();
    if (done) return;
    img.reset();
    give_back_if_large(gathered);
  });
  if (!done) return done.error();
  const uint64_t size = done->data.size();
  auto stored = active(t).add_image(t.screen(), std::move(*done));
  if (!stored) {
    run_unlocked(unlocked, [&] { give_back_if_large(size); });
    return stored.error();
  }
  return Loaded{*stored, img->display, false};
}

Response Graphics::display(terminal::Terminal& t, const Display& d, uint8_t) {
  if (d.image_id == 0 && d.image_number == 0) return message("EINVAL: image ID or number required");
  ImageStorage& store = active(t);
  terminal::Screen& screen = t.screen();
  const Image* img = d.image_id != 0 ? store.find(d.image_id) : store.find_by_number(d.image_number);
  if (img == nullptr) return message("ENOENT: image not found", d.image_id, d.image_number, d.placement_id);
  const uint32_t image_id = img->id;

  ImageStorage::Pin* pin = nullptr;
  if (!d.virtual_placement) {
    auto tracked = screen.page_list.track_pin(*screen.cursor.pin);
    if (!tracked) {
      log::warn(kScope, "failed to create pin for Kitty graphics err=error.%s", terminal::error_name(tracked.error()));
      return message("EINVAL: failed to prepare terminal state", image_id, d.image_number, d.placement_id);
    }
    pin = *tracked;
  } else if (d.parent_id != 0) {
    return message("EINVAL: virtual placement cannot refer to a parent", image_id, d.image_number, d.placement_id);
  }

  const ImageStorage::PlacementKey key = d.placement_id != 0
                                             ? ImageStorage::PlacementKey{image_id, true, d.placement_id}
                                             : ImageStorage::PlacementKey{image_id, false, store.next_internal_placement_id++};
  ImageStorage::Placement p;
  p.pin = pin;
  p.x_offset = d.x_offset;
  p.y_offset = d.y_offset;
  p.source_x = d.source_x;
  p.source_y = d.source_y;
  p.source_width = d.source_width;
  p.source_height = d.source_height;
  p.columns = d.columns;
  p.rows = d.rows;
  p.z = d.z;
  try {
    auto [it, inserted] = store.placements.try_emplace(key);
    if (!inserted && it->second.pin != nullptr) screen.page_list.untrack_pin(it->second.pin);
    it->second = p;
  } catch (const std::bad_alloc&) {
    if (pin != nullptr) screen.page_list.untrack_pin(pin);
    return message("ENOMEM: out of memory", image_id, d.image_number, d.placement_id);
  }
  screen.image_storage.dirty = true;

  if (pin != nullptr && d.cursor_movement == Display::CursorMovement::after) {
    const ImageStorage::Placement::Grid g = p.grid(*img, t);
    // Clamped: past scrolling the whole screen away, more line feeds only add
    // blank scrollback, and a huge row count must not stall the terminal.
    const uint64_t feeds = std::min<uint64_t>(g.rows, uint64_t{t.rows} * 2);
    for (uint64_t i = 0; i < feeds; ++i) {
      if (const terminal::Status st = t.index(); !st) {
        log::warn(kScope, "failed to move cursor: error.%s", terminal::error_name(st.error()));
        break;
      }
    }
    const uint64_t col = std::min<uint64_t>(uint64_t{pin->x} + g.columns + 1, t.cols);
    t.set_cursor_pos(t.screen().cursor.y, static_cast<uint16_t>(col));
  }
  return message("OK", image_id, d.image_number, d.placement_id);
}

}  // namespace halvane::kitty
