// Printing one codepoint at the cursor: character sets, widths, grapheme
// clusters, wrapping, insert mode and wide-character spacers; SGR; strings
// the engine writes itself.

#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <span>
#include <string>
#include <vector>

#include "platform/utf8_decode.h"
#include "platform/log.h"
#include "terminal/terminal.h"
#include "terminal/unicode.h"

namespace halvane::terminal {

using Wide = Cell::Wide;
using namespace modes::mode;

namespace {

constexpr uint32_t kVs15 = 0xFE0E;
constexpr uint32_t kVs16 = 0xFE0F;

bool background_only(const Cell& c) {
  return c.content_tag() == Cell::ContentTag::bg_color_palette || c.content_tag() == Cell::ContentTag::bg_color_rgb;
}

bool holds_text(const Cell& c) { return !background_only(c) && c.codepoint() != 0; }

bool row_has_grapheme(const Page& page, const Row& row) {
  const Cell* cs = page.get_cells(row);
  for (uint16_t x = 0; x < page.size.cols; ++x) {
    if (cs[x].has_grapheme()) return true;
  }
  return false;
}

bool row_has_hyperlink(const Page& page, const Row& row) {
  const Cell* cs = page.get_cells(row);
  for (uint16_t x = 0; x < page.size.cols; ++x) {
    if (cs[x].hyperlink()) return true;
  }
  return false;
}

// For plain cells about to take `style`: every other style they hold loses
// its reference, and `style` gains the ones it did not already have.
void move_style_references(Page& page, const Cell* cells, size_t count, uint16_t style) {
  uint16_t kept = 0;
  for (size_t k = 0; k < count; ++k) {
    const uint16_t old_style = cells[k].style_id();
    if (old_style == style) ++kept;
    else if (old_style != 0) page.release_style(old_style);
  }
  if (style != 0) page.styles.use(page.base(), style, static_cast<uint16_t>(count - kept));
}

}  // namespace

// Writes the cursor cell as-is, without character-set translation.
static void write_cursor_cell(Terminal& t, uint32_t c, Wide wide) {
  Screen& s = t.screen();
  auto& cur = s.cursor;
  Page& page = s.cursor_page();
  Row& row = *cur.cached_row;
  Cell& cell = *cur.cached_cell;

  if (cell.wide() != wide) {
    bool cleared = false;
    if (cell.wide() == Wide::wide && cur.x + 1 < t.cols) {
      s.clear_cells(page, row, static_cast<uint16_t>(cur.x + 1), 1);
      cleared = true;
    } else if (cell.wide() == Wide::spacer_tail && cur.x > 0) {
      s.clear_cells(page, row, static_cast<uint16_t>(cur.x - 1), 1);
      cleared = true;
    }
    if (cleared && cur.y > 0 && cur.x <= 1) {
      Cell* above = s.cursor_cell_end_of_prev();
      if (above->wide() == Wide::spacer_head) above->set_wide(Wide::narrow);
    }
  }
  if (cell.has_grapheme()) {
    page.clear_grapheme(cell);
    row.set_grapheme(row_has_grapheme(page, row));
  }
  const uint16_t old_style = cell.style_id();
  const bool style_changed = old_style != cur.style_id;
  if (style_changed && old_style != 0) page.release_style(old_style);
  const bool had_link = cell.hyperlink();

  Cell fresh;
  fresh.set_codepoint(c);
  fresh.set_style_id(cur.style_id);
  fresh.set_wide(wide);
  fresh.set_protected(cur.protected_);
  fresh.set_semantic_content(cur.semantic_content);
  if (had_link) fresh.set_hyperlink(true);  // the map entry goes or is replaced below
  cell = fresh;

  if (style_changed && cur.style_id != 0) {
    page.styles.use(page.base(), cur.style_id);
    row.set_styled(true);
  }
  if (c == kKittyPlaceholder) row.set_kitty_virtual_placeholder(true);
  if (cur.hyperlink_id != 0) {
    if (const Status st = s.cursor_set_hyperlink(); !st) {
      log::warn("terminal", "error reallocating for more hyperlink space, ignoring hyperlink err=error.%s",
                error_name(st.error()));
      Page& p = s.cursor_page();
      if (cur.cached_cell->hyperlink()) {
        p.clear_hyperlink(*cur.cached_cell);
        cur.cached_cell->set_hyperlink(false);
        cur.cached_row->set_hyperlink(row_has_hyperlink(p, *cur.cached_row));
      }
    }
  } else if (had_link) {
    page.clear_hyperlink(cell);
    cell.set_hyperlink(false);
    row.set_hyperlink(row_has_hyperlink(page, row));
  }
}

void Terminal::print_cell(uint32_t c, Cell::Wide wide) {
  auto& cs = screen().charset_state;
  charsets::Slot slot = cs.gl;
  if (cs.single_shift) {
    slot = *cs.single_shift;
    cs.single_shift.reset();
  }
  const charsets::Charset set = cs.g[static_cast<size_t>(slot)];
  if (charsets::translates(set)) {
    const auto& table = set == charsets::Charset::british ? charsets::british : charsets::dec_special;
    c = c >= 256 ? 0x20 : table[c];
  }
  write_cursor_cell(*this, c, wide);
}

Status Terminal::print_wrap() {
  ++print_wraps;
  Screen& s = screen();
  auto& cur = s.cursor;
  const bool soft = cur.x == cols - 1;
  if (soft) cur.cached_row->set_wrap(true);
  const auto semantic = cur.semantic_content;
  const bool terminate = cur.terminate_input_at_eol;
  if (const Status st = index(); !st) return st;
  s.cursor_horizontal(scrolling_region.left);
  cur.semantic_content = semantic;
  cur.terminate_input_at_eol = terminate;
  if (semantic == Cell::SemanticContent::prompt) {
    cur.cached_row->set_semantic_prompt(Row::SemanticPrompt::prompt_continuation);
  }
  if (soft) cur.cached_row->set_wrap_continuation(true);
  return {};
}

namespace {

// Right limit of printing: the right margin while the cursor is inside it.
uint16_t right_limit(const Terminal& t) {
  const uint16_t x = t.screen().cursor.x;
  return x <= t.scrolling_region.right ? static_cast<uint16_t>(t.scrolling_region.right + 1) : t.cols;
}

void advance(Screen& s, uint16_t right_limit) {
  if (s.cursor.x == right_limit - 1) {
    s.cursor.pending_wrap = true;
  } else {
    s.cursor_horizontal(static_cast<uint16_t>(s.cursor.x + 1));
  }
}

// The vector loops of ASCII runs, built for AVX2 as well where the compiler
// can pick the variant at load time.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define HALVANE_VECTOR_VARIANTS __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define HALVANE_VECTOR_VARIANTS
#endif

bool printable(uint32_t c) { return c - 0x20 <= 0x7E - 0x20; }

// How many of the first `limit` codepoints are printable ASCII: sixteen at a
// time while it lasts, in vector registers (no early exit inside a block).
HALVANE_VECTOR_VARIANTS size_t printable_prefix(const uint32_t* cps, size_t limit) {
  using Lanes = uint32_t __attribute__((vector_size(32)));
  size_t n = 0;
  while (n + 16 <= limit) {
    Lanes a, b;
    std::memcpy(&a, cps + n, sizeof a);
    std::memcpy(&b, cps + n + 8, sizeof b);
    const Lanes any = reinterpret_cast<Lanes>(a - 0x20 > 0x7E - 0x20) | reinterpret_cast<Lanes>(b - 0x20 > 0x7E - 0x20);
    uint32_t folded = 0;
    for (int k = 0; k < 8; ++k) folded |= any[k];
    if (folded != 0) break;
    n += 16;
  }
  while (n < limit && printable(cps[n])) ++n;
  return n;
}

// The same for bytes, thirty-two at a time.
HALVANE_VECTOR_VARIANTS size_t printable_prefix(const uint8_t* bytes, size_t limit) {
  using Lanes = uint8_t __attribute__((vector_size(32)));
  size_t n = 0;
  while (n + 32 <= limit) {
    Lanes a;
    std::memcpy(&a, bytes + n, sizeof a);
    const Lanes any = reinterpret_cast<Lanes>(static_cast<Lanes>(a - 0x20) > 0x7E - 0x20);
    uint64_t words[4];
    std::memcpy(words, &any, sizeof words);
    if ((words[0] | words[1] | words[2] | words[3]) != 0) break;
    n += 32;
  }
  while (n < limit && printable(bytes[n])) ++n;
  return n;
}

// Writes the run into the cells while each one, masked, equals `expected`;
// returns how many were written. The cells are read and written in one pass.
size_t overwrite_matching_scalar(Cell* cells, const uint8_t* text, size_t n, uint64_t mask, uint64_t expected,
                                 uint64_t base) {
  size_t i = 0;
  for (; i < n && (cells[i].raw & mask) == expected; ++i) cells[i].raw = base | (uint64_t{text[i]} << 2);
  return i;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Eight cells from `at`, when every one matches; false, with nothing
// written, when one does not.
__attribute__((target("avx2"))) inline bool overwrite_block_avx2(Cell* cells, const uint8_t* text, size_t at,
                                                                 __m256i masks, __m256i expects, __m256i bases) {
  auto* to = reinterpret_cast<__m256i*>(cells + at);
  const __m256i a = _mm256_xor_si256(_mm256_and_si256(_mm256_loadu_si256(to), masks), expects);
  const __m256i b = _mm256_xor_si256(_mm256_and_si256(_mm256_loadu_si256(to + 1), masks), expects);
  const __m256i differs = _mm256_or_si256(a, b);
  if (!_mm256_testz_si256(differs, differs)) return false;
  uint64_t eight;
  std::memcpy(&eight, text + at, sizeof eight);
  const __m128i bytes = _mm_cvtsi64_si128(static_cast<long long>(eight));
  const __m256i lo = _mm256_cvtepu8_epi64(bytes);
  const __m256i hi = _mm256_cvtepu8_epi64(_mm_srli_si128(bytes, 4));
  _mm256_storeu_si256(to, _mm256_or_si256(_mm256_slli_epi64(lo, 2), bases));
  _mm256_storeu_si256(to + 1, _mm256_or_si256(_mm256_slli_epi64(hi, 2), bases));
  return true;
}

// Eight cells at a time; a run of at least eight ends with the block of its
// last eight (the cells written already match again) rather than a loop of
// one cell at a time.
__attribute__((target("avx2"))) size_t overwrite_matching_avx2(Cell* cells, const uint8_t* text, size_t n,
                                                               uint64_t mask, uint64_t expected, uint64_t base) {
  const __m256i masks = _mm256_set1_epi64x(static_cast<long long>(mask));
  const __m256i expects = _mm256_set1_epi64x(static_cast<long long>(expected));
  const __m256i bases = _mm256_set1_epi64x(static_cast<long long>(base));
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    if (!overwrite_block_avx2(cells, text, i, masks, expects, bases)) break;
  }
  if (i == n || (i + 8 > n && n >= 8 && overwrite_block_avx2(cells, text, n - 8, masks, expects, bases))) return n;
  return i + overwrite_matching_scalar(cells + i, text + i, n - i, mask, expected, base);
}

bool has_avx2() {
  __builtin_cpu_init();  // this may run before the library's own initialiser
  return __builtin_cpu_supports("avx2");
}
const bool kHasAvx2 = has_avx2();
#endif

size_t overwrite_matching(Cell* cells, const uint8_t* text, size_t n, uint64_t mask, uint64_t expected, uint64_t base) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (kHasAvx2) return overwrite_matching_avx2(cells, text, n, mask, expected, base);
#endif
  return overwrite_matching_scalar(cells, text, n, mask, expected, base);
}

// Whether every cell, masked, equals `expected`.
HALVANE_VECTOR_VARIANTS bool cells_match(const Cell* cells, size_t n, uint64_t mask, uint64_t expected) {
  uint64_t differs = 0;
  for (size_t i = 0; i < n; ++i) differs |= (cells[i].raw & mask) ^ expected;
  return differs == 0;
}

// Cells of printable ASCII: the character over a common cell word.
HALVANE_VECTOR_VARIANTS void fill_ascii(Cell* cells, const uint32_t* text, size_t n, uint64_t base) {
  for (size_t i = 0; i < n; ++i) cells[i].raw = base | (uint64_t{text[i]} << 2);
}

HALVANE_VECTOR_VARIANTS void fill_ascii(Cell* cells, const uint8_t* text, size_t n, uint64_t base) {
  for (size_t i = 0; i < n; ++i) cells[i].raw = base | (uint64_t{text[i]} << 2);
}

// Whether the cursor's cells can be written without the full print: nothing
// pending, no link to record, no cells to shift, no character set to apply.
bool writes_in_place(Terminal& t) {
  const Screen& s = t.screen();
  const auto& cur = s.cursor;
  if (t.status_display != Terminal::StatusDisplay::main || cur.pending_wrap || cur.hyperlink_id != 0 ||
      t.modes.get(insert)) {
    return false;
  }
  const auto& cs = s.charset_state;
  return !cs.single_shift && !charsets::translates(cs.g[static_cast<size_t>(cs.gl)]);
}

// Most runs between sequences are a few characters: for those the loops
// cost less than the call into a vector variant.
constexpr size_t kShortRun = 8;

template <class Char>
size_t short_printable_prefix(const Char* text, size_t limit) {
  size_t n = 0;
  while (n < limit && printable(text[n])) ++n;
  return n;
}

bool short_cells_match(const Cell* cells, size_t n, uint64_t mask, uint64_t expected) {
  uint64_t differs = 0;
  for (size_t i = 0; i < n; ++i) differs |= (cells[i].raw & mask) ^ expected;
  return differs == 0;
}

template <class Char>
void short_fill_ascii(Cell* cells, const Char* text, size_t n, uint64_t base) {
  for (size_t i = 0; i < n; ++i) cells[i].raw = base | (uint64_t{text[i]} << 2);
}

// Printable ASCII from the cursor up to, not including, the last column of
// the limit: one cell each, no wrap, no clustering (ASCII never extends a
// cluster). Returns how many characters were written; stops at the first
// other one or the first cell that needs the full print (wide or grapheme
// cells, hyperlinks, pending wrap, insert mode, a translating charset).
// `kPrintable`: the caller knows every character is printable ASCII.
template <class Char, bool kPrintable = false>
size_t print_ascii_segment(Terminal& t, const Char* text, size_t count) {
  // Before any setup: mixed text calls per character.
  if (count == 0 || (!kPrintable && !printable(text[0]))) return 0;
  Screen& s = t.screen();
  auto& cur = s.cursor;
  if (!writes_in_place(t)) return 0;
  const uint16_t R = right_limit(t);
  if (cur.x + 1 >= R) return 0;
  const size_t room = static_cast<size_t>(R - 1 - cur.x);
  const size_t limit = count < room ? count : room;
  const bool short_run = limit <= kShortRun;
  const size_t n = kPrintable ? limit : short_run ? short_printable_prefix(text, limit) : printable_prefix(text, limit);

  Page& page = s.cursor_page();
  Row& row = *cur.cached_row;
  Cell* cell = cur.cached_cell;
  const uint16_t style = cur.style_id;
  Cell fresh;
  fresh.set_style_id(style);
  fresh.set_wide(Wide::narrow);
  fresh.set_protected(cur.protected_);
  fresh.set_semantic_content(cur.semantic_content);

  // Usually every target is a narrow cell without grapheme or link
  // (`plain`), most often already with the cursor's style: then the cells
  // are simply overwritten, with no reference counts to move, or with the
  // cursor's style taking the references of the run at once.
  Cell plain;
  plain.set_content_tag(Cell::ContentTag::codepoint_grapheme);  // also catches bg_color_rgb: slow path
  plain.set_wide(Wide::spacer_head);
  plain.set_hyperlink(true);
  Cell style_bits;
  style_bits.set_style_id(0xFFFF);
  const uint64_t same_style = uint64_t{style} << 26;
  // Long byte runs: the usual case in one pass, the cells checked as written.
  size_t i = 0;
  if constexpr (sizeof(Char) == 1) {
    if (!short_run) i = overwrite_matching(cell, text, n, plain.raw | style_bits.raw, same_style, fresh.raw);
  }
  if (i < n) {
    Cell* rest = cell + i;
    const Char* rest_text = text + i;
    const size_t m = n - i;
    const auto match = [&](uint64_t mask, uint64_t expected) {
      return m <= kShortRun ? short_cells_match(rest, m, mask, expected) : cells_match(rest, m, mask, expected);
    };
    size_t done = 0;
    if (match(plain.raw | style_bits.raw, same_style)) {
      done = m;
    } else if (match(plain.raw, 0)) {
      move_style_references(page, rest, m, style);
      done = m;
    }
    if (done == m) {
      if (m <= kShortRun) short_fill_ascii(rest, rest_text, m, fresh.raw);
      else fill_ascii(rest, rest_text, m, fresh.raw);
    } else {
      for (; done < m; ++done) {
        Cell& target = rest[done];
        if (target.wide() != Wide::narrow || target.has_grapheme() || target.hyperlink()) break;
        const uint16_t old_style = target.style_id();
        if (old_style != style) {
          if (old_style != 0) page.release_style(old_style);
          if (style != 0) page.styles.use(page.base(), style);
        }
        fresh.set_codepoint(rest_text[done]);
        target = fresh;
      }
    }
    i += done;
    if (i == 0) return 0;
  }
  if (style != 0) row.set_styled(true);
  row.set_dirty(true);
  t.previous_char = text[i - 1];
  s.cursor_horizontal(static_cast<uint16_t>(cur.x + i));
  return i;
}

// Wide characters that start a cluster of their own (ideographs, kana,
// Hangul syllables, emoji), from the cursor up to, not including, the last
// two columns of the limit, over plain narrow cells: each one a wide cell and
// its spacer, exactly as printing it alone would leave them. Returns how many
// were written; stops at the first character or cell that needs the full
// print (a cluster to extend, a grapheme or linked cell, a mode that moves
// other cells).
size_t print_wide_segment(Terminal& t, const uint32_t* text, size_t count) {
  Screen& s = t.screen();
  auto& cur = s.cursor;
  if (!writes_in_place(t)) return 0;
  const uint16_t R = right_limit(t);
  const bool clustering = t.modes.get(grapheme_cluster);

  Page& page = s.cursor_page();
  Row& row = *cur.cached_row;
  Cell* cells = page.get_cells(row);
  uint16_t x = cur.x;
  // The class of the text the first character may join: a grapheme cell
  // needs the full cluster walk.
  unicode::BreakClass previous = unicode::BreakClass::other;
  bool previous_text = false;
  if (clustering && x > 0) {
    int pcol = x - 1;
    if (cells[pcol].wide() == Wide::spacer_tail && pcol > 0) --pcol;
    const Cell& p = cells[pcol];
    if (holds_text(p)) {
      if (p.has_grapheme()) return 0;
      previous = unicode::properties(p.codepoint()).break_class();
      previous_text = true;
    }
  }

  Cell plain;  // what the cells written over must not have
  plain.set_content_tag(Cell::ContentTag::codepoint_grapheme);
  plain.set_wide(Wide::spacer_head);
  plain.set_hyperlink(true);
  const uint16_t style = cur.style_id;
  Cell fresh;
  fresh.set_style_id(style);
  fresh.set_protected(cur.protected_);
  fresh.set_semantic_content(cur.semantic_content);
  bool restyled = false;

  size_t i = 0;
  for (; i < count && x + 2 < R; ++i) {
    const uint32_t c = text[i];
    if (c <= 255) break;
    const unicode::Properties props = unicode::properties(c);
    if (props.width() != 2) break;
    const unicode::BreakClass cls = props.break_class();
    using B = unicode::BreakClass;
    if (cls != B::other && cls != B::lv && cls != B::lvt && cls != B::extended_pictographic &&
        cls != B::emoji_modifier_base) {
      break;
    }
    if (clustering && previous_text) {
      uint8_t state = 0;
      if (!unicode::grapheme::grapheme_break_classes(previous, cls, state)) break;
    }
    Cell& head = cells[x];
    Cell& tail = cells[x + 1];
    if (((head.raw | tail.raw) & plain.raw) != 0) break;
    for (Cell* target : {&head, &tail}) {
      const uint16_t old_style = target->style_id();
      if (old_style == style) continue;
      if (old_style != 0) page.release_style(old_style);
      if (style != 0) {
        page.styles.use(page.base(), style);
        restyled = true;
      }
    }
    fresh.set_codepoint(c);
    fresh.set_wide(Wide::wide);
    head = fresh;
    fresh.set_codepoint(0);
    fresh.set_wide(Wide::spacer_tail);
    tail = fresh;
    x = static_cast<uint16_t>(x + 2);
    previous = cls;
    previous_text = true;
  }
  if (i == 0) return 0;
  if (restyled) row.set_styled(true);
  row.set_dirty(true);
  t.previous_char = text[i - 1];
  s.cursor_horizontal(x);
  return i;
}

}  // namespace

