// The escape-sequence state machine byte by byte, every action it emits
// dispatched (CSI and ESC sequences to handler actions, SGR parameters to
// attributes) and written in its text form, as the log and the recorder do.
#include <cstdint>
#include <optional>

#include "support/fuzz_support.h"
#include "vt/action.h"
#include "vt/dispatch.h"
#include "vt/format.h"
#include "vt/osc_dispatch.h"
#include "vt/osc_format.h"
#include "vt/parser.h"
#include "vt/sgr.h"

namespace {

using namespace halvane::vt;

// Stands in for a terminal as the receiver of the dispatchers' actions: each one is counted and
// its name looked up, but nothing is applied.
struct CountingSink final : ActionSink {
  void emit(const Action& a) override {
    ++count;
    (void)action_name(a.tag);
  }
  size_t count = 0;
};

void sgr_attributes(const CsiRecord& csi) {
  sgr::Parser p(csi.params, csi.params_sep);
  size_t n = 0;
  while (const std::optional<halvane::terminal::sgr::Attribute> a = p.next()) {
    (void)halvane::terminal::sgr::tag_name(a->tag);
    // Bounds the loop: three parameters may give at most four attributes, and an empty list at
    // most one. A decoder that stopped advancing would fail here instead of spinning.
    FUZZ_CHECK(++n <= csi.params.size() + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Made anew for each input, so no half-read sequence carries over and a failing input reproduces
  // alone.
  Parser parser;
  CountingSink sink;
  for (size_t i = 0; i < size; ++i) {
    const ParserStep step = parser.next(data[i]);
    for (int k = 0; k < 3; ++k) {
      // An empty slot is skipped rather than ending the step, so a filled one after it is still
      // dispatched.
      if (!step.present[k]) continue;
      const ParserAction& a = step.actions[k];
      FixedSink<256> text;
      (void)format_action(text, a);
      switch (a.tag) {
        case ParserAction::Tag::execute: dispatch_execute(static_cast<uint8_t>(a.value), sink); break;
        case ParserAction::Tag::esc_dispatch: dispatch_esc(a.esc(), sink); break;
        case ParserAction::Tag::csi_dispatch:
          FUZZ_CHECK(a.csi.params.size() <= kMaxParams && a.csi.intermediates.size() <= kMaxIntermediates);
          // With intermediates, a final 'm' is not SGR; such a sequence goes to dispatch_csi
          // alone.
          if (a.csi.final == 'm' && a.csi.intermediates.empty()) sgr_attributes(a.csi);
          dispatch_csi(a.csi, sink);
          break;
        case ParserAction::Tag::osc_dispatch:
          // The command may be null, and both calls below dereference it.
          if (a.osc != nullptr) {
            StringSink osc_text;
            (void)format_osc_command(osc_text, *a.osc);
            (void)route_osc_command(*a.osc);
          }
          break;
        default: break;
      }
    }
  }
  return 0;
}
