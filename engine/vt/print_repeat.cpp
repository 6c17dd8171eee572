#include "vt/print_repeat.h"

#include <algorithm>
#include <array>

#include "terminal/terminal.h"

namespace halvane::vt {
namespace {

using terminal::Terminal;

// Copies given to the run printer at once.
constexpr size_t kBatch = 1024;

terminal::Status print_copies(Terminal& t, uint32_t codepoint, uint64_t copies) {
  std::array<uint32_t, kBatch> batch;
  batch.fill(codepoint);
  while (copies > 0) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(copies, kBatch));
    if (const terminal::Status st = t.print_run(batch.data(), n); !st) return st;
    copies -= n;
  }
  return {};
}

}  // namespace

// Printing one character again and again is periodic once every row it can
// reach holds its copies: each soft wrap then starts the same row over (a
// fresh row scrolled in, or the last row rewritten), so copies that fill
// whole rows beyond that change nothing but how much scrolls into history.
// The period is measured, one print at a time, as the prints between two
// wraps. Where the character cannot join the cell before it (no grapheme
// clustering for it), every row after the first takes the same prints from
// the start, and a screen's rows plus one are enough; where it can, the
// cycle is trusted only after every row was written once.
Repeated print_repeat(Terminal& t, uint32_t codepoint, uint64_t count) {
  Repeated out;
  const bool joins = codepoint > 255 && t.modes.get(terminal::modes::mode::grapheme_cluster);
  const uint64_t settle = joins ? uint64_t{t.rows} + 2 : 2;
  // Longer than any row takes between wraps: a character that joins its own
  // kind fills one cell up to its limit, a pair (regional indicators) takes
  // two prints per cell. Past this without a wrap, every copy lands where
  // the last one did and changes nothing.
  const uint64_t still = 2 * uint64_t{t.cols} + terminal::Page::kMaxGraphemeExtra + 4;

  uint64_t wraps = 0, since = 0, last_period = 0;
  while (out.printed < count) {
    const uint64_t before = t.print_wraps;
    out.status = t.print(codepoint);
    if (!out.status) return out;
    ++out.printed;
    ++since;
    if (t.print_wraps == before) {
      if (since > still) return out;
      continue;
    }
    ++wraps;
    const uint64_t period = since;
    since = 0;
    if (wraps > settle && period == last_period) {
      const uint64_t rest = count - out.printed;
      // Whole rows beyond a screen's worth and one repeat what is shown
      // already; those since the first wrap count towards it.
      const uint64_t enough = uint64_t{t.rows} + 1 - std::min<uint64_t>(t.rows + 1u, wraps - 1);
      const uint64_t rows = joins ? 0 : std::min(rest / period, enough);
      const uint64_t copies = rows * period + rest % period;
      out.status = print_copies(t, codepoint, copies);
      if (out.status) out.printed += copies;
      return out;
    }
    last_period = period;
  }
  return out;
}

}  // namespace halvane::vt
