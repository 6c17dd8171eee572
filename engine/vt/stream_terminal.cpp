/*
 * Applies parsed VT actions to a Terminal. vt() switches on the action's tag and either calls the
 * terminal straight or goes through a helper here where margins, wrap state or several steps are
 * involved; runs of text and SGR lists come in by their own methods, print_run and set_attributes.
 * The helpers share the one terminal pointer taken at construction and act on whichever screen it
 * currently returns. Errors given to warn_failed are logged and go no further, so the stream
 * carries on with the next action. Answers to the program leave through reply() and the write_pty
 * callback.
 */
#include "vt/stream_terminal.h"

#include <algorithm>
#include <cstdio>

#include "platform/log.h"
#include "terminal/charsets.h"
#include "vt/osc_dispatch.h"
#include "vt/print_repeat.h"

namespace halvane::vt {
namespace {

using terminal::Screen;
using terminal::Terminal;
namespace tm = terminal::modes;

constexpr const char* kScope = "stream_terminal";

// Takes a status straight from the call that made it: success logs nothing, an error is logged
// with the action's name and then dropped.
void warn_failed(const char* scope, ActionTag tag, const terminal::Status& st) {
  if (!st) log::warn(scope, "error handling VT action action=.%s err=error.%s", action_name(tag),
                     terminal::error_name(st.error()));
}

terminal::RGB to_terminal(const RGB& c) { return {c.r, c.g, c.b}; }

}  // namespace

// The handler keeps a pointer and does not own the terminal, which must outlive it.
TerminalHandler::TerminalHandler(Terminal& t, Writer write) : term(&t) {
  // An empty writer leaves write_pty unset, which is what reply() and apc_end() test. Wrapped
  // regardless, the callback would look set and then call an empty writer.
  if (write) callbacks.write_pty = [write = std::move(write)](TerminalHandler&, std::string_view bytes) { write(bytes); };
}

TerminalHandler::TerminalHandler(Terminal& t, Callbacks cbs) : term(&t), callbacks(std::move(cbs)) {}

// Without a write_pty callback the bytes are dropped, so a handler can run with nobody listening.
void TerminalHandler::reply(std::string_view bytes) {
  if (callbacks.write_pty) callbacks.write_pty(*this, bytes);
}

void TerminalHandler::print_run(std::span<const uint32_t> run) {
  warn_failed(log_scope, ActionTag::print, term->print_run(run.data(), run.size()));
}

// Every attribute to the style first, then one intern for the sequence.
// Only the index moves through the list: it alone is kept for a second
// pass (a copy of the whole parser, just built, waits on its stores).
void TerminalHandler::set_attributes(sgr::Parser& attributes) {
  // Kept so that the list can be read again from here, not from its beginning, if the intern below
  // fails.
  const size_t from_start = attributes.index;
  terminal::Style& style = term->screen().cursor.style;
  // A copy, not a reference: the loop writes into the cursor's own style, and intern_style is
  // given what it was before the sequence.
  const terminal::Style before = style;
  terminal::sgr::Attribute a;
  // next() is tried only when next_common() declines, and the loop ends when both do. The order of
  // attributes matters, since a later one can undo an earlier one in the same list.
  while (attributes.next_common(a) || attributes.next(a)) {
    if (a.tag != terminal::sgr::Attribute::Tag::unknown) {
      terminal::sgr::apply(style, a);
    } else if (callbacks.unknown_attribute) {
      callbacks.unknown_attribute(*this, a);
    }
  }
  // One call covers the whole list, so a sequence with five attributes interns one style and not
  // five.
  if (term->intern_style(before)) return;
  // The combined style could not be interned, so the list is replayed one attribute at a time
  // through set_attribute, whose failures are ignored. Unknown attributes are passed over in
  // silence, as the callback already had them in the first pass.
  attributes.index = from_start;
  while (attributes.next_common(a) || attributes.next(a)) {
    if (a.tag != terminal::sgr::Attribute::Tag::unknown) (void)term->set_attribute(a);
  }
}

void TerminalHandler::print_failed(const terminal::Status& st) { warn_failed(log_scope, ActionTag::print, st); }

// Neither direction touches the pending wrap.
void TerminalHandler::horizontal_tab(uint32_t count, bool back) {
  auto& s = term->screen();
  // A cursor at or beyond the right margin does not tab forward at all, even if there are columns
  // to its right.
  const uint16_t right = term->scrolling_region.right;
  // Tabbing back stops at the left margin in origin mode alone; otherwise it can go on to column
  // 0.
  const uint16_t left = term->modes.get(tm::mode::origin) ? term->scrolling_region.left : 0;
  // Each round moves at least one column or breaks at the edge, so a huge count costs no more than
  // the width of the screen. A count of 0 moves nothing.
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t x = s.cursor.x;
    if (back) {
      if (x <= left) break;
      do --x;
      while (x > left && !term->tabstops.get(x));
    } else {
      if (x >= right) break;
      // Steps before it tests, so a cursor already on a stop leaves it: with stops at 8 and 16,
      // column 8 goes to 16. With no stop ahead it ends on the right margin.
      do ++x;
      while (x < right && !term->tabstops.get(x));
    }
    // Saved around the move and put back, whatever cursor_horizontal does to it.
    const bool pending = s.cursor.pending_wrap;
    s.cursor_horizontal(x);
    s.cursor.pending_wrap = pending;
  }
}

