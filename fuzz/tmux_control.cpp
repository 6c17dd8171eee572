// tmux control mode as a program's output carries it: the bytes follow the
// DCS 1000 p hook through a VT stream, in pieces whose sizes the input
// picks, into the line reader and the viewer (a later ESC \ ends the session;
// another hook starts one again). Host commands are queued at offsets the
// input picks, one of them sending another from inside its answer. After
// each piece the viewer, when running, has a terminal for exactly the panes
// its layouts name, at their sizes and within its caps, and the pages of a
// pane new or resized in that piece pass their own checks; at each quarter
// of the input every terminal's structure holds, and at the end every
// terminal's pages pass their checks. The same bytes also go
// straight to a line reader with a limit the input picks, checking each
// notification it gives. The stream comes first in the input, the rest is
// read from its end, so a recorded session works as a seed as it is.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/regex.h"
#include "support/fuzz_support.h"
#include "support/page_cache.h"
#include "support/terminal_check.h"
#include "platform/allocator.h"
#include "vt/stream.h"
#include "vt/stream_terminal.h"
#include "tmux/control.h"
#include "tmux/control_mode.h"
#include "tmux/viewer.h"

namespace {

using namespace halvane;
using namespace halvane::vt::tmux;
using Tag = control::Notification::Tag;

// The outer terminal's handler: control mode at its hook, the rest to the terminal.
struct Outer {
  vt::TerminalHandler term;
  ControlMode* control;

