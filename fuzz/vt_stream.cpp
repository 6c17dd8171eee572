// The VT stream into a small terminal: every action applied, with resizes
// (reflowing or not), viewport scrolls and full resets mixed in between
// pieces of the stream. The stream bytes come first in the input; the size
// and the operations are read from its end, so a recorded program output
// works as a seed as it is.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "support/fuzz_support.h"
#include "support/terminal_check.h"
#include "platform/allocator.h"
#include "terminal/modes.h"
#include "support/page_cache.h"
#include "vt/plain_text.h"
#include "vt/stream.h"
#include "vt/stream_terminal.h"

namespace {

using namespace halvane;

struct Op {
  size_t at = 0;  // stream offset the operation runs before
  uint8_t kind = 0;
  uint16_t a = 0, b = 0;
};

// Whether the operation changes the page structure (the ones worth a full
// check of every page right after).
bool resizes(const Op& op) { return op.kind % 8 <= 2; }

void apply(terminal::Terminal& t, const Op& op) {
  using terminal::PageList;
  auto& list = t.screen().page_list;
  switch (op.kind % 8) {
    case 0:
    case 1:
      (void)t.resize(static_cast<uint16_t>(1 + op.a % 48), static_cast<uint16_t>(1 + op.b % 24));
      break;
    case 2: {
      // Without wraparound the primary screen is resized without reflow.
      const bool wrap = t.modes.get(terminal::modes::mode::wraparound);
      t.modes.set(terminal::modes::mode::wraparound, false);
      (void)t.resize(static_cast<uint16_t>(1 + op.a % 48), static_cast<uint16_t>(1 + op.b % 24));
      t.modes.set(terminal::modes::mode::wraparound, wrap);
      break;
    }
    case 3: list.scroll(PageList::Scroll::delta_rows(static_cast<int16_t>(op.a))); break;
    case 4: list.scroll(PageList::Scroll::to_top()); break;
    case 5: list.scroll(PageList::Scroll::delta_prompts(static_cast<int8_t>(op.a))); break;
    case 6: list.scroll(PageList::Scroll::to_row(op.a)); break;
    case 7: list.scroll(PageList::Scroll::to_active()); break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  terminal::Terminal::Options options;
  options.cols = static_cast<uint16_t>(1 + in.ConsumeIntegralInRange<unsigned>(0, 47));
  options.rows = static_cast<uint16_t>(1 + in.ConsumeIntegralInRange<unsigned>(0, 23));
  static constexpr uint64_t kScrollback[] = {0, 100'000, 1'000'000};
  options.max_scrollback = kScrollback[in.ConsumeIntegralInRange<unsigned>(0, 2)];
  std::vector<Op> ops(in.ConsumeIntegralInRange<size_t>(0, 6));
  for (Op& op : ops) {
    op.at = in.ConsumeIntegral<uint16_t>();
    op.kind = in.ConsumeIntegral<uint8_t>();
    op.a = in.ConsumeIntegral<uint16_t>();
    op.b = in.ConsumeIntegral<uint16_t>();
  }
  const std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();
  for (Op& op : ops) op.at = bytes.empty() ? 0 : op.at % (bytes.size() + 1);
  std::stable_sort(ops.begin(), ops.end(), [](const Op& x, const Op& y) { return x.at < y.at; });

  terminal::Terminal t;
  if (!t.init(heap_allocator(), fuzz::page_cache(), options)) return 0;
  size_t replied = 0;
  auto stream = std::make_unique<vt::Stream<vt::TerminalHandler>>(
      vt::TerminalHandler(t, [&](std::string_view reply) { replied += reply.size(); }));
  size_t done = 0;
  for (const Op& op : ops) {
    stream->next_bytes(std::span<const uint8_t>(bytes.data() + done, op.at - done));
    done = op.at;
    // Every page's own check visits each of its rows: it runs after the
    // resizes, which rebuild the pages, and at the end; before each operation
    // the structure alone.
    fuzz::check_terminal(t, fuzz::Depth::structure);
    apply(t, op);
    if (resizes(op)) fuzz::check_terminal(t);
  }
  stream->next_bytes(std::span<const uint8_t>(bytes.data() + done, bytes.size() - done));
  fuzz::check_terminal(t);
  (void)vt::plain_text(t, true);
  return 0;
}