void TerminalHandler::cursor_down(uint32_t count) {
  auto& s = term->screen();
  s.cursor.pending_wrap = false;
  // A cursor at or above the bottom margin stops there; one below it stops on the last row. Either
  // way the limit is not less than y, without which the subtraction below would wrap to a huge
  // unsigned number.
  const uint16_t limit = s.cursor.y <= term->scrolling_region.bottom ? term->scrolling_region.bottom : term->rows - 1;
  // A count of 0 moves by one. With 24 rows and bottom margin 19, a count of 50 from row 10 gives
  // 9 and ends on row 19, while from row 21 it gives 2 and ends on row 23.
  const uint32_t by = std::min<uint32_t>(std::max<uint32_t>(count, 1), limit - s.cursor.y);
  if (by > 0) s.cursor_down(static_cast<uint16_t>(by));
}

void TerminalHandler::cursor_right(uint32_t count) {
  auto& s = term->screen();
  s.cursor.pending_wrap = false;
  // The same choice as in cursor_down, by column: the right margin holds a cursor that starts
  // within it, the last column one that starts past it.
  const uint16_t limit = s.cursor.x <= term->scrolling_region.right ? term->scrolling_region.right : term->cols - 1;
  const uint32_t by = std::min<uint32_t>(std::max<uint32_t>(count, 1), limit - s.cursor.x);
  // cursor_horizontal takes the column to go to, where the screen's cursor_down takes a distance.
  s.cursor_horizontal(static_cast<uint16_t>(s.cursor.x + by));
}

// CHA, VPA, HPR and VPR: to a column or row, or by a count of them, as CUP
// with the other coordinate where the cursor is, so that origin mode and the
// screen's edges bound them all alike (HPR and VPR ignore the margins
// otherwise, unlike CUF and CUD).
void TerminalHandler::cursor_to(const Action& a) {
  Terminal& t = *term;
  const auto& cur = t.screen().cursor;
  const bool origin = t.modes.get(tm::mode::origin);
  // 1-based, and from the margins in origin mode, as CUP takes them.
  uint32_t row = cur.y + 1u - std::min<uint32_t>(origin ? t.scrolling_region.top : 0, cur.y);
  // With left margin 5, column 7 becomes 7 + 1 - 5 = 3, counted from the margin. The min covers a
  // cursor left of the margin: column 3 gives 3 + 1 - 3 = 1 instead of wrapping below zero. The
  // row above is worked out in the same way.
  uint32_t col = cur.x + 1u - std::min<uint32_t>(origin ? t.scrolling_region.left : 0, cur.x);
  // The absolute forms replace one coordinate and read 0 as 1; the relative forms add, so 0 leaves
  // it alone. The default is the relative row, the last of the four tags that vt() sends here.
  switch (a.tag) {
    case ActionTag::cursor_col: col = std::max<uint32_t>(a.value, 1); break;
    case ActionTag::cursor_row: row = std::max<uint32_t>(a.value, 1); break;
    case ActionTag::cursor_col_relative: col += a.value; break;
    default: row += a.value; break;
  }
  // Clamped before the cast: 70000 would otherwise narrow to 4464 and land on a real row in a tall
  // terminal, not at the edge.
  t.set_cursor_pos(static_cast<uint16_t>(std::min<uint32_t>(row, 65535)),
                   static_cast<uint16_t>(std::min<uint32_t>(col, 65535)));
}

