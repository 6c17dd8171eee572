// Device-control strings (XTGETTCAP, DECRQSS, tmux control mode) and the
// end of application strings (kitty graphics and glyph registration).
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/log.h"
#include "termio/stream_handler_state.h"
#include "termio/xtgettcap.h"
#include "vt/format.h"

namespace halvane::termio {
namespace {

constexpr const char* kDcsScope = "terminal_dcs";
// Exactly one intermediate may be present; a string with a second one is a different request and
// does not match.
bool is(const vt::DcsRecord& dcs, char intermediate, char final) {
  return dcs.intermediates.size() == 1 && dcs.intermediates[0] == intermediate && dcs.final == final;
}

// Each form begins with a semicolon because sgr_body has already written the leading 0. Foreground
// 1 gives ";31", background 13 gives ";105" from 10 and 13 - 8, and background 200 gives
// ";48:5:200". No colour adds nothing, as that 0 already means the default.
void append_color(std::string& out, const terminal::Color& c, bool background) {
  char buf[32];
  switch (c.tag) {
    case terminal::ColorTag::none: return;
    case terminal::ColorTag::palette: {
      const unsigned n = c.palette_index();
      if (n < 8) std::snprintf(buf, sizeof buf, ";%c%u", background ? '4' : '3', n);
      else if (n < 16) std::snprintf(buf, sizeof buf, ";%s%u", background ? "10" : "9", n - 8);
      else std::snprintf(buf, sizeof buf, ";%s:5:%u", background ? "48" : "38", n);
      break;
    }
    case terminal::ColorTag::rgb: {
      const terminal::RGB v = c.rgb_value();
      std::snprintf(buf, sizeof buf, ";%s:2::%u:%u:%u", background ? "48" : "38", v.r, v.g, v.b);
      break;
    }
  }
  out += buf;
}

// The pen as one SGR sequence that recreates it: attributes, then colours.
std::string sgr_body(const terminal::Style& style) {
  using S = terminal::Style;
  // The 0 clears whatever pen is active when the sequence is replayed, so the rest need only name
  // what is set. A bold red pen gives "0;1;31m".
  std::string out = "0";
  if (style.flags & S::kBold) out += ";1";
  if (style.flags & S::kFaint) out += ";2";
  if (style.flags & S::kItalic) out += ";3";
  if (style.underline() != terminal::Underline::none) out += ";4";
  if (style.flags & S::kBlink) out += ";5";
  if (style.flags & S::kInverse) out += ";7";
  if (style.flags & S::kInvisible) out += ";8";
  if (style.flags & S::kStrikethrough) out += ";9";
  append_color(out, style.fg_color, false);
  append_color(out, style.bg_color, true);
  return out + "m";
}

}  // namespace

bool StreamHandler::dcs_raw_active() { return s_->dcs == State::Dcs::tmux && s_->tmux.active(); }

vt::RawDcs StreamHandler::dcs_raw(std::span<const uint8_t> bytes) {
  const vt::RawDcs r = s_->tmux.feed(bytes);
  // The session has consumed the end of its string, so a later dcs_put or dcs_unhook finds nothing
  // left to do.
  if (r.string_ended) s_->dcs = State::Dcs::inactive;
  return r;
}

void StreamHandler::dcs_hook(const vt::DcsRecord& dcs) {
  State& s = *s_;
  // Ignoring is the starting point: the bytes of an unknown string are dropped until its end, and
  // no branch has to ask for that. Clearing the buffer keeps an unfinished earlier string out of
  // this one.
  s.dcs = State::Dcs::ignore;
  s.dcs_bytes.clear();
  if (is(dcs, '+', 'q')) {
    s.dcs_bytes.reserve(128);
    s.dcs = State::Dcs::xtgettcap;
  } else if (is(dcs, '$', 'q')) {
    s.dcs = State::Dcs::decrqss;
  } else if (vt::tmux::ControlMode::is_hook(dcs)) {
    s.dcs = State::Dcs::tmux;
    s.tmux.enter();
  } else {
    vt::FixedSink<256> text;
    vt::format_dcs(text, dcs);
    log::info(kDcsScope, "unknown DCS hook: %s", text.c_str());
  }
}

void StreamHandler::dcs_put(uint8_t byte) {
  State& s = *s_;
  size_t limit = 0;
  switch (s.dcs) {
    case State::Dcs::xtgettcap: limit = kMaxDcsBytes; break;
    // Two bytes hold the longest selector decrqss knows, the space and q of the cursor style.
    case State::Dcs::decrqss: limit = 2; break;
    default: return;  // ignored, or what tmux control mode left of its string
  }
  if (s.dcs_bytes.size() >= limit) {
    // Too long to be a request: the whole string is dropped.
    log::info(kDcsScope, "error putting byte into DCS handler err=error.OutOfMemory");
    s.dcs_bytes = std::string();
    // Stays so until dcs_unhook, which then answers nothing, not even for the part that did fit.
    s.dcs = State::Dcs::ignore;
    return;
  }
  s.dcs_bytes += static_cast<char>(byte);
}

void StreamHandler::dcs_put_run(std::span<const uint8_t> run) {
  State& s = *s_;
  if (s.dcs != State::Dcs::xtgettcap && s.dcs != State::Dcs::decrqss) return;
  // What still fits is taken at once; the byte past the limit drops the string as dcs_put does.
  const size_t limit = s.dcs == State::Dcs::xtgettcap ? kMaxDcsBytes : 2;
  // The inner min keeps the subtraction from wrapping below zero. With a limit of 2, one byte held
  // and a run of three, one byte fits; the next goes to dcs_put, which finds the buffer full and
  // drops the string.
  const size_t fits = std::min(run.size(), limit - std::min(limit, s.dcs_bytes.size()));
  s.dcs_bytes.append(reinterpret_cast<const char*>(run.data()), fits);
  if (fits < run.size()) dcs_put(run[fits]);
}

void StreamHandler::dcs_unhook() {
  State& s = *s_;
  const State::Dcs was = s.dcs;
  // The state is reset before the request is answered, so every way out leaves the handler ready
  // for the next string.
  s.dcs = State::Dcs::inactive;
  std::string bytes = std::move(s.dcs_bytes);
  s.dcs_bytes = std::string();
  switch (was) {
    case State::Dcs::xtgettcap:
      // Hex digits match in either case.
      for (char& c : bytes) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      return xtgettcap(bytes);
    case State::Dcs::decrqss:
      if (Status st = decrqss(bytes); !st) warn_action(vt::ActionTag::dcs_unhook, error_name(st.error()));
      return;
    case State::Dcs::tmux: return s.tmux.leave();
    default: return;
  }
}

void StreamHandler::xtgettcap(std::string_view request) {
  while (!request.empty()) {
    const size_t semicolon = request.find(';');
    // Without a semicolon the position is npos and substr takes the whole rest, which is the last
    // item. Each item is answered in a reply of its own.
    const std::string_view item = request.substr(0, semicolon);
    // A name the table does not hold gets no answer at all.
    if (const auto answer = xtgettcap::reply(item)) reply_stable(*answer);
    if (semicolon == std::string_view::npos) break;
    request.remove_prefix(semicolon + 1);
  }
}

Status StreamHandler::decrqss(std::string_view selector) {
  terminal::Terminal& t = s_->io->terminal;
  std::string body;
  if (selector == "m") {
    body = sgr_body(t.screen().cursor.style);
  } else if (selector == " q") {
    using V = terminal::Screen::VisualStyle;
    const bool blink = t.modes.get(terminal::modes::mode::cursor_blinking);
    const V shape = t.screen().cursor.visual_style;
    // Each shape has a blinking number and a steady one after it, so a steady bar is 5 + 1 = 6. A
    // shape other than underline or bar reports as a block.
    const int base = shape == V::underline ? 3 : shape == V::bar ? 5 : 1;
    body = std::to_string(base + (blink ? 0 : 1)) + " q";
  } else if (selector == "r") {
    // The region counts from 0 with the last row included, the report from 1: rows 0 to 23 give
    // "1;24r".
    body = std::to_string(t.scrolling_region.top + 1) + ";" + std::to_string(t.scrolling_region.bottom + 1) + "r";
  } else if (selector == "s") {
    // While the margin mode is off the body stays empty, and the request is answered as not valid.
    if (t.modes.get(terminal::modes::mode::enable_left_and_right_margin)) {
      body = std::to_string(t.scrolling_region.left + 1) + ";" + std::to_string(t.scrolling_region.right + 1) + "s";
    }
  }
  // The digit before $r says whether the setting was recognised: 1 with its value, or 0 with
  // nothing after it.
  return reply(std::string("\x1bP") + (body.empty() ? "0" : "1") + "$r" + body + "\x1b\\");
}

void StreamHandler::apc_end(const vt::Action& action) {
  // The command must run first, since the question below is about what it did to the glyphs.
  s_->inner.vt(action);  // executes the command and queues its response
  // New or cleared glyphs: the renderer draws with them from its next frame.
  if (s_->apc.glyphs_changed()) s_->io->renderer->wakeup();
}

}  // namespace halvane::termio