  void vt(const vt::Action& a) {
    if (a.tag == vt::ActionTag::dcs_hook && ControlMode::is_hook(a.dcs)) return control->enter();
    term.vt(a);
  }
  void print_run(std::span<const uint32_t> run) { term.print_run(run); }
  bool dcs_raw_active() { return control->active(); }
  vt::RawDcs dcs_raw(std::span<const uint8_t> bytes) { return control->feed(bytes); }
};

bool inside(std::string_view part, const std::string& buffer) {
  if (part.empty()) return true;
  return part.data() >= buffer.data() && part.data() + part.size() <= buffer.data() + buffer.size();
}

// Every byte of the bytes given to the line reader, one notification at a time.
void read_lines(const std::vector<uint8_t>& bytes, uint64_t limit) {
  auto parser = std::make_unique<control::Parser>(limit);
  for (const uint8_t b : bytes) {
    if (parser->state == control::Parser::State::broken) parser = std::make_unique<control::Parser>(limit);
    auto r = parser->put(b);
    FUZZ_CHECK(parser->buffer.size() <= limit);
    if (!r) {
      FUZZ_CHECK(r.error() == Error::OutOfMemory);
      FUZZ_CHECK(parser->state == control::Parser::State::broken && parser->buffer.empty());
      continue;
    }
    if (!*r) continue;
    const control::Notification& n = **r;
    FUZZ_CHECK(control::tag_name(n.tag) != nullptr);
    if (n.tag == Tag::exit) {
      FUZZ_CHECK(parser->state == control::Parser::State::broken);
      continue;
    }
    FUZZ_CHECK(parser->state == control::Parser::State::idle);
    FUZZ_CHECK(inside(n.text, parser->buffer) && inside(n.text2, parser->buffer) && inside(n.text3, parser->buffer));
    switch (n.tag) {
      case Tag::block_end:
      case Tag::block_err:
        FUZZ_CHECK(n.text.empty() || (n.text.back() != '\n' && n.text.back() != '\r'));
        break;
      case Tag::output:
      case Tag::session_changed:
      case Tag::window_renamed:
      case Tag::client_detached: FUZZ_CHECK(!n.text.empty()); break;
      case Tag::layout_change: FUZZ_CHECK(!n.text.empty() && !n.text2.empty()); break;
      case Tag::client_session_changed: FUZZ_CHECK(!n.text.empty() && !n.text2.empty()); break;
      default: break;
    }
  }
}

void collect(const layout::Layout& cell, std::vector<const layout::Layout*>& out) {
  if (cell.kind == layout::Layout::Kind::pane) {
    for (const auto* seen : out)
      if (seen->pane_id == cell.pane_id) return;
    out.push_back(&cell);
    return;
  }
  for (const auto& child : cell.children) collect(child, out);
}

uint16_t side(uint64_t v) { return static_cast<uint16_t>(std::clamp<uint64_t>(v, 1, 65535)); }

// A pane as the last check saw it.
struct SeenPane {
  uint64_t id;
  const terminal::Terminal* terminal;
  uint16_t cols, rows;
  bool operator==(const SeenPane&) const = default;
};

// Each page's own check walks all its rows: it runs for the panes whose
// pages were just built (new or resized ones, which `seen` tells), and for
// all at `Depth::pages`; `depth` empty: the others are not checked.
void check_viewer(viewer::Viewer& v, std::vector<SeenPane>& seen, std::optional<fuzz::Depth> depth) {
  FUZZ_CHECK(v.panes.size() <= viewer::Viewer::kMaxPanes);
  uint64_t cells = 0;
  std::vector<SeenPane> now;
  for (const auto& [id, pane] : v.panes) {
    FUZZ_CHECK(pane != nullptr && pane->stream != nullptr);
    FUZZ_CHECK(v.find_pane(id) == pane.get());
    const terminal::Terminal& t = pane->terminal;
    cells += uint64_t{t.cols} * t.rows;
    now.push_back(SeenPane{id, &t, t.cols, t.rows});
    if (std::find(seen.begin(), seen.end(), now.back()) == seen.end()) {
      fuzz::check_terminal(t);
    } else if (depth) {
      fuzz::check_terminal(t, *depth);
    }
  }
  seen = std::move(now);
  FUZZ_CHECK(cells <= viewer::Viewer::kMaxPaneCells);
  if (v.state != viewer::Viewer::State::running) return;
  // A running viewer has exactly the panes of its windows, in their order.
  std::vector<const layout::Layout*> named;
  for (const auto& w : v.windows) collect(w.layout, named);
  FUZZ_CHECK(named.size() == v.panes.size());
  for (size_t i = 0; i < named.size(); ++i) {
    FUZZ_CHECK(v.panes[i].first == named[i]->pane_id);
    const terminal::Terminal& t = v.panes[i].second->terminal;
    FUZZ_CHECK(t.cols == side(named[i]->width) && t.rows == side(named[i]->height));
  }
}

const char* const kHostCommands[] = {"list-sessions\n", "send-keys -t %0 x\n", "refresh-client -C 80,24\n"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  if (!regex::initialize_library()) fuzz::fail(__FILE__, __LINE__, "regex library");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  static constexpr uint64_t kLimits[] = {64, 4096, control::Parser::kDefaultLimit};
  const uint64_t limit = kLimits[in.ConsumeIntegralInRange<unsigned>(0, 2)];
  std::vector<size_t> pieces(in.ConsumeIntegralInRange<size_t>(0, 8));
  for (size_t& p : pieces) p = in.ConsumeIntegralInRange<size_t>(1, 256);
  struct HostCommand {
    size_t at;
    const char* text;
  };
  std::vector<HostCommand> host(in.ConsumeIntegralInRange<size_t>(0, 3));
  for (HostCommand& c : host) {
    c.at = in.ConsumeIntegral<uint16_t>();
    c.text = kHostCommands[in.ConsumeIntegralInRange<size_t>(0, 2)];
  }
  const std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();
  for (HostCommand& c : host) c.at %= bytes.size() + 1;
  std::stable_sort(host.begin(), host.end(), [](const HostCommand& a, const HostCommand& b) { return a.at < b.at; });

  read_lines(bytes, limit);

  // The outer terminal is only the stream's host: one for all inputs, reset.
  static terminal::Terminal& outer = *[] {
    auto* made = new terminal::Terminal();
    terminal::Terminal::Options o;
    o.cols = 20;
    o.rows = 5;
    if (!made->init(heap_allocator(), fuzz::page_cache(), o)) fuzz::fail(__FILE__, __LINE__, "terminal init");
    return made;
  }();
  outer.full_reset();
  size_t answers = 0;
  ControlMode control(heap_allocator(), fuzz::page_cache(), [](std::string_view command) {
    FUZZ_CHECK(!command.empty() && command.back() == '\n');
  });
  vt::Stream<Outer> stream{Outer{vt::TerminalHandler(outer), &control}};
  static constexpr uint8_t kHook[] = {0x1B, 'P', '1', '0', '0', '0', 'p'};
  stream.next_bytes(kHook);
  FUZZ_CHECK(control.active());

  std::vector<SeenPane> seen;
  size_t done = 0, next_piece = 0, next_host = 0;
  while (done < bytes.size() || next_host < host.size()) {
    while (next_host < host.size() && host[next_host].at <= done) {
      // The last kind sends another command from inside its answer, once.
      const bool chain = host[next_host].text == kHostCommands[2];
      const bool sent = control.command(host[next_host++].text, [&, chain](std::string_view, bool) {
        if (++answers == 1 && chain) (void)control.command("display-message -p x\n", nullptr);
      });
      FUZZ_CHECK(!sent || control.viewer() != nullptr);
    }
    if (done == bytes.size()) break;
    size_t n = pieces.empty() ? bytes.size() - done : pieces[next_piece++ % pieces.size()];
    n = std::min(n, bytes.size() - done);
    if (next_host < host.size()) n = std::min(n, host[next_host].at - done);
    stream.next_bytes(std::span<const uint8_t>(bytes.data() + done, n));
    const bool quarter = (done * 4 / bytes.size()) != ((done + n) * 4 / bytes.size());
    done += n;
    std::optional<fuzz::Depth> depth;
    if (quarter) depth = done == bytes.size() ? fuzz::Depth::pages : fuzz::Depth::structure;
    if (!control.active()) FUZZ_CHECK(control.viewer() == nullptr);
    if (viewer::Viewer* v = control.viewer()) check_viewer(*v, seen, depth);
    if (depth) fuzz::check_terminal(outer, *depth);
  }
  control.leave();
  FUZZ_CHECK(!control.active() && control.viewer() == nullptr);
  return 0;
}