// At the top margin, inside the left and right margins, the region scrolls
// down; elsewhere the cursor moves up.
void TerminalHandler::reverse_index() {
  auto& s = term->screen();
  const auto& r = term->scrolling_region;
  // The right margin is inclusive, so a cursor on it still scrolls.
  if (s.cursor.y != r.top || s.cursor.x < r.left || s.cursor.x > r.right) return term->cursor_up(1);
  const uint16_t x = s.cursor.x, y = s.cursor.y;
  const bool pending = s.cursor.pending_wrap;
  // The cursor is already on the top margin's row, so a line inserted here pushes the whole region
  // down by one. The old position and pending wrap are put back afterwards, as the program should
  // see the text move and not the cursor.
  s.cursor_absolute(r.left, y);
  term->insert_lines(1);
  s.cursor_absolute(x, y);
  s.cursor.pending_wrap = pending;
}

// Borrows insert_lines, which works from the cursor: the cursor is taken to the region's top left
// corner, the lines are inserted, and then its position and pending wrap are put back.
void TerminalHandler::scroll_down(uint32_t count) {
  auto& s = term->screen();
  const uint16_t x = s.cursor.x, y = s.cursor.y;
  const bool pending = s.cursor.pending_wrap;
  s.cursor_absolute(term->scrolling_region.left, term->scrolling_region.top);
  // Capped rather than cut to 16 bits, so that 65536 does not turn into 0 and scroll nothing.
  term->insert_lines(static_cast<uint16_t>(std::min<uint32_t>(count, 0xFFFF)));
  s.cursor_absolute(x, y);
  s.cursor.pending_wrap = pending;
}

// The stored value first, always; then what the mode does at once.
terminal::Status TerminalHandler::set_mode(tm::Mode mode, bool enabled) {
  Terminal& t = *term;
  t.modes.set(mode, enabled);
  using Event = Terminal::MouseEvent;
  using Format = Terminal::MouseFormat;
  // A mode with no case of its own has only its stored value, which other code reads when it needs
  // it.
  switch (mode.key) {
    case tm::mode::column_132.key: return t.deccolm(enabled);
    case tm::mode::origin.key: {
      auto& s = t.screen();
      s.cursor.pending_wrap = false;
      // Switching the mode either way homes the cursor: to the corner of the margins when it goes
      // on, to the corner of the screen when it goes off.
      if (enabled) s.cursor_absolute(t.scrolling_region.left, t.scrolling_region.top);
      else s.cursor_absolute(0, 0);
      return {};
    }
    // The four tracking modes share one event setting and the last change wins: with normal set
    // and then any, resetting normal gives none. The formats below share one setting likewise and
    // fall back to x10.
    case tm::mode::mouse_event_x10.key: t.set_mouse_event(enabled ? Event::x10 : Event::none); return {};
    case tm::mode::mouse_event_normal.key: t.set_mouse_event(enabled ? Event::normal : Event::none); return {};
    case tm::mode::mouse_event_button.key: t.set_mouse_event(enabled ? Event::button : Event::none); return {};
    case tm::mode::mouse_event_any.key: t.set_mouse_event(enabled ? Event::any : Event::none); return {};
    case tm::mode::mouse_format_utf8.key: t.set_mouse_format(enabled ? Format::utf8 : Format::x10); return {};
    case tm::mode::mouse_format_sgr.key: t.set_mouse_format(enabled ? Format::sgr : Format::x10); return {};
    case tm::mode::mouse_format_urxvt.key: t.set_mouse_format(enabled ? Format::urxvt : Format::x10); return {};
    case tm::mode::mouse_format_sgr_pixels.key:
      t.set_mouse_format(enabled ? Format::sgr_pixels : Format::x10);
      return {};
    // One call serves all three, so the mode is passed along to tell it which kind of switch was
    // asked for.
    case tm::mode::alt_screen_legacy.key:
    case tm::mode::alt_screen.key:
    case tm::mode::alt_screen_save_cursor_clear_enter.key: return t.switch_screen_mode(mode, enabled);
    case tm::mode::enable_left_and_right_margin.key:
      // Turning the mode on leaves the margins alone; turning it off opens them to the full width,
      // 0 to 79 on 80 columns, so that no old margin stays in force.
      if (!enabled) {
        t.scrolling_region.left = 0;
        t.scrolling_region.right = static_cast<uint16_t>(t.cols - 1);
      }
      return {};
    case tm::mode::save_cursor.key:
      if (enabled) t.save_cursor();
      else t.restore_cursor();
      return {};
    default: return {};
  }
}