Status Terminal::print(uint32_t c) {
  if (status_display == StatusDisplay::status_line) return {};
  Screen& s = screen();
  auto& cur = s.cursor;
  const uint16_t R = right_limit(*this);
  const bool wrap = modes.get(wraparound);
  const bool clustering = modes.get(grapheme_cluster);

  uint8_t width = 1;
  if (c > 255) {
    if (cur.x > 0 && clustering) {
      // Find the cell holding the cluster that c may extend.
      int k = 1;
      if (wrap) {
        k = cur.pending_wrap ? 0 : 1;
      } else if (cur.x == R - 1) {
        k = holds_text(*cur.cached_cell) ? 0 : 1;
      }
      int pcol = cur.x - k;
      Cell* cells = s.cursor_page().get_cells(*cur.cached_row);
      if (cells[pcol].wide() == Wide::spacer_tail && pcol > 0) --pcol;
      Cell* P = &cells[pcol];
      bool extends = false;
      if (holds_text(*P)) {
        std::span<const uint32_t> extra;
        if (P->has_grapheme()) {
          if (const auto e = s.cursor_page().lookup_grapheme(*P)) extra = *e;
        }
        uint32_t last = extra.empty() ? P->codepoint() : extra.back();
        if (unicode::grapheme::joins_any_cluster(c)) {
          // A run of marks costs the same per mark however long the cluster.
          extends = true;
        } else {
          uint8_t state = 0;
          last = P->codepoint();
          for (const uint32_t e : extra) {
            (void)unicode::grapheme::grapheme_break(last, e, state);
            last = e;
          }
          extends = !unicode::grapheme::grapheme_break(last, c, state);
        }
        if (extends) {
          enum class Change { none, wide, narrow } change = Change::none;
          if (c == kVs15 || c == kVs16) {
            if (!unicode::properties(last).emoji_vs_base()) return {};
            change = c == kVs16 ? Change::wide : Change::narrow;
          } else if (!unicode::properties(c).zero_width_in_cluster()) {
            change = Change::wide;
          }
          if (change == Change::wide && P->wide() == Wide::narrow) {
            const uint16_t back = static_cast<uint16_t>(cur.x - pcol);
            s.cursor_horizontal(static_cast<uint16_t>(cur.x - back));
            cur.pending_wrap = false;
            if (pcol == R - 1) {
              if (!wrap) return {};
              const uint32_t base = P->codepoint();
              std::vector<uint32_t> extra;
              if (P->has_grapheme()) {
                if (const auto e = s.cursor_page().lookup_grapheme(*P)) extra.assign(e->begin(), e->end());
              }
              Page& page = s.cursor_page();
              s.clear_cells(page, *cur.cached_row, static_cast<uint16_t>(pcol), 1);
              if (R == cols) {
                cur.cached_row->set_wrap(true);
                P->set_wide(Wide::spacer_head);
              }
              if (const Status st = print_wrap(); !st) return st;
              write_cursor_cell(*this, base, Wide::wide);
              for (const uint32_t e : extra) {
                if (const Status st = s.append_grapheme(*cur.cached_cell, e); !st) return st;
              }
              pcol = cur.x;
            } else {
              P->set_wide(Wide::wide);
            }
            s.cursor_horizontal(static_cast<uint16_t>(cur.x + 1));
            write_cursor_cell(*this, 0, Wide::spacer_tail);
            advance(s, R);
          } else if (change == Change::narrow && P->wide() == Wide::wide) {
            P->set_wide(Wide::narrow);
            Cell& tail = s.cursor_page().get_cells(*cur.cached_row)[pcol + 1];
            tail = Cell{};
            if (cur.x == R - 1) {
              cur.pending_wrap = false;
            } else {
              s.cursor_horizontal(static_cast<uint16_t>(cur.x - 1));
            }
          }
          cur.cached_row->set_dirty(true);
          Cell& target = s.cursor_page().get_cells(*cur.cached_row)[pcol];
          return s.append_grapheme(target, c);
        }
      }
    }
    width = unicode::properties(c).width();
    if (width == 0) {
      if (clustering) return {};
      // A print that reached the right limit leaves the cursor on its cell,
      // wrap pending, with autowrap on or off: the mark belongs to that cell.
      const int k = cur.pending_wrap ? 0 : 1;
      if (cur.x == 0 && k == 1) {
        log::warn("terminal", "zero-width character with no prior character, ignoring");
        return {};
      }
      Cell* cells = s.cursor_page().get_cells(*cur.cached_row);
      int pcol = cur.x - k;
      if (cells[pcol].wide() == Wide::spacer_tail && pcol > 0) --pcol;
      Cell& P = cells[pcol];
      if (!holds_text(P)) {
        log::warn("terminal", "zero-width character with no prior character, ignoring");
        return {};
      }
      if ((c == kVs15 || c == kVs16) &&
          unicode::properties(P.codepoint()).break_class() != unicode::BreakClass::extended_pictographic) {
        return {};
      }
      cur.cached_row->set_dirty(true);
      return s.append_grapheme(P, c);
    }
  }

  previous_char = c;
  if (cur.pending_wrap && wrap) {
    if (const Status st = print_wrap(); !st) return st;
  }
  if (modes.get(insert) && cur.x + width < cols) insert_blanks(width);

  if (width == 1) {
    cur.cached_row->set_dirty(true);
    print_cell(c, Wide::narrow);
    advance(s, R);
    return {};
  }
  if (R - scrolling_region.left <= 1) {
    cur.cached_row->set_dirty(true);
    print_cell(0, Wide::narrow);
    advance(s, R);
    return {};
  }
  if (cur.x == R - 1) {
    if (!wrap) return {};
    if (R == cols) {
      print_cell(0, Wide::spacer_head);
      // The program wrote nothing there: the cell keeps no style or link.
      s.cursor_page().clear_cells(*cur.cached_row, cur.x, static_cast<uint16_t>(cur.x + 1));
      cur.cached_cell->set_wide(Wide::spacer_head);
      cur.cached_row->set_wrap(true);
    } else {
      print_cell(0, Wide::narrow);
    }
    if (const Status st = print_wrap(); !st) return st;
  }
  cur.cached_row->set_dirty(true);
  print_cell(c, Wide::wide);
  s.cursor_horizontal(static_cast<uint16_t>(cur.x + 1));
  print_cell(0, Wide::spacer_tail);
  advance(s, R);
  return {};
}

