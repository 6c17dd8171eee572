// Bytes in, copy out: what a program wrote, through the stream into a
// terminal, and back out as the VT and HTML text that copying and saving
// the screen write. The styles must survive the round trip.
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "platform/allocator.h"
#include "terminal/formatter.h"
#include "terminal/page_allocator.h"
#include "vt/stream.h"
#include "vt/stream_terminal.h"

namespace halvane::vt {
namespace {

using terminal::formatter::Emit;

// Feeds the bytes to a fresh terminal of 10 columns and 3 rows and returns its screen in the
// requested format. Terminal, stream and formatter live only for this call, so no style or cursor
// position leaks from one case into the next.
std::string copy_of(const std::string& bytes, Emit emit) {
  terminal::Terminal term;
  terminal::Terminal::Options options;
  options.cols = 10;
  options.rows = 3;
  // EXPECT rather than ASSERT, because ASSERT_* returns without a value and does not compile in a
  // function that returns a string.
  EXPECT_TRUE(term.init(heap_allocator(), terminal::mmap_page_allocator(), options));
  Stream<TerminalHandler> stream{TerminalHandler(term)};
  stream.next_bytes(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
  terminal::formatter::Options format;
  format.emit = emit;
  terminal::formatter::ScreenFormatter formatter(term.screen(), format);
  terminal::formatter::StringWriter out;
  EXPECT_TRUE(formatter.format(out));
  return out.out;
}

// Stops inside the style attribute: a case appends its declarations, then closes the quote, the
// tag and the div.
constexpr const char* kSpan = "<div style=\"display: inline;";

// Copies are compared in normal form, not with the input bytes: a styled run opens with a reset
// and its style, and a reset ends it. Different spellings of one style merge, so 4:2 and 21 give
// one run, and colour 31 comes back as 38;5;1.
TEST(CopyFormats, VtCopies) {
  const struct {
    const char* what;
    std::string bytes;
    std::string copy;
  } cases[] = {
      {"lines end in CR LF", "ab\r\ncd", "ab\r\ncd"},
      {"an empty row between", "a\r\n\r\nb", "a\r\n\r\nb"},
      {"curly underline", "\x1b[4:3mx", "\x1b[0m\x1b[4:3mx\x1b[0m"},
      {"dashed underline", "\x1b[4:5mx", "\x1b[0m\x1b[4:5mx\x1b[0m"},
      {"dotted underline", "\x1b[4:4mx", "\x1b[0m\x1b[4:4mx\x1b[0m"},
      {"double underline, also as SGR 21", "\x1b[4:2mx\x1b[21my", "\x1b[0m\x1b[4:2mxy\x1b[0m"},
      {"single underline", "\x1b[4mx\x1b[4:1my", "\x1b[0m\x1b[4mxy\x1b[0m"},
      {"underline off", "\x1b[4:3mx\x1b[4:0my", "\x1b[0m\x1b[4:3mx\x1b[0my"},
      {"bold with a palette colour, then plain", "\x1b[1;31mx\x1b[0my",
       "\x1b[0m\x1b[1m\x1b[38;5;1mx\x1b[0my"},
      {"a style closes before a line break", "\x1b[7mx\r\ny", "\x1b[0m\x1b[7mx\x1b[0m\r\n\x1b[0m\x1b[7my\x1b[0m"},
  };
  for (const auto& c : cases) EXPECT_EQ(copy_of(c.bytes, Emit::vt), c.copy) << c.what;
}

// A style change closes one inline div before the next opens, so bold x and italic y are siblings.
// The 0 in the input's 0;3 is what drops the bold.
TEST(CopyFormats, HtmlCopies) {
  const std::string open = "<div style=\"font-family: monospace; white-space: pre;\">";
  const struct {
    const char* what;
    std::string bytes;
    std::string copy;
  } cases[] = {
      {"lines end in LF", "ab\r\ncd", "ab\ncd"},
      {"one run closes before the next opens", "\x1b[1mx\x1b[0;3my",
       std::string(kSpan) + "font-weight: bold;\">x</div>" + kSpan + "font-style: italic;\">y</div>"},
      {"curly underline is wavy", "\x1b[4:3mx",
       std::string(kSpan) + "text-decoration-line: underline;text-decoration-style: wavy;\">x</div>"},
      {"dashed underline", "\x1b[4:5mx",
       std::string(kSpan) + "text-decoration-line: underline;text-decoration-style: dashed;\">x</div>"},
      {"escaped text", "<&>", "&lt;&amp;&gt;"},
  };
  // The outer div surrounds each copy, so it is added here instead of in the cases.
  for (const auto& c : cases) EXPECT_EQ(copy_of(c.bytes, Emit::html), open + c.copy + "</div>") << c.what;
}

}  // namespace
}  // namespace halvane::vt