void TerminalHandler::mode_action(const Action& a) {
  // The number alone does not name a mode: the ANSI flag is part of the lookup. The result is
  // empty for a mode that is not known.
  const auto mode = tm::mode_from_int(a.mode, a.mode_ansi);
  // Requests are settled before the test for a known mode, because an unknown one still gets an
  // answer.
  switch (a.tag) {
    case ActionTag::request_unknown_mode: return send_mode_report({a.mode, a.mode_ansi, 0});
    case ActionTag::request_mode:
      // The report's last field is 1 for set, 2 for reset and 0 for a mode not recognised.
      if (mode) send_mode_report({a.mode, a.mode_ansi, static_cast<uint8_t>(term->modes.get(*mode) ? 1 : 2)});
      else send_mode_report({a.mode, a.mode_ansi, 0});
      return;
    default: break;
  }
  if (!mode) return;  // the dispatch sends known modes only
  switch (a.tag) {
    case ActionTag::set_mode: return warn_failed(log_scope, a.tag, set_mode(*mode, true));
    case ActionTag::reset_mode: return warn_failed(log_scope, a.tag, set_mode(*mode, false));
    case ActionTag::save_mode: return term->modes.save(*mode);
    // The restored value goes through set_mode, so what the mode does at once happens again:
    // restoring a mouse mode also sets the event or format, not just the stored bit.
    case ActionTag::restore_mode: {
      const bool value = term->modes.restore(*mode);
      return warn_failed(log_scope, a.tag, set_mode(*mode, value));
    }
    default: return;
  }
}

void TerminalHandler::cursor_style(uint32_t value) {
  using Style = Screen::VisualStyle;
  auto& cur = term->screen().cursor;
  // 0 asks for the handler's configured defaults. default_cursor records that they are in use, and
  // an explicit style from 1 to 6 clears it.
  if (value == 0) {
    term->modes.set(tm::mode::cursor_blinking, default_cursor_blink);
    cur.visual_style = default_cursor_style;
    default_cursor = true;
    return;
  }
  // An unknown style changes nothing, and this test also keeps the table lookup below within its
  // six entries.
  if (value > 6) return;
  static constexpr Style kStyles[] = {Style::block, Style::block, Style::underline, Style::underline, Style::bar,
                                      Style::bar};
  // Styles come in pairs, the odd one blinking and the even one steady: 3 is a blinking underline,
  // 4 a steady one, and 5 a blinking bar.
  term->modes.set(tm::mode::cursor_blinking, value % 2 == 1);
  cur.visual_style = kStyles[value - 1];
  default_cursor = false;
}

// The flags live in a ring of eight entries kept by the current screen, and index names the entry
// in force. Push and pop move the index; the set forms change that entry in place.
void TerminalHandler::kitty_keyboard(const Action& a) {
  auto& s = term->screen();
  auto& stack = s.keyboard_flag_stack;
  uint8_t& index = s.keyboard_flag_index;
  // Keeps the low five bits. For a pop a.value is a count instead, and is read unmasked below.
  const uint8_t flags = static_cast<uint8_t>(a.value & 31);
  switch (a.tag) {
    case ActionTag::kitty_keyboard_push:
      // Wraps from 7 to 0, so pushing past eight entries overwrites the oldest one and does not
      // fail.
      index = static_cast<uint8_t>((index + 1) % 8);
      stack[index] = flags;
      return;
    case ActionTag::kitty_keyboard_pop:
      // A pop of eight or more would empty the ring anyway; clearing it at once also bounds the
      // loop below, whatever count the program sent.
      if (a.value >= 8) {
        stack.fill(0);
        index = 0;
        return;
      }
      for (uint32_t i = 0; i < a.value; ++i) {
        // The entry is zeroed before the index steps back. Adding 7 modulo 8 steps back by one
        // without going below zero: 3 goes to 2, and 0 goes to 7.
        stack[index] = 0;
        index = static_cast<uint8_t>((index + 7) % 8);
      }
      return;
    case ActionTag::kitty_keyboard_set: stack[index] = flags; return;
    case ActionTag::kitty_keyboard_set_bits: stack[index] |= flags; return;
    case ActionTag::kitty_keyboard_clear_bits: stack[index] &= static_cast<uint8_t>(~flags); return;
    default: return;
  }
}