Status Terminal::print_run(const uint32_t* cps, size_t count) {
  size_t i = 0;
  while (i < count) {
    size_t n = print_ascii_segment(*this, cps + i, count - i);
    if (n == 0) n = print_wide_segment(*this, cps + i, count - i);
    if (n > 0) {
      i += n;
      continue;
    }
    if (const Status st = print(cps[i]); !st) return st;
    ++i;
  }
  return {};
}

namespace {

template <bool kPrintable>
Status print_bytes(Terminal& t, const uint8_t* bytes, size_t count) {
  size_t i = 0;
  while (i < count) {
    const size_t n = print_ascii_segment<uint8_t, kPrintable>(t, bytes + i, count - i);
    if (n > 0) {
      i += n;
      continue;
    }
    if (const Status st = t.print(bytes[i]); !st) return st;
    ++i;
  }
  return {};
}

}  // namespace

Status Terminal::print_ascii(const uint8_t* bytes, size_t count) { return print_bytes<false>(*this, bytes, count); }

Status Terminal::print_printable_ascii(const uint8_t* bytes, size_t count) {
  return print_bytes<true>(*this, bytes, count);
}

bool Terminal::restyle_cells(const Cell* cells, size_t count) {
  Cell plain;  // what the cells must not have
  plain.set_content_tag(Cell::ContentTag::codepoint_grapheme);
  plain.set_wide(Cell::Wide::spacer_head);
  plain.set_hyperlink(true);
  for (size_t i = 0; i < count; ++i) {
    if ((cells[i].raw & plain.raw) != 0) return false;
  }
  move_style_references(screen().cursor_page(), cells, count, screen().cursor.style_id);
  return true;
}

