// Kitty graphics commands as a program writes them, amid ordinary output:
// the VT stream drives a small terminal, its APC strings go through the APC
// handler into the graphics executor with a small storage limit. Only the
// direct medium is allowed, so no input reads or deletes a file. After every
// command the terminal's structure holds and every placement's pin is one
// its screen tracks; every page passes its own check halfway, where the
// input may resize the terminal, and at the end.
#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <vector>

#include "kitty/apc.h"
#include "kitty/graphics_exec.h"
#include "support/fuzz_support.h"
#include "support/terminal_check.h"
#include "platform/allocator.h"
#include "support/page_cache.h"
#include "vt/stream.h"
#include "vt/stream_terminal.h"

namespace {

using namespace halvane;

void check_placements(terminal::Terminal& t, kitty::Graphics& g, fuzz::Depth depth) {
  fuzz::check_terminal(t, depth);
  for (const auto key : {terminal::ScreenKey::primary, terminal::ScreenKey::alternate}) {
    terminal::Screen* s = t.screens.get(key);
    if (s == nullptr) continue;
    const kitty::ImageStorage& store = g.storage(t, key);
    for (const auto& [k, placement] : store.placements) {
      FUZZ_CHECK(store.images.count(k.image_id) == 1);
      if (placement.pin != nullptr) FUZZ_CHECK(s->page_list.tracked_pins.count(placement.pin) == 1);
    }
    uint64_t bytes = 0;
    for (const auto& [id, image] : store.images) bytes += image.data.size();
    FUZZ_CHECK(bytes == store.total_bytes);
  }
}

struct Handler {
  vt::TerminalHandler term;
  kitty::Graphics* graphics;
  kitty::apc::Handler apc;
  size_t replies = 0;

  void vt(const vt::Action& a) {
    switch (a.tag) {
      case vt::ActionTag::apc_start: return apc.start();
      case vt::ActionTag::apc_put: return apc.feed(static_cast<uint8_t>(a.value));
      case vt::ActionTag::apc_end:
        if (auto cmd = apc.end(); cmd && cmd->kind == kitty::apc::Command::Kind::kitty) {
          std::string wire;
          if (auto r = graphics->execute(*term.term, cmd->kitty)) r->encode(wire);
          replies += wire.size();
          check_placements(*term.term, *graphics, fuzz::Depth::structure);
        }
        return;
      default: return term.vt(a);
    }
  }
  void print_run(std::span<const uint32_t> run) { term.print_run(run); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  terminal::Terminal::Options o;
  o.cols = static_cast<uint16_t>(1 + in.ConsumeIntegralInRange<unsigned>(0, 39));
  o.rows = static_cast<uint16_t>(1 + in.ConsumeIntegralInRange<unsigned>(0, 19));
  o.max_scrollback = in.ConsumeBool() ? 0 : 200'000;
  static constexpr uint64_t kLimits[] = {64, 4096, 1 << 20};
  o.image_storage_limit = kLimits[in.ConsumeIntegralInRange(0, 2)];
  o.image_loading_limits = 0;
  const bool resize = in.ConsumeBool();
  const uint16_t resize_cols = static_cast<uint16_t>(1 + in.ConsumeIntegralInRange<unsigned>(0, 39));
  const uint16_t resize_rows = static_cast<uint16_t>(1 + in.ConsumeIntegralInRange<unsigned>(0, 19));
  const std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();

  terminal::Terminal t;
  if (!t.init(heap_allocator(), fuzz::page_cache(), o)) return 0;
  t.width_px = o.cols * 8u;
  t.height_px = o.rows * 16u;
  kitty::Graphics graphics;
  {
    auto stream = std::make_unique<vt::Stream<Handler>>(Handler{vt::TerminalHandler(t), &graphics, kitty::apc::Handler()});
    const size_t half = bytes.size() / 2;
    stream->next_bytes(std::span<const uint8_t>(bytes.data(), half));
    if (resize) {
      (void)t.resize(resize_cols, resize_rows);
      t.width_px = resize_cols * 8u;
      t.height_px = resize_rows * 16u;
    }
    check_placements(t, graphics, fuzz::Depth::pages);
    stream->next_bytes(std::span<const uint8_t>(bytes.data() + half, bytes.size() - half));
  }
  check_placements(t, graphics, fuzz::Depth::pages);
  graphics.deinit(t);
  return 0;
}