void TerminalHandler::osc(const Action& a) {
  Terminal& t = *term;
  if (!a.osc) return;
  // The route picks the action, and the command's payload is then fetched by type. Each fetch is
  // tested, so a route that does not match its payload does nothing.
  const OscRoute route = route_osc_command(*a.osc);
  switch (route.action) {
    case OscAction::window_title: {
      const auto* title = a.osc->get<osc::ChangeWindowTitle>();
      if (!title) return;
      std::string_view text = title->text;
      // A title that is too long is shortened and still set, with a warning, and is not refused.
      // The pwd below is treated alike with its own limit.
      if (text.size() > kMaxTitle) {
        log::warn(kScope, "title length %zu exceeds max length %zu, truncating", text.size(), kMaxTitle);
        text = text.substr(0, kMaxTitle);
      }
      if (const terminal::Status st = t.set_title(text); !st) {
        return log::warn(kScope, "error setting title err=error.%s", terminal::error_name(st.error()));
      }
      return;
    }
    case OscAction::report_pwd: {
      const auto* pwd = a.osc->get<osc::ReportPwd>();
      if (!pwd) return;
      std::string_view url = pwd->value;
      if (url.size() > kMaxPwd) {
        log::warn(kScope, "pwd url length %zu exceeds max length %zu, truncating", url.size(), kMaxPwd);
        url = url.substr(0, kMaxPwd);
      }
      if (const terminal::Status st = t.set_pwd(url); !st) {
        return log::warn(kScope, "error setting pwd err=error.%s", terminal::error_name(st.error()));
      }
      return;
    }
    case OscAction::semantic_prompt:
      if (const auto* p = a.osc->get<osc::parsers::semantic_prompt::Command>()) {
        terminal::osc::SemanticPrompt sp;
        // Carried over by number, so the parser's actions and the terminal's kinds must keep the
        // same values.
        sp.kind = static_cast<terminal::osc::SemanticPrompt::Kind>(p->action);
        sp.options_unvalidated = p->options_unvalidated;
        if (const terminal::Status st = t.semantic_prompt(sp); !st) {
          log::warn(log_scope, "error handling VT action action=.semantic_prompt err=error.%s",
                    terminal::error_name(st.error()));
        }
      }
      return;
    case OscAction::start_hyperlink:
      if (const auto* h = a.osc->get<osc::HyperlinkStart>()) {
        if (const terminal::Status st = t.screen().start_hyperlink(h->uri, h->id); !st) {
          log::warn(log_scope, "error handling VT action action=.start_hyperlink err=error.%s",
                    terminal::error_name(st.error()));
        }
      }
      return;
    case OscAction::end_hyperlink: return t.screen().end_hyperlink();
    // Also converted by number: the route's shapes and the terminal's must stay in step.
    case OscAction::mouse_shape: t.mouse_shape = static_cast<Terminal::MouseShape>(route.shape); return;
    case OscAction::color_operation:
      if (const auto* op = a.osc->get<osc::ColorOperation>()) color_operation(*op);
      return;
    case OscAction::kitty_color_report:
      if (const auto* k = a.osc->get<osc::KittyColorProtocol>()) kitty_color(*k);
      return;
    default: return;  // clipboard, notifications, progress: nothing here
  }
}

// Gives the terminal's own colour to change in place, or null for a dynamic colour other than
// these three. Callers skip a null, so such a request changes nothing and raises no flag.
terminal::color::DynamicRGB* TerminalHandler::dynamic_color(uint8_t which) {
  using D = osc::parsers::color::DynamicColor;
  switch (static_cast<D>(which)) {
    case D::foreground: return &term->colors.foreground;
    case D::background: return &term->colors.background;
    case D::cursor: return &term->colors.cursor;
    default: return nullptr;
  }
}

