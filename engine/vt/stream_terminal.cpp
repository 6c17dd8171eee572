#include "vt/stream_terminal.h"

#include <algorithm>
#include <cstdio>

#include "platform/log.h"
#include "vt/osc_dispatch.h"

namespace halvane::vt {
namespace {

using terminal::Terminal;
namespace tm = terminal::modes;

terminal::sgr::Attribute to_terminal(const sgr::Attribute& in) {
  using In = sgr::Attribute::Tag;
  using Out = terminal::sgr::Attribute::Tag;
  terminal::sgr::Attribute out;
  out.rgb = {in.rgb.r, in.rgb.g, in.rgb.b};
  out.index = in.index;
  out.underline = static_cast<terminal::Underline>(in.underline);
  switch (in.tag) {
    case In::bg_8: out.tag = Out::bg_8; break;
    case In::fg_8: out.tag = Out::fg_8; break;
    case In::reset_fg: out.tag = Out::reset_fg; break;
    case In::reset_bg: out.tag = Out::reset_bg; break;
    case In::bright_bg_8: out.tag = Out::bg_8_bright; break;
    case In::bright_fg_8: out.tag = Out::fg_8_bright; break;
    case In::bg_256: out.tag = Out::bg_256; break;
    case In::fg_256: out.tag = Out::fg_256; break;
    default:
      // The two enums agree up to the direct colours.
      out.tag = static_cast<Out>(in.tag);
  }
  return out;
}

}  // namespace

void TerminalHandler::reply(std::string_view bytes) {
  if (write_) write_(bytes);
}

void TerminalHandler::print_run(std::span<const uint32_t> run) {
  for (const uint32_t cp : run) (void)term->print(cp);
}

void TerminalHandler::horizontal_tab(uint32_t count, bool back) {
  auto& s = term->screen();
  const uint16_t right = term->scrolling_region.right;
  const uint16_t left = term->scrolling_region.left;
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t x = s.cursor.x;
    if (back) {
      if (x <= left) break;
      do --x;
      while (x > left && !term->tabstops.get(x));
    } else {
      if (x >= right) break;
      do ++x;
      while (x < right && !term->tabstops.get(x));
    }
    s.cursorHorizontal(x);
  }
}

void TerminalHandler::cursor_down(uint32_t count) {
  auto& s = term->screen();
  s.cursor.pending_wrap = false;
  const uint16_t limit = s.cursor.y <= term->scrolling_region.bottom ? term->scrolling_region.bottom : term->rows - 1;
  const uint32_t by = std::min<uint32_t>(std::max<uint32_t>(count, 1), limit - s.cursor.y);
  if (by > 0) s.cursorDown(static_cast<uint16_t>(by));
}

void TerminalHandler::cursor_right(uint32_t count) {
  auto& s = term->screen();
  s.cursor.pending_wrap = false;
  const uint16_t limit = s.cursor.x <= term->scrolling_region.right ? term->scrolling_region.right : term->cols - 1;
  const uint32_t by = std::min<uint32_t>(std::max<uint32_t>(count, 1), limit - s.cursor.x);
  s.cursorHorizontal(static_cast<uint16_t>(s.cursor.x + by));
}

// At the top margin the region scrolls down; elsewhere the cursor moves up.
void TerminalHandler::reverse_index() {
  auto& s = term->screen();
  if (s.cursor.y != term->scrolling_region.top) return term->cursorUp(1);
  const uint16_t x = s.cursor.x;
  term->insertLines(1);
  s.cursorHorizontal(x);
}

void TerminalHandler::scroll_down(uint32_t count) {
  auto& s = term->screen();
  const uint16_t x = s.cursor.x, y = s.cursor.y;
  const bool pending = s.cursor.pending_wrap;
  s.cursorAbsolute(term->scrolling_region.left, term->scrolling_region.top);
  term->insertLines(static_cast<uint16_t>(std::min<uint32_t>(count, 0xFFFF)));
  s.cursorAbsolute(x, y);
  s.cursor.pending_wrap = pending;
}