Status Terminal::print_string(std::string_view utf8) {
  std::vector<uint32_t> cps;
  for (size_t i = 0; i < utf8.size();) {
    const auto cp = decode_utf8(utf8, i);
    if (!cp) return Error::InvalidUtf8;
    cps.push_back(*cp);
  }
  for (const uint32_t cp : cps) {
    if (cp == '\n') {
      carriage_return();
      if (const Status st = index(); !st) return st;
      if (modes.get(modes::mode::linefeed)) carriage_return();
      continue;
    }
    if (const Status st = print(cp); !st) return st;
  }
  return {};
}

Status Terminal::set_attribute(const sgr::Attribute& a) {
  Screen& s = screen();
  Style& st = s.cursor.style;
  const Style old = st;
  if (!sgr::apply(st, a)) return {};
  const Status result = s.manual_style_update();
  if (result) return {};
  st = old;
  if (const Status again = s.manual_style_update(); !again) {
    log::warn("screen", "setAttribute error restoring old style after failure err=error.%s", error_name(again.error()));
    st = Style{};
    (void)s.manual_style_update();
  }
  return result;
}

bool Terminal::intern_style(const Style& before) {
  Screen& s = screen();
  Style& st = s.cursor.style;
  const Style::Key key = st.key();
  if (key == before.key() && (s.cursor.style_id != 0 || key.is_default())) return true;
  if (s.manual_style_update(key)) return true;
  st = before;
  (void)s.manual_style_update();
  return false;
}

}  // namespace halvane::terminal