void TerminalHandler::apply_color_request(const osc::parsers::color::Request& r) {
  using R = osc::parsers::color::Request;
  using Target = osc::parsers::color::ColorTarget;
  auto& palette = term->colors.palette;
  switch (r.tag) {
    case R::Tag::set:
      if (r.target.tag == Target::Tag::palette) {
        palette.set(r.target.palette, to_terminal(r.color));
        // The flag goes up in the same step as the change, here and in each branch below that
        // changes a colour.
        term->flags |= Terminal::kDirtyPalette;
      } else if (r.target.tag == Target::Tag::dynamic) {
        if (auto* c = dynamic_color(static_cast<uint8_t>(r.target.dynamic))) {
          c->override_ = to_terminal(r.color);
          // No cell changes, yet the renderer must take the colour up.
          term->flags |= Terminal::kDirtyPalette;
        }
      }
      return;
    case R::Tag::reset:
      if (r.target.tag == Target::Tag::palette) {
        palette.reset(r.target.palette);
        term->flags |= Terminal::kDirtyPalette;
      } else if (r.target.tag == Target::Tag::dynamic) {
        if (auto* c = dynamic_color(static_cast<uint8_t>(r.target.dynamic))) {
          c->reset();
          term->flags |= Terminal::kDirtyPalette;
        }
      }
      return;
    case R::Tag::reset_palette:
      // Entries outside the mask are skipped, so resetting a palette with an empty mask does not
      // ask for a redraw. The counter is wider than a byte because a uint8_t could not reach 256
      // to end the loop.
      for (size_t i = 0; i < 256; ++i) {
        if (!palette.mask.test(i)) continue;
        palette.reset(static_cast<uint8_t>(i));
        term->flags |= Terminal::kDirtyPalette;
      }
      return;
    case R::Tag::query:
    case R::Tag::reset_special: return;  // never answered here
  }
}

void TerminalHandler::color_operation(const osc::ColorOperation& op) {
  // Applied in the order given, so when one command names the same colour twice the later request
  // wins.
  for (const auto& r : op.requests) apply_color_request(r);
}

// Returns false only for a set or reset of a special colour that has no place in the terminal
// here; nothing has been changed in that case.
bool TerminalHandler::apply_kitty_color_request(const kitty_color::Request& r) {
  using R = kitty_color::Request;
  using Key = kitty_color::KittyColorKey;
  using Special = kitty_color::KittySpecialColor;
  // Queries count as handled before the key is looked at, and no answer is written here. Past this
  // point a request that is not a set is taken as a reset.
  if (r.tag == R::Tag::query) return true;
  if (r.key.tag == Key::Tag::palette) {
    if (r.tag == R::Tag::set) term->colors.palette.set(r.key.palette, to_terminal(r.color));
    else term->colors.palette.reset(r.key.palette);
    term->flags |= Terminal::kDirtyPalette;
    return true;
  }
  terminal::color::DynamicRGB* c = nullptr;
  if (r.key.special == Special::foreground) c = &term->colors.foreground;
  else if (r.key.special == Special::background) c = &term->colors.background;
  else if (r.key.special == Special::cursor) c = &term->colors.cursor;
  if (!c) return false;
  if (r.tag == R::Tag::set) c->override_ = to_terminal(r.color);
  else c->reset();
  term->flags |= Terminal::kDirtyPalette;
  return true;
}

void TerminalHandler::kitty_color(const osc::KittyColorProtocol& command) {
  // The result is ignored so that one unsupported key does not stop the rest of the list.
  for (const auto& r : command.list) (void)apply_kitty_color_request(r);
}