void TerminalHandler::set_mode(uint16_t number, bool ansi, bool enabled) {
  const tm::Mode mode = ansi ? tm::Mode::ansi(number) : tm::Mode::dec(number);
  if (!tm::bitOf(mode)) {
    return log::warn("stream", "unimplemented mode: %s%u", ansi ? "" : "?", number);
  }
  if (mode == tm::mode::alt_screen || mode == tm::mode::alt_screen_save_cursor_clear_enter ||
      mode == tm::mode::save_cursor || mode == tm::mode::alt_screen_legacy) {
    (void)term->switchScreenMode(mode, enabled);
    return;
  }
  if (mode == tm::mode::column_132) {
    (void)term->deccolm(enabled);
    return;
  }
  term->modes.set(mode, enabled);
  if (mode == tm::mode::origin) term->setCursorPos(1, 1);
  if (mode == tm::mode::enable_left_and_right_margin && !enabled) {
    term->scrolling_region.left = 0;
    term->scrolling_region.right = static_cast<uint16_t>(term->cols - 1);
  }
}

void TerminalHandler::vt(const Action& a) {
  Terminal& t = *term;
  auto& cur = t.screen().cursor;
  const bool origin = t.modes.get(tm::mode::origin);
  switch (a.tag) {
    case ActionTag::print: (void)t.print(a.value); return;
    case ActionTag::print_repeat:
      if (t.previous_char) {
        const uint32_t cp = *t.previous_char;
        for (uint32_t i = 0; i < std::min<uint32_t>(std::max<uint32_t>(a.value, 1), 65535); ++i) (void)t.print(cp);
      }
      return;
    case ActionTag::bell: return;
    case ActionTag::backspace: return t.cursorLeft(1);
    case ActionTag::horizontal_tab: return horizontal_tab(std::max<uint32_t>(a.value, 1), false);
    case ActionTag::horizontal_tab_back: return horizontal_tab(std::max<uint32_t>(a.value, 1), true);
    case ActionTag::linefeed:
      (void)t.index();
      if (t.modes.get(tm::mode::linefeed)) t.carriageReturn();
      return;
    case ActionTag::carriage_return: return t.carriageReturn();
    case ActionTag::enquiry: return;
    case ActionTag::invoke_charset:
    case ActionTag::configure_charset: return;  // charsets are the terminal's, set when printing
    case ActionTag::index: (void)t.index(); return;
    case ActionTag::next_line:
      (void)t.index();
      return t.carriageReturn();
    case ActionTag::reverse_index: return reverse_index();
    case ActionTag::tab_set: return t.tabstops.set(cur.x);
    case ActionTag::tab_clear_current: return t.tabstops.unset(cur.x);
    case ActionTag::tab_clear_all: return t.tabstops.clear();
    case ActionTag::tab_reset: return t.tabstops.reset(8);
    case ActionTag::save_cursor: return t.saveCursor();
    case ActionTag::restore_cursor: return t.restoreCursor();
    case ActionTag::decaln: (void)t.decaln(); return;
    case ActionTag::full_reset: return t.fullReset();
    case ActionTag::protected_mode_off:
    case ActionTag::protected_mode_iso: return;
    case ActionTag::set_mode: return set_mode(a.mode, a.mode_ansi, true);
    case ActionTag::reset_mode: return set_mode(a.mode, a.mode_ansi, false);
    case ActionTag::device_attributes:
      if (a.device_attributes == DeviceAttributeReq::primary) reply("\x1b[?62;22c");
      else if (a.device_attributes == DeviceAttributeReq::secondary) reply("\x1b[>1;10;0c");
      return;
    case ActionTag::cursor_up:
      t.cursorUp(static_cast<uint16_t>(a.value));
      if (a.flag) t.carriageReturn();
      return;
    case ActionTag::cursor_down:
      cursor_down(a.value);
      if (a.flag) t.carriageReturn();
      return;
    case ActionTag::cursor_left: return t.cursorLeft(static_cast<uint16_t>(std::max<uint32_t>(a.value, 1)));
    case ActionTag::cursor_right: return cursor_right(a.value);
    case ActionTag::cursor_col: {
      const uint16_t row = static_cast<uint16_t>(cur.y + 1 - (origin ? t.scrolling_region.top : 0));
      return t.setCursorPos(row, static_cast<uint16_t>(std::max<uint32_t>(a.value, 1)));
    }
    case ActionTag::cursor_row: {
      const uint16_t col = static_cast<uint16_t>(cur.x + 1 - (origin ? t.scrolling_region.left : 0));
      return t.setCursorPos(static_cast<uint16_t>(std::max<uint32_t>(a.value, 1)), col);
    }
    case ActionTag::cursor_col_relative: return cursor_right(a.value);
    case ActionTag::cursor_row_relative: return cursor_down(a.value);
    case ActionTag::cursor_pos: return t.setCursorPos(a.a, a.b);
    case ActionTag::erase_display_below: return t.eraseDisplay(Terminal::EraseDisplay::below, a.flag);
    case ActionTag::erase_display_above: return t.eraseDisplay(Terminal::EraseDisplay::above, a.flag);
    case ActionTag::erase_display_complete: return t.eraseDisplay(Terminal::EraseDisplay::complete, a.flag);
    case ActionTag::erase_display_scrollback: return t.eraseDisplay(Terminal::EraseDisplay::scrollback, a.flag);
    case ActionTag::erase_display_scroll_clear:
      return t.eraseDisplay(Terminal::EraseDisplay::scroll_complete, a.flag);
    case ActionTag::erase_line_right: return t.eraseLine(Terminal::EraseLine::right, a.flag);
    case ActionTag::erase_line_left: return t.eraseLine(Terminal::EraseLine::left, a.flag);
    case ActionTag::erase_line_complete: return t.eraseLine(Terminal::EraseLine::complete, a.flag);
    case ActionTag::insert_blanks: return t.insertBlanks(static_cast<uint16_t>(a.value));
    case ActionTag::insert_lines: return t.insertLines(static_cast<uint16_t>(a.value));
    case ActionTag::delete_lines: return t.deleteLines(static_cast<uint16_t>(a.value));
    case ActionTag::delete_chars: return t.deleteChars(static_cast<uint16_t>(a.value));
    case ActionTag::erase_chars: return t.eraseChars(static_cast<uint16_t>(a.value));
    case ActionTag::scroll_up: (void)t.scrollUp(static_cast<uint16_t>(a.value)); return;
    case ActionTag::scroll_down: return scroll_down(a.value);
    case ActionTag::top_and_bottom_margin: return t.setTopAndBottomMargin(a.a, a.b);
    case ActionTag::left_and_right_margin: return t.setLeftAndRightMargin(a.a, a.b);
    case ActionTag::save_cursor_or_reset_margins:
      if (t.modes.get(tm::mode::enable_left_and_right_margin)) return t.setLeftAndRightMargin(0, 0);
      return t.saveCursor();
    case ActionTag::set_attribute: (void)t.setAttribute(to_terminal(a.attribute)); return;
    case ActionTag::osc_dispatch: {
      if (!a.osc) return;
      const OscRoute route = route_osc_command(*a.osc);
      if (route.action == OscAction::window_title) {
        if (const auto* title = a.osc->get<osc::ChangeWindowTitle>()) (void)t.setTitle(title->text);
      } else if (route.action == OscAction::report_pwd) {
        if (const auto* pwd = a.osc->get<osc::ReportPwd>()) (void)t.setPwd(pwd->value);
      } else if (route.action == OscAction::semantic_prompt) {
        if (const auto* p = a.osc->get<osc::parsers::semantic_prompt::Command>()) {
          terminal::osc::SemanticPrompt sp;
          sp.kind = static_cast<terminal::osc::SemanticPrompt::Kind>(p->action);
          sp.options_unvalidated = p->options_unvalidated;
          (void)t.semanticPrompt(sp);
        }
      } else if (route.action == OscAction::start_hyperlink) {
        if (const auto* h = a.osc->get<osc::HyperlinkStart>()) (void)t.screen().startHyperlink(h->uri, h->id);
      } else if (route.action == OscAction::end_hyperlink) {
        t.screen().endHyperlink();
      }
      return;
    }
    case ActionTag::dcs_hook:
    case ActionTag::dcs_put:
    case ActionTag::dcs_unhook: return;
    // APC payloads belong to the kitty graphics collector, not wired here yet.
    case ActionTag::apc_start:
    case ActionTag::apc_put:
    case ActionTag::apc_end: return;
  }
}

}  // namespace halvane::vt
