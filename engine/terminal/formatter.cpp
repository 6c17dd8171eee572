/*
 * Turns screen pages into plain text, VT sequences or HTML, and can record for each output byte
 * the cell it came from. ScreenFormatter walks the pages of a selection or of the whole list,
 * hands each to a PageFormatter and carries the pending blanks and line breaks on to the next.
 * Within a page, a Run writes the bytes and remembers the open style and link. Blanks and breaks
 * are only counted until later content needs them, so those still pending at the end are never
 * written. Screen::selection_string drives the same path for plain text.
 */
#include "terminal/formatter.h"

#include <new>

#include "platform/utf8_append.h"
#include "platform/utf8_decode.h"
#include "terminal/screen.h"

namespace halvane::terminal::formatter {

Status StringWriter::write(std::string_view bytes) {
  try {
    out.append(bytes);
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return {};
}

namespace {

constexpr std::string_view kEsc = "\x1b";

class CountingWriter : public Writer {
 public:
  uint64_t count = 0;
  Status write(std::string_view bytes) override {
    count += bytes.size();
    return {};
  }
};

void append_hex(std::string& out, uint8_t v) {
  constexpr char kDigits[] = "0123456789abcdef";
  out += kDigits[v >> 4];
  out += kDigits[v & 0xF];
}

// A palette colour in RGB form when a palette is given.
Color resolved(const Color& c, const Palette* palette) {
  // Without a palette the index survives, and the callers write a palette reference in place of
  // fixed RGB values.
  if (c.tag == ColorTag::palette && palette != nullptr) return Color::rgb((*palette)[c.palette_index()]);
  return c;
}

void vt_color(std::string& out, const Color& color, int code, const Palette* palette) {
  const Color c = resolved(color, palette);
  if (c.tag == ColorTag::none) return;
  out += kEsc;
  out += '[' + std::to_string(code);
  if (c.tag == ColorTag::rgb) {
    const RGB v = c.rgb_value();
    out += ";2;" + std::to_string(v.r) + ';' + std::to_string(v.g) + ';' + std::to_string(v.b) + 'm';
  } else {
    out += ";5;" + std::to_string(c.palette_index()) + 'm';
  }
}

void html_color(std::string& out, const Color& color, std::string_view property, const Palette* palette) {
  const Color c = resolved(color, palette);
  if (c.tag == ColorTag::none) return;
  out += property;
  if (c.tag == ColorTag::rgb) {
    const RGB v = c.rgb_value();
    out += ": rgb(" + std::to_string(v.r) + ", " + std::to_string(v.g) + ", " + std::to_string(v.b) + ");";
  } else {
    out += ": var(--vt-palette-" + std::to_string(c.palette_index()) + ");";
  }
}

std::string html_style_opening(const Style& s, const Palette* palette) {
  std::string out = "<div style=\"display: inline;";
  html_color(out, s.fg_color, "color", palette);
  html_color(out, s.bg_color, "background-color", palette);
  html_color(out, s.underline_color, "text-decoration-color", palette);
  const Underline u = s.underline();
  if (u != Underline::none || (s.flags & (Style::kStrikethrough | Style::kOverline | Style::kBlink))) {
    // The decoration lines share one property, because a second text-decoration-line in the same
    // style attribute would replace the first.
    out += "text-decoration-line:";
    if (u != Underline::none) out += " underline";
    if (s.flags & Style::kStrikethrough) out += " line-through";
    if (s.flags & Style::kOverline) out += " overline";
    if (s.flags & Style::kBlink) out += " blink";
    out += ';';
  }
  switch (u) {
    case Underline::none: break;
    case Underline::single: out += "text-decoration-style: solid;"; break;
    case Underline::double_: out += "text-decoration-style: double;"; break;
    case Underline::curly: out += "text-decoration-style: wavy;"; break;
    case Underline::dotted: out += "text-decoration-style: dotted;"; break;
    case Underline::dashed: out += "text-decoration-style: dashed;"; break;
  }
  if (s.flags & Style::kBold) out += "font-weight: bold;";
  if (s.flags & Style::kItalic) out += "font-style: italic;";
  if (s.flags & Style::kFaint) out += "opacity: 0.5;";
  if (s.flags & Style::kInvisible) out += "visibility: hidden;";
  if (s.flags & Style::kInverse) out += "filter: invert(100%);";
  out += "\">";
  return out;
}

// Link targets a copied document may carry: anything else (javascript:,
// data: ...) could run or load content when the HTML is pasted somewhere.
bool safe_link_target(std::string_view uri) {
  const size_t colon = uri.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme;
  for (const char c : uri.substr(0, colon)) scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "file";
}

bool is_background_only(const Cell& c) { return !c.holds_codepoint(); }
bool is_nul(const Cell& c) { return c.holds_codepoint() && c.codepoint() == 0; }

}  // namespace

std::string vt_style_opening(const Style& s, const Palette* palette) {
  std::string out;
  const auto sgr = [&](std::string_view params) {
    out += kEsc;
    out += '[';
    out += params;
    out += 'm';
  };
  // The leading reset makes the result independent of whatever style was active, so
  // style_transition can go from one style to the next in VT without closing the old one.
  sgr("0");
  if (s.flags & Style::kBold) sgr("1");
  if (s.flags & Style::kFaint) sgr("2");
  if (s.flags & Style::kItalic) sgr("3");
  if (s.flags & Style::kBlink) sgr("5");
  if (s.flags & Style::kInverse) sgr("7");
  if (s.flags & Style::kInvisible) sgr("8");
  if (s.flags & Style::kStrikethrough) sgr("9");
  if (s.flags & Style::kOverline) sgr("53");
  switch (s.underline()) {
    case Underline::none: break;
    case Underline::single: sgr("4"); break;
    case Underline::double_: sgr("4:2"); break;
    case Underline::curly: sgr("4:3"); break;
    case Underline::dotted: sgr("4:4"); break;
    case Underline::dashed: sgr("4:5"); break;
  }
  vt_color(out, s.fg_color, 38, palette);
  vt_color(out, s.bg_color, 48, palette);
  vt_color(out, s.underline_color, 58, palette);
  return out;
}

// The state of one formatting pass over a page.
class PageFormatter::Run {
 public:
  Run(const Page& page, const Options& options, Writer& writer, std::vector<Coordinate>* map)
      : page_(page), o_(options), w_(writer), map_(map) {}

  Status emit(std::string_view bytes, Coordinate at) {
    if (bytes.empty()) return {};
    if (const Status st = w_.write(bytes); !st) return st;
    // One map entry per byte, added only after the write went through, keeps map_ in step with the
    // output.
    if (map_ != nullptr) map_->insert(map_->end(), bytes.size(), at);
    return {};
  }
  // Closing bytes belong to what they close: the entry before them.
  Status emit_closing(std::string_view bytes) { return emit(bytes, previous()); }
  Coordinate previous() const { return map_ != nullptr && !map_->empty() ? map_->back() : Coordinate{}; }

  Status prologue() {
    std::string out;
    if (o_.emit == Emit::vt) {
      const auto osc = [&](std::string_view code, RGB c) {
        out += kEsc;
        out += ']';
        out += code;
        out += ";rgb:";
        append_hex(out, c.r);
        out += '/';
        append_hex(out, c.g);
        out += '/';
        append_hex(out, c.b);
        out += kEsc;
        out += '\\';
      };
      if (o_.foreground) osc("10", *o_.foreground);
      if (o_.background) osc("11", *o_.background);
    } else if (o_.emit == Emit::html) {
      // The outer div opened here stays open until finish() closes it, so an HTML pass that calls
      // prologue() must end with finish().
      out = "<div style=\"font-family: monospace; white-space: pre;";
      const auto hex = [&](RGB c) {
        out += '#';
        append_hex(out, c.r);
        append_hex(out, c.g);
        append_hex(out, c.b);
        out += ';';
      };
      if (o_.background) {
        out += "background-color: ";
        hex(*o_.background);
      }
      if (o_.foreground) {
        out += "color: ";
        hex(*o_.foreground);
      }
      out += "\">";
    }
    return emit(out, Coordinate{});
  }

  Status line_breaks(uint64_t count) {
    if (count == 0) return {};
    if (o_.emit != Emit::plain) {
      if (const Status st = close_style(); !st) return st;
    }
    const std::string_view brk = o_.emit == Emit::vt ? "\r\n" : "\n";
    // Taken once before the loop, as emit moves previous(). With the last byte at row 3 and three
    // breaks, the first belongs to that cell, the others to column 0 of rows 4 and 5.
    const Coordinate first = previous();
    for (uint64_t i = 0; i < count; ++i) {
      const Coordinate at = i == 0 ? first : Coordinate{0, static_cast<uint32_t>(first.y + i)};
      if (const Status st = emit(brk, at); !st) return st;
    }
    return {};
  }

  // The pending blanks before cell `at`, as spaces.
  Status blanks(uint64_t count, Coordinate at) {
    const uint64_t cols = page_.size.cols;
    const uint64_t here = uint64_t{at.y} * cols + at.x;
    for (uint64_t i = 0; i < count; ++i) {
      const uint64_t back = count - i;
      // Walks back from `at`: for x = 5, y = 2 on 80 columns, three blanks map to cells 162 to
      // 164, which are columns 2 to 4 of row 2. Blanks carried over from an earlier page can reach
      // back before this page's first cell and are pinned to cell 0.
      const uint64_t linear = here >= back ? here - back : 0;
      const Coordinate c{static_cast<uint16_t>(linear % cols), static_cast<uint32_t>(linear / cols)};
      if (const Status st = emit(" ", c); !st) return st;
    }
    return {};
  }

  Status style_transition(const Cell& cell, Coordinate at) {
    Style next;
    // A background-only cell keeps its colour in the cell content itself, so the style is built
    // from that and not looked up.
    if (cell.content_tag() == Cell::ContentTag::bg_color_palette) {
      next.bg_color = Color::palette(cell.color_palette());
    } else if (cell.content_tag() == Cell::ContentTag::bg_color_rgb) {
      next.bg_color = Color::rgb(cell.color_rgb());
    } else if (cell.style_id() != 0) {
      next = page_.style(cell.style_id());
    }
    if (next.eql(current_)) return {};
    // A link stays inside the style's element so the elements nest; the
    // hyperlink transition opens it again.
    if (o_.emit == Emit::html) {
      if (const Status st = close_link(); !st) return st;
    }
    // HTML closes the old element before each change. VT needs the reset only when going back to
    // the default style, because a style opening starts with one.
    if (!current_.is_default() && (o_.emit == Emit::html || next.is_default())) {
      if (const Status st = emit_closing(o_.emit == Emit::html ? "</div>" : "\x1b[0m"); !st) return st;
    }
    current_ = next;
    if (next.is_default()) return {};
    return emit(o_.emit == Emit::html ? html_style_opening(next, o_.palette) : vt_style_opening(next, o_.palette), at);
  }

  Status close_style() {
    if (current_.is_default()) return {};
    if (o_.emit == Emit::html) {
      if (const Status st = close_link(); !st) return st;
    }
    current_ = Style{};
    return emit_closing(o_.emit == Emit::html ? "</div>" : "\x1b[0m");
  }

  Status link_transition(const Cell& cell, Coordinate at) {
    std::optional<uint16_t> id;
    if (cell.hyperlink()) id = page_.lookup_hyperlink(cell);
    // link_ names the anchor that is open, if one is. style_transition runs first for each cell
    // and may have closed it, in which case the same id opens a new anchor inside the new element.
    if (id == link_) return {};
    if (const Status st = close_link(); !st) return st;
    if (!id) return {};
    const std::string_view uri = page_.hyperlink_entry(*id).uri_text(page_);
    // link_ stays empty here, so the cells of a refused link write their text without an anchor.
    if (!safe_link_target(uri)) return {};
    std::string out = "<a href=\"";
    // append_codepoint escapes a quote in the address, which would otherwise end the attribute,
    // and leaves codepoint_map out of it.
    for_each_codepoint(uri, [&](uint32_t cp) { append_codepoint(out, cp); });
    out += "\">";
    link_ = id;
    return emit(out, at);
  }

  Status close_link() {
    if (!link_) return {};
    link_.reset();
    return emit_closing("</a>");
  }

  Status content(const Cell& cell, Coordinate at) {
    std::string out;
    if (!cell.holds_codepoint() || cell.codepoint() == 0) {
      // In the styled modes a nul or background-only cell gets this far when it has a colour or
      // style to show; a space carries it.
      out = " ";
    } else {
      append_with_replacement(out, cell.codepoint());
      if (cell.has_grapheme()) {
        if (const auto extra = page_.lookup_grapheme(cell)) {
          for (const uint32_t cp : *extra) append_with_replacement(out, cp);
        }
      }
    }
    return emit(out, at);
  }

  Status finish() {
    // Closing order mirrors the nesting: the anchor sits inside the style's div, which sits inside
    // the div from prologue(). Plain text has none of them open, so nothing is written for it.
    if (const Status st = close_link(); !st) return st;
    if (const Status st = close_style(); !st) return st;
    if (o_.emit == Emit::html) return emit_closing("</div>");
    return {};
  }

 private:
  template <class F>
  static void for_each_codepoint(std::string_view utf8, F&& f) {
    for (size_t i = 0; i < utf8.size();) {
      if (const auto cp = decode_utf8(utf8, i)) {
        f(*cp);
      } else {
        f(0xFFFD);
        ++i;
      }
    }
  }

  void append_with_replacement(std::string& out, uint32_t cp) const {
    // Searching from the back lets a later entry override an earlier one whose range overlaps it.
    // The first match ends the search, and its replacement is not mapped again.
    for (auto it = o_.codepoint_map.rbegin(); it != o_.codepoint_map.rend(); ++it) {
      if (cp < it->first || cp > it->last) continue;
      if (const auto* single = std::get_if<uint32_t>(&it->replacement)) {
        append_codepoint(out, *single);
      } else {
        for_each_codepoint(std::get<std::string>(it->replacement), [&](uint32_t c) { append_codepoint(out, c); });
      }
      return;
    }
    append_codepoint(out, cp);
  }

  void append_codepoint(std::string& out, uint32_t cp) const {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (o_.emit != Emit::html) {
      append_utf8(out, cp);
      return;
    }
    switch (cp) {
      case '"': out += "&quot;"; return;
      case '&': out += "&amp;"; return;
      case '\'': out += "&#39;"; return;
      case '<': out += "&lt;"; return;
      case '>': out += "&gt;"; return;
      default: break;
    }
    // Controls too: a pasted document should not carry raw control bytes.
    if (cp > 127 || cp < 0x20 || cp == 0x7F) {
      // U+00E9 becomes the decimal reference 233, which keeps the HTML output pure ASCII.
      out += "&#" + std::to_string(cp) + ';';
    } else {
      out += static_cast<char>(cp);
    }
  }

  const Page& page_;
  const Options& o_;
  Writer& w_;
  std::vector<Coordinate>* map_;
  Style current_;
  std::optional<uint16_t> link_;
};

Result<CarriedState> PageFormatter::format_with_state(Writer& writer) {
  CarriedState state;
  if (continuation && start_x == 0 && start_y == 0) state = carried;
  const uint16_t cols = page_.size.cols;
  const uint16_t rows = page_.size.rows;
  // Also catches a page with no rows or columns, so the subtractions of 1 below cannot wrap.
  if (start_x >= cols || start_y >= rows) return state;
  uint16_t last_y = std::min<uint16_t>(end_y.value_or(rows - 1), rows - 1);
  uint16_t last_x = std::min<uint16_t>(end_x.value_or(cols - 1), cols - 1);
  if (last_y < start_y || (last_y == start_y && last_x < start_x)) return state;
  // A wide character that wrapped: take in the row it continues on.
  if (options_.unwrap && !rectangle && last_y != rows - 1 &&
      page_.get_row_and_cell(last_x, last_y).cell->wide() == Cell::Wide::spacer_head) {
    ++last_y;
    last_x = 0;
  }

  const bool styled = options_.emit != Emit::plain;
  try {
    Run run(page_, options_, writer, byte_map);
    if (const Status st = run.prologue(); !st) return st.error();
    // Wider counters, so that a page of 65,535 rows or columns still ends.
    for (uint32_t y = start_y; y <= last_y; ++y) {
      const Row& row = page_.get_row(static_cast<uint16_t>(y));
      const Cell* cells = page_.get_cells(row);
      // Only the first row starts at start_x and only the last ends at last_x, unless a rectangle
      // applies both to every row.
      uint16_t sx = y == start_y || rectangle ? start_x : 0;
      const uint16_t ex = y == last_y || rectangle ? last_x : static_cast<uint16_t>(cols - 1);
      // A start on the second half of a wide character steps back to include the whole character.
      if (sx != 0 && cells[sx].wide() == Cell::Wide::spacer_tail) --sx;
      // A row entered at its head spacer has no content of its own from there on, so it adds no
      // line break either.
      if (sx != 0 && cells[sx].wide() == Cell::Wide::spacer_head) continue;

      bool empty = true;
      for (uint32_t x = sx; x <= ex && empty; ++x) empty = is_nul(cells[x]) || is_background_only(cells[x]);
      if (empty) {
        // Nothing is written for an empty row, even one with background colours; its break stays
        // pending until a later row has content. Two empty rows between two lines of text make
        // three breaks.
        ++state.line_breaks;
        continue;
      }
      if (const Status st = run.line_breaks(state.line_breaks); !st) return st.error();
      // Under unwrap, a wrapped row owes no break, so its text joins the next row's.
      state.line_breaks = options_.unwrap && row.wrap() ? 0 : 1;
      // Blanks at the end of a row are dropped here unless the row after it is its joined
      // continuation, where they lie in the middle of the line.
      if (!(options_.unwrap && row.wrap_continuation())) state.blanks = 0;

      for (uint32_t x = sx; x <= ex; ++x) {
        const Cell& c = cells[x];
        if (c.wide() == Cell::Wide::spacer_tail || c.wide() == Cell::Wide::spacer_head) continue;
        // Styled output holds back only nul cells without a style, since others may have something
        // to show; plain text also holds back background cells and, with trim, spaces. A held-back
        // space between words is still written, by run.blanks, once the next character arrives.
        const bool blank = styled ? is_nul(c) && c.style_id() == 0 && c.wide() != Cell::Wide::wide
                                  : is_nul(c) || is_background_only(c) ||
                                        (options_.trim && c.holds_codepoint() && c.codepoint() == ' ');
        if (blank) {
          ++state.blanks;
          continue;
        }
        const Coordinate at{static_cast<uint16_t>(x), y};
        if (const Status st = run.blanks(state.blanks, at); !st) return st.error();
        state.blanks = 0;
        if (styled) {
          if (const Status st = run.style_transition(c, at); !st) return st.error();
        }
        if (options_.emit == Emit::html) {
          if (const Status st = run.link_transition(c, at); !st) return st.error();
        }
        if (const Status st = run.content(c, at); !st) return st.error();
      }
    }
    if (const Status st = run.finish(); !st) return st.error();
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return state;
}

Status ScreenFormatter::format(Writer& writer) {
  const PageList& list = screen_.page_list;
  try {
    if (content) {
      PageList::Pin tl{list.first, 0, 0, false};
      PageList::Pin br{list.last, static_cast<uint16_t>(list.last->page.size.rows - 1),
                       static_cast<uint16_t>(list.last->page.size.cols - 1), false};
      bool rect = false;
      if (selection) {
        tl = selection->top_left(screen_);
        br = selection->bottom_right(screen_);
        rect = selection->rectangle;
      }
      PageList::PageIterator chunks;
      chunks.row = PageList::Pin{tl.node, tl.y, 0, false};
      chunks.limit.kind = PageList::PageIterator::Limit::Kind::row;
      chunks.limit.row = br;
      CarriedState carried;
      bool first = true;
      std::vector<Coordinate> coords;
      while (const auto chunk = chunks.next()) {
        PageFormatter pf(chunk->node->page, options_);
        pf.start_y = chunk->start;
        // chunk->end is one past the last row, while end_y is inclusive.
        pf.end_y = static_cast<uint16_t>(chunk->end - 1);
        // A linear selection is cut on the left only on its first page and on the right only on
        // its last; a rectangle keeps both columns on each page.
        if (first || rect) pf.start_x = tl.x;
        if (chunk->node == br.node || rect) pf.end_x = br.x;
        pf.continuation = !first;
        pf.carried = carried;
        pf.rectangle = rect;
        // Coordinates count from their own page's origin, so they are turned into pins with this
        // node before the next page reuses the buffer.
        coords.clear();
        if (pin_map != nullptr) pf.byte_map = &coords;
        const auto result = pf.format_with_state(writer);
        // This comes ahead of the error check, so bytes already written keep their pins even when
        // the page fails.
        if (pin_map != nullptr) {
          for (const Coordinate& c : coords) {
            pin_map->push_back(PageList::Pin{chunk->node, static_cast<uint16_t>(c.y), c.x, false});
          }
        }
        if (!result) return result.error();
        carried = *result;
        first = false;
      }
    }
    if (options_.emit != Emit::vt || extra == 0) return {};
    if (const Status st = write_extras(writer); !st) return st;
    if (pin_map != nullptr) {
      // A second run over the unchanged screen counts the extras' bytes, and each gets a copy of
      // the last pin, which keeps pin_map at one entry per byte.
      CountingWriter counter;
      (void)write_extras(counter);
      const PageList::Pin last = pin_map->empty() ? PageList::Pin{list.first, 0, 0, false} : pin_map->back();
      pin_map->insert(pin_map->end(), counter.count, last);
    }
  } catch (const std::bad_alloc&) {
    return Error::OutOfMemory;
  }
  return {};
}

Status ScreenFormatter::write_extras(Writer& writer) const {
  const Screen::Cursor& cursor = screen_.cursor;
  std::string out;
  if (extra & kCursorStyle) out += vt_style_opening(cursor.style, nullptr);
  if ((extra & kCursorHyperlink) && cursor.hyperlink != nullptr) {
    const Hyperlink& link = *cursor.hyperlink;
    out += "\x1b]8;";
    // Without a string id the field stays empty, and two semicolons stand before the address.
    if (const auto* id = std::get_if<std::string>(&link.id)) out += "id=" + *id;
    out += ';' + link.uri + "\x1b\\";
  }
  if ((extra & kProtection) && cursor.protected_) out += "\x1b[1\"q";
  if (extra & kKittyKeyboard) {
    // Masking with 7 keeps the index within 0 to 7; flags of 0 write nothing.
    const uint8_t flags = screen_.keyboard_flag_stack[screen_.keyboard_flag_index & 7];
    if (flags != 0) out += "\x1b[=" + std::to_string(flags) + ";1u";
  }
  if (extra & kCharsets) {
    using charsets::Charset;
    using charsets::Slot;
    const charsets::State& cs = screen_.charset_state;
    // The characters select G0 to G3 in order, and B, A or 0 names the set: British in G1 is ESC,
    // ")" and "A". Slots left at utf8 write nothing.
    constexpr char kSlots[] = "()*+";
    for (size_t i = 0; i < 4; ++i) {
      if (cs.g[i] == Charset::utf8) continue;
      out += kEsc;
      out += kSlots[i];
      out += cs.g[i] == Charset::ascii ? 'B' : cs.g[i] == Charset::british ? 'A' : '0';
    }
    // GL at G0 and GR at G2 match a fresh State and need no sequence.
    if (cs.gl == Slot::g1) out += '\x0e';
    if (cs.gl == Slot::g2) out += "\x1bn";
    if (cs.gl == Slot::g3) out += "\x1bo";
    if (cs.gr == Slot::g3) out += "\x1b|";
    if (cs.gr == Slot::g0 || cs.gr == Slot::g1) out += "\x1b~";
  }
  if (extra & kCursorPosition) {
    // The cursor counts from 0, the sequence from 1 with the row first: x = 4, y = 2 gives "3;5".
    out += "\x1b[" + std::to_string(cursor.y + 1) + ';' + std::to_string(cursor.x + 1) + 'H';
  }
  return writer.write(out);
}

}  // namespace halvane::terminal::formatter

namespace halvane::terminal {

Result<std::string> Screen::selection_string(const SelectionStringOptions& options) const {
  formatter::Options fo;
  fo.emit = formatter::Emit::plain;
  fo.unwrap = true;
  fo.trim = options.trim;
  formatter::ScreenFormatter f(*this, fo);
  f.selection = options.selection;
  std::vector<Pin> pins;
  if (options.map != nullptr) f.pin_map = &pins;
  formatter::StringWriter out;
  if (const Status st = f.format(out); !st) return Error::OutOfMemory;
  if (options.map != nullptr) {
    try {
      // The text is copied because out.out is moved into the result below; the copy can run out of
      // memory, hence the try.
      options.map->text = out.out;
      options.map->map = std::move(pins);
    } catch (const std::bad_alloc&) {
      return Error::OutOfMemory;
    }
  }
  return std::move(out.out);
}

}  // namespace halvane::terminal