void TerminalHandler::vt(const Action& a) {
  Terminal& t = *term;
  // Full-screen programs move the cursor more than anything: no jump table.
  if (a.tag == ActionTag::cursor_pos) return t.set_cursor_pos(a.a, a.b);
  // Both references belong to the screen that is active now. A case that may change the screen has
  // to ask for it again before touching the cursor.
  auto& s = t.screen();
  auto& cur = s.cursor;
  // The switch has no default, so a compiler that warns about unhandled enum values will point out
  // a new tag that lacks a case.
  switch (a.tag) {
    case ActionTag::print: return warn_failed(log_scope, a.tag, t.print(a.value));
    case ActionTag::print_repeat:
      // Empty when there is no character to repeat, and then the action does nothing. A count of 0
      // repeats once.
      if (t.previous_char) {
        const Repeated r = print_repeat(t, *t.previous_char, std::max<uint32_t>(a.value, 1));
        if (!r.status) return warn_failed(log_scope, a.tag, r.status);
      }
      return;
    case ActionTag::bell: return;  // the owner's window rings
    case ActionTag::backspace: return t.cursor_left(1);
    case ActionTag::horizontal_tab: return horizontal_tab(a.value, false);
    case ActionTag::horizontal_tab_back: return horizontal_tab(a.value, true);
    case ActionTag::linefeed: {
      const terminal::Status st = t.linefeed();
      if (!st) return warn_failed(log_scope, a.tag, st);
      return;
    }
    case ActionTag::carriage_return: return t.carriage_return();
    case ActionTag::enquiry: return;  // the owner's answerback
    case ActionTag::invoke_charset: {
      const auto slot = static_cast<terminal::charsets::Slot>(a.slot);
      // A single shift is stored apart and leaves the lasting GL and GR choices as they were.
      if (a.flag) s.charset_state.single_shift = slot;
      else if (a.bank == Bank::GL) s.charset_state.gl = slot;
      else s.charset_state.gr = slot;
      return;
    }
    case ActionTag::configure_charset: {
      // ascii, british, dec_special follow the terminal's "no translation" 0.
      s.charset_state.g[static_cast<size_t>(a.slot)] = static_cast<terminal::charsets::Charset>(
          static_cast<uint8_t>(a.charset) + 1);
      return;
    }
    case ActionTag::index: return warn_failed(log_scope, a.tag, t.index());
    case ActionTag::next_line: {
      const terminal::Status st = t.index();
      // If the index fails, the carriage return is skipped and the cursor keeps its column.
      if (!st) return warn_failed(log_scope, a.tag, st);
      return t.carriage_return();
    }
    case ActionTag::reverse_index: return reverse_index();
    case ActionTag::tab_set: return t.tabstops.set(cur.x);
    case ActionTag::tab_clear_current: return t.tabstops.unset(cur.x);
    case ActionTag::tab_clear_all: return t.tabstops.clear();
    case ActionTag::tab_reset: return t.tabstops.reset(8);
    case ActionTag::save_cursor: return t.save_cursor();
    case ActionTag::restore_cursor: return t.restore_cursor();
    case ActionTag::decaln: return warn_failed(log_scope, a.tag, t.decaln());
    case ActionTag::full_reset:
      // The reset comes first, since it would otherwise undo the lines below: the default cursor
      // belongs to this handler, not to the terminal. screen() is asked again because cur was
      // taken before the reset.
      t.full_reset();
      default_cursor = true;
      t.modes.set(tm::mode::cursor_blinking, default_cursor_blink);
      t.screen().cursor.visual_style = default_cursor_style;
      return;
    // Affects just what is written from now on; the screen's protection_mode keeps the last value
    // it was given.
    case ActionTag::protected_mode_off: cur.protected_ = false; return;
    case ActionTag::protected_mode_iso:
      cur.protected_ = true;
      s.protection_mode = Screen::ProtectionMode::iso;
      return;
    case ActionTag::protected_mode_dec:
      cur.protected_ = true;
      s.protection_mode = Screen::ProtectionMode::dec;
      return;
    case ActionTag::set_mode:
    case ActionTag::reset_mode:
    case ActionTag::save_mode:
    case ActionTag::restore_mode:
    case ActionTag::request_mode:
    case ActionTag::request_unknown_mode: return mode_action(a);
    case ActionTag::device_attributes: return;  // the owner's identity
    case ActionTag::device_status: return device_status(a.value, a.flag);
    case ActionTag::xtversion: return xtversion();
    case ActionTag::size_report: return;  // the owner's sizes and title
    case ActionTag::kitty_keyboard_query: return kitty_keyboard_query();
    case ActionTag::kitty_keyboard_push:
    case ActionTag::kitty_keyboard_pop:
    case ActionTag::kitty_keyboard_set:
    case ActionTag::kitty_keyboard_set_bits:
    case ActionTag::kitty_keyboard_clear_bits: return kitty_keyboard(a);
    case ActionTag::modify_key_format:
      // The flag bit is set by this one combination; any other format, or this one without a.flag,
      // clears it.
      if (a.value == static_cast<uint32_t>(KeyFormat::other_keys) && a.flag) t.flags |= Terminal::kModifyOtherKeys2;
      else t.flags &= ~Terminal::kModifyOtherKeys2;
      return;
    case ActionTag::mouse_shift_capture:
      t.set_mouse_shift_capture(a.flag ? Terminal::MouseShiftCapture::true_ : Terminal::MouseShiftCapture::false_);
      return;
    case ActionTag::cursor_style: return cursor_style(a.value);
    case ActionTag::select_status_display:
      t.status_display = a.value == 1 ? Terminal::StatusDisplay::status_line : Terminal::StatusDisplay::main;
      return;
    case ActionTag::cursor_up:
      t.cursor_up(static_cast<uint16_t>(a.value));
      // The flag marks the forms that also return to the first column. The vertical move comes
      // first, and likewise for cursor_down.
      if (a.flag) t.carriage_return();
      return;
    case ActionTag::cursor_down:
      cursor_down(a.value);
      if (a.flag) t.carriage_return();
      return;
    case ActionTag::cursor_left: return t.cursor_left(static_cast<uint16_t>(std::max<uint32_t>(a.value, 1)));
    case ActionTag::cursor_right: return cursor_right(a.value);
    case ActionTag::cursor_col:
    case ActionTag::cursor_row:
    case ActionTag::cursor_col_relative:
    case ActionTag::cursor_row_relative: return cursor_to(a);
    case ActionTag::cursor_pos: return t.set_cursor_pos(a.a, a.b);
    case ActionTag::erase_display_below: return t.erase_display(Terminal::EraseDisplay::below, a.flag);
    case ActionTag::erase_display_above: return t.erase_display(Terminal::EraseDisplay::above, a.flag);
    case ActionTag::erase_display_complete: return t.erase_display(Terminal::EraseDisplay::complete, a.flag);
    case ActionTag::erase_display_scrollback: return t.erase_display(Terminal::EraseDisplay::scrollback, a.flag);
    case ActionTag::erase_display_scroll_clear: return t.erase_display(Terminal::EraseDisplay::scroll_complete, a.flag);
    case ActionTag::erase_line_right: return t.erase_line(Terminal::EraseLine::right, a.flag);
    case ActionTag::erase_line_left: return t.erase_line(Terminal::EraseLine::left, a.flag);
    case ActionTag::erase_line_complete: return t.erase_line(Terminal::EraseLine::complete, a.flag);
    case ActionTag::insert_blanks: return t.insert_blanks(static_cast<uint16_t>(a.value));
    case ActionTag::insert_lines: return t.insert_lines(static_cast<uint16_t>(a.value));
    case ActionTag::delete_lines: return t.delete_lines(static_cast<uint16_t>(a.value));
    case ActionTag::delete_chars: return t.delete_chars(static_cast<uint16_t>(a.value));
    case ActionTag::erase_chars: return t.erase_chars(static_cast<uint16_t>(a.value));
    case ActionTag::scroll_up: return warn_failed(log_scope, a.tag, t.scroll_up(static_cast<uint16_t>(a.value)));
    case ActionTag::scroll_down: return scroll_down(a.value);
    case ActionTag::top_and_bottom_margin: return t.set_top_and_bottom_margin(a.a, a.b);
    case ActionTag::left_and_right_margin: return t.set_left_and_right_margin(a.a, a.b);
    // One sequence with two meanings, told apart by the stored mode: with left and right margins
    // enabled it resets them, otherwise it saves the cursor.
    case ActionTag::save_cursor_or_reset_margins:
      if (t.modes.get(tm::mode::enable_left_and_right_margin)) return t.set_left_and_right_margin(0, 0);
      return t.save_cursor();
    case ActionTag::set_attribute:
      // Dropped without calling unknown_attribute, unlike in set_attributes.
      if (a.attribute.tag == terminal::sgr::Attribute::Tag::unknown) return;
      (void)t.set_attribute(a.attribute);
      return;
    case ActionTag::osc_dispatch: return osc(a);
    case ActionTag::dcs_hook:
    case ActionTag::dcs_put:
    case ActionTag::dcs_unhook: return;
    case ActionTag::apc_start:
      // Without an APC handler the start, each byte and the end are all ignored.
      if (apc) apc->start();
      return;
    case ActionTag::apc_put:
      if (apc) apc->put(static_cast<uint8_t>(a.value));
      return;
    case ActionTag::apc_end: return apc_end();
  }
}

void TerminalHandler::apc_end() {
  if (!apc) return;
  // Runs even when there is no writer, because the command may act on the terminal as well as
  // answer. A response is sent only if there is one and a callback to take it.
  const std::optional<std::string> response = apc->end(*term);
  if (response && callbacks.write_pty) reply(*response);
}

}  // namespace halvane::vt
