// Glyph protocol requests as APC strings: the input is a run of string bodies
// ("25a1;r;cp=e000;...;payload"), each ended by ESC \, collected by the APC
// handler (partly byte by byte, the rest as one run) and executed in turn on
// one terminal's glossary, so registrations, queries and clears meet. The
// handler picks the glyph protocol exactly for bodies that name it, and hands
// over what the glyph parser makes of the rest. Each response has the kind of
// its request and encodes framed and short; a stored glyph is one the
// renderer can walk; a failed registration leaves the glossary as it was.
// The handler's options are read from the input's end.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kitty/apc.h"
#include "kitty/apc_terminal.h"
#include "kitty/glyph_protocol.h"
#include "support/fuzz_support.h"
#include "support/page_cache.h"
#include "platform/allocator.h"

namespace {

using namespace halvane;
using namespace halvane::kitty;
using glyph::Request;

// What the handler must hand over for this body.
std::optional<Request> expected(std::string_view body, size_t cap) {
  if (!body.starts_with("25a1;")) return std::nullopt;
  std::vector<uint8_t> rest(body.begin() + 5, body.end());
  if (rest.size() > cap) return std::nullopt;
  if (rest.size() == 1) rest.push_back(';');
  return glyph::parse(std::move(rest));
}

bool inside(std::string_view part, const std::vector<uint8_t>& body) {
  const char* begin = reinterpret_cast<const char*>(body.data());
  return part.empty() || (part.data() >= begin && part.data() + part.size() <= begin + body.size());
}

void check_entry(const terminal::glyph::Entry& e) {
  FUZZ_CHECK(e.upm > 0 && e.advance > 0 && e.line_height > 0);
  FUZZ_CHECK(e.cells == 1 || e.cells == 2);
  for (size_t i = 1; i < e.contour_ends.size(); ++i) FUZZ_CHECK(e.contour_ends[i - 1] < e.contour_ends[i]);
  FUZZ_CHECK(e.contour_ends.empty() ? e.points.empty() : e.points.size() == size_t{e.contour_ends.back()} + 1);
}

void execute(terminal::Terminal& t, const Request& r) {
  FUZZ_CHECK(inside(r.options(), r.body) && inside(r.payload(), r.body));
  namespace rsp = glyph::response;
  const size_t entries = t.glossary.size(), bytes = t.glossary.bytes();
  const std::optional<rsp::Response> response = glyph::glyph_protocol(t, r);
  FUZZ_CHECK(t.glossary.size() <= terminal::glyph::Glossary::kMaxEntries);
  FUZZ_CHECK(t.glossary.bytes() <= terminal::glyph::Glossary::kMaxBytes);
  const auto cp = glyph::parse_codepoint(glyph::option_value(r.options(), "cp"));
  switch (r.kind) {
    case Request::Kind::support: FUZZ_CHECK(response && std::holds_alternative<rsp::Support>(*response)); break;
    case Request::Kind::query:
      FUZZ_CHECK(response.has_value() == cp.has_value());
      if (response) {
        const auto* q = std::get_if<rsp::Query>(&*response);
        FUZZ_CHECK(q && q->cp == *cp && ((q->status & rsp::glossary) != 0) == (t.glossary.find(*cp) != nullptr));
      }
      break;
    case Request::Kind::clear: {
      FUZZ_CHECK(response && std::holds_alternative<rsp::Clear>(*response));
      const auto& c = std::get<rsp::Clear>(*response);
      if (c.status == 0) FUZZ_CHECK(cp ? t.glossary.find(*cp) == nullptr : t.glossary.size() == 0);
      else FUZZ_CHECK(t.glossary.size() == entries && t.glossary.bytes() == bytes);
      break;
    }
    case Request::Kind::register_: {
      if (response) FUZZ_CHECK(std::holds_alternative<rsp::Register>(*response));
      const auto* g = response ? std::get_if<rsp::Register>(&*response) : nullptr;
      if (g && g->status == 0) {
        FUZZ_CHECK(cp && g->cp == *cp && glyph::in_namespace(*cp));
      }
      if (g && g->status != 0) FUZZ_CHECK(t.glossary.size() == entries && t.glossary.bytes() == bytes);
      if (cp) {
        if (const auto* e = t.glossary.find(*cp)) check_entry(*e);
      }
      break;
    }
  }
  if (!response) return;
  std::string wire;
  rsp::format_wire(*response, wire);
  FUZZ_CHECK(wire.starts_with("\x1b_25a1;") && wire.ends_with("\x1b\\"));
  FUZZ_CHECK(wire.find('\x1b', 1) == wire.size() - 2);
  FUZZ_CHECK(wire.size() <= TerminalApc::kMaxResponse);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quiet_logs();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  apc::Handler::Options options = apc::Handler::stream_options();
  options.kitty_enabled = in.ConsumeBool();
  if (in.ConsumeBool()) options.glyph_max_bytes = 48;
  const size_t cap = *options.glyph_max_bytes;
  const size_t bytewise = in.ConsumeIntegralInRange<size_t>(0, 16);
  const std::string input = in.ConsumeRemainingBytesAsString();

  // One terminal for every input, its glossary emptied: requests touch nothing else.
  static terminal::Terminal& t = *[] {
    auto* made = new terminal::Terminal();
    terminal::Terminal::Options o;
    o.cols = 8;
    o.rows = 4;
    if (!made->init(heap_allocator(), fuzz::page_cache(), o)) fuzz::fail(__FILE__, __LINE__, "terminal init");
    return made;
  }();
  t.glossary.clear_and_free();
  t.flags &= ~terminal::Terminal::kDirtyGlyphs;
  apc::Handler handler(options);
  std::string_view rest = input;
  while (!rest.empty()) {
    const size_t end = rest.find("\x1b\\");
    const std::string_view body = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 2);

    handler.start();
    const auto* p = reinterpret_cast<const uint8_t*>(body.data());
    const size_t split = std::min(bytewise, body.size());
    for (size_t i = 0; i < split; ++i) handler.feed(p[i]);
    handler.feed(std::span<const uint8_t>(p + split, body.size() - split));
    const std::optional<apc::Command> command = handler.end();
    FUZZ_CHECK(handler.state() == apc::Handler::State::inactive);

    const bool kitty = options.kitty_enabled && body.starts_with('G');
    const std::optional<Request> want = kitty ? std::nullopt : expected(body, cap);
    if (kitty) {
      FUZZ_CHECK(!command || command->kind == apc::Command::Kind::kitty);
      continue;
    }
    FUZZ_CHECK(command.has_value() == want.has_value());
    if (!command) continue;
    FUZZ_CHECK(command->kind == apc::Command::Kind::glyph);
    const Request& r = command->glyph;
    FUZZ_CHECK(r.kind == want->kind && r.body == want->body && r.control_end == want->control_end);
    execute(t, r);
  }
  return 0;
}
