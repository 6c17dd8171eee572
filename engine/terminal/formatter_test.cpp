/*
 * Exercises the formatter from end to end: each test prints onto a small in-memory screen, formats
 * it as plain text, VT or HTML, and compares the result with exact bytes, with the text an HTML
 * parser recovers, or with the cell behind each byte. Most tests go through the format helper,
 * which runs a ScreenFormatter into a string. Plain output also serves as the reference for HTML,
 * since both must carry the same text. The remaining tests cover selections, codepoint
 * replacement, cursor state after the content, output spanning two pages, and a writer that runs
 * out of room.
 */
#include "terminal/formatter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/testing/process_state.h"
#include "terminal/color.h"
#include "terminal/testing/text_screen.h"
#include "test_paths.h"

namespace halvane::terminal::formatter {
namespace {

using testing::TextScreen;
using Tag = sgr::Attribute::Tag;

// Takes column then row, both from zero, whereas set_cursor_pos below takes row then column, both
// from one.
constexpr auto at = testing::pin_at;

// A failed write is recorded without ending the test, so the caller still gets whatever was
// written before it.
std::string format(const Screen& s, const Options& o, std::optional<Selection> sel = std::nullopt) {
  ScreenFormatter f(s, o);
  f.selection = sel;
  StringWriter w;
  EXPECT_TRUE(f.format(w));
  return w.out;
}

Options with(Emit emit, bool unwrap = false, bool trim = false) {
  Options o;
  o.emit = emit;
  o.unwrap = unwrap;
  o.trim = trim;
  return o;
}

// The assertion returns only from this helper; the calling test carries on after a failure.
void attr(TextScreen& t, const sgr::Attribute& a) { ASSERT_TRUE(t.set_attribute(a)); }

// A background colour erase leaves cells holding only that colour.
void background_cells(TextScreen& t, uint16_t row, uint16_t n) {
  attr(t, sgr::Attribute::with_index(Tag::bg_256, 4));
  t.set_cursor_pos(row, 1);
  t.erase_chars(n);
  // Dropping the colour here keeps it off whatever the caller prints next.
  attr(t, sgr::Attribute::of(Tag::unset));
}

TEST(FormatterTest, PlainTable) {
  struct Case {
    const char* name;
    uint16_t cols;
    std::function<void(TextScreen&)> setup;
    Options options;
    const char* want;
  } cases[] = {
      {"empty rows between, none after", 5,
       [](TextScreen& t) {
         // Row 2 is never touched and still gives an empty line because text follows it; row 4,
         // below the last text, gives nothing.
         ASSERT_TRUE(t.print('a'));
         t.set_cursor_pos(3, 1);
         ASSERT_TRUE(t.print('b'));
       },
       with(Emit::plain), "a\n\nb"},
      {"soft wrap kept as rows", 5, [](TextScreen& t) { ASSERT_TRUE(t.print_string("abcdefg")); }, with(Emit::plain),
       "abcde\nfg"},
      {"soft wrap joined", 5, [](TextScreen& t) { ASSERT_TRUE(t.print_string("abcdefg\nh")); }, with(Emit::plain, true),
       "abcdefg\nh"},
      {"blanks before a wrap become spaces when the line goes on", 6,
       [](TextScreen& t) {
         ASSERT_TRUE(t.print_string("ab\ncd"));
         // The newline in the text makes a hard break, so the wrap is marked by hand on both rows.
         // Row 0 holds two letters in six columns, and its four blanks come out as spaces because
         // the joined line continues with "cd".
         t.screen().page_list.first->page.get_row(0).set_wrap(true);
         t.screen().page_list.first->page.get_row(1).set_wrap_continuation(true);
       },
       with(Emit::plain, true), "ab    cd"},
      {"printed spaces kept", 6, [](TextScreen& t) { ASSERT_TRUE(t.print_string("ab  \nc")); }, with(Emit::plain),
       "ab  \nc"},
      {"printed spaces trimmed", 6, [](TextScreen& t) { ASSERT_TRUE(t.print_string("ab  \nc")); },
       with(Emit::plain, false, true), "ab\nc"},
      {"background-only cells are blank", 6,
       [](TextScreen& t) {
         // Six coloured cells alone make an empty line. In row 3 the two coloured cells and the
         // untouched one after them count alike as blanks, giving three spaces before the y.
         background_cells(t, 1, 6);
         t.set_cursor_pos(2, 3);
         ASSERT_TRUE(t.print('x'));
         background_cells(t, 3, 2);
         t.set_cursor_pos(3, 4);
         ASSERT_TRUE(t.print('y'));
       },
       with(Emit::plain), "\n  x\n   y"},
      {"wide characters once, graphemes whole", 8,
       [](TextScreen& t) { ASSERT_TRUE(t.print_string("\u4e2dx e\u0301")); }, with(Emit::plain), "\u4e2dx e\u0301"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh screen for each case keeps styles, wrap flags and the cursor from leaking into the
    // next one.
    TextScreen t(c.cols, 4);
    c.setup(t);
    EXPECT_EQ(format(t.screen(), c.options), c.want);
  }
}

TEST(FormatterTest, SelectionStartingOnAWideCharactersTail) {
  TextScreen t(10, 2);
  ASSERT_TRUE(t.print_string("a\u4e2db"));
  Screen& s = t.screen();
  // The wide character fills columns 1 and 2. Starting on its second half at column 2 still yields
  // the whole character, and the next line ends on its first half with the same effect.
  EXPECT_EQ(format(s, with(Emit::plain), Selection::untracked(at(s, 2, 0), at(s, 3, 0))), "\u4e2db");
  EXPECT_EQ(format(s, with(Emit::plain), Selection::untracked(at(s, 0, 0), at(s, 1, 0))), "a\u4e2d");
}

TEST(FormatterTest, RectangleTakesTheSameColumnsOfEveryRow) {
  TextScreen t(10, 3);
  ASSERT_TRUE(t.print_string("abcdef\nghijkl\nmnopqr"));
  Screen& s = t.screen();
  // The corners arrive bottom right first and are put in order: columns 1 to 4 of rows 0 to 2. The
  // same kind of reversed pair without the rectangle flag, next, runs from column 4 of row 0
  // through all of row 1 to column 1 of row 2.
  EXPECT_EQ(format(s, with(Emit::plain), Selection::untracked(at(s, 4, 2), at(s, 1, 0), true)), "bcde\nhijk\nnopq");
  EXPECT_EQ(format(s, with(Emit::plain), Selection::untracked(at(s, 4, 0), at(s, 1, 2))), "ef\nghijkl\nmn");
}

TEST(FormatterTest, LaterCodepointMapEntryWins) {
  TextScreen t(10, 2);
  ASSERT_TRUE(t.print_string("a-b\u2014c"));
  // Two entries cover the hyphen and the second one applies. The dashes that replace U+2014 are
  // not mapped again, or they would come out as tildes. The options hold only a span, so this
  // array has to outlive the format call.
  const CodepointMapEntry map[] = {
      {'-', '-', uint32_t{'_'}},
      {'-', '-', std::string("~~")},
      {0x2014, 0x2014, std::string("--")},
  };
  Options o = with(Emit::plain);
  o.codepoint_map = map;
  EXPECT_EQ(format(t.screen(), o), "a~~b--c");
}

TEST(FormatterTest, VtStylesAndBackgroundCells) {
  TextScreen t(10, 3);
  attr(t, sgr::Attribute::of(Tag::bold));
  attr(t, sgr::Attribute::with_index(Tag::fg_256, 1));
  ASSERT_TRUE(t.print('A'));
  attr(t, sgr::Attribute::of(Tag::unset));
  ASSERT_TRUE(t.print('b'));
  // The styled run opens with a reset before its attributes; going back to the default style takes
  // a bare reset.
  EXPECT_EQ(format(t.screen(), with(Emit::vt)), "\x1b[0m\x1b[1m\x1b[38;5;1mA\x1b[0mb");

  Palette palette = color::default_palette();
  palette[1] = RGB{1, 2, 3};
  Options o = with(Emit::vt);
  o.palette = &palette;
  o.foreground = RGB{0xff, 0x10, 0};
  // The foreground goes out once, ahead of the content, as an OSC 10 sequence. With a palette
  // given, index 1 is written as its RGB value 1;2;3 instead of 38;5;1.
  EXPECT_EQ(format(t.screen(), o), "\x1b]10;rgb:ff/10/00\x1b\\\x1b[0m\x1b[1m\x1b[38;2;1;2;3mA\x1b[0mb");

  // Leaves columns 0 and 1 coloured and column 2 untouched, with z in column 3, so three spaces
  // precede the reset.
  background_cells(t, 2, 2);
  t.set_cursor_pos(2, 4);
  ASSERT_TRUE(t.print('z'));
  EXPECT_EQ(format(t.screen(), with(Emit::vt), Selection::untracked(at(t.screen(), 0, 1), at(t.screen(), 9, 1))),
            "\x1b[0m\x1b[48;5;4m   \x1b[0mz")
      << "background cells are spaces in their colour; the blank after them is written before the style changes";
}

TEST(FormatterTest, VtExtrasFollowTheContent) {
  TextScreen t(10, 3);
  Screen& s = t.screen();
  ASSERT_TRUE(t.print('x'));
  // Set after the x is printed, so italic can reach the output only through the cursor style
  // extra.
  attr(t, sgr::Attribute::of(Tag::italic));
  ASSERT_TRUE(s.start_hyperlink("http://h", "k"));
  s.cursor.protected_ = true;
  s.keyboard_flag_stack[0] = 5;
  s.charset_state.g[1] = charsets::Charset::dec_special;
  s.charset_state.gl = charsets::Slot::g1;
  t.set_cursor_pos(2, 3);
  Options o = with(Emit::vt);
  ScreenFormatter f(s, o);
  // All six extra bits: 1 + 2 + 4 + 8 + 16 + 32 = 0x3f.
  f.extra = 0x3f;
  std::vector<PageList::Pin> pins;
  f.pin_map = &pins;
  StringWriter w;
  ASSERT_TRUE(f.format(w));
  EXPECT_EQ(w.out, "x\x1b[0m\x1b[3m\x1b]8;id=k;http://h\x1b\\\x1b[1\"q\x1b[=5;1u\x1b)0\x0e\x1b[2;3H");
  ASSERT_EQ(pins.size(), w.out.size()) << "one pin per byte, extras included";
  // The last byte ends the cursor position sequence, which has no cell of its own; it is pinned to
  // the cell of the x.
  EXPECT_EQ(pins.back(), at(s, 0, 0));
}

// What the HTML says when a real parser reads it.
struct Parsed {
  bool nested = false;
  std::vector<std::string> hrefs;
  std::string text;
};

// Hands the HTML to a Python script and reads its report: lines reading "nested" or starting with
// "href ", then "text:" and everything after it as the recovered text.
Parsed parse_html(const std::string& html) {
  const halvane::testing::ScratchDir dir;
  const auto file = dir / "screen.html";
  std::ofstream(file, std::ios::binary) << html;
  const std::string cmd = "python3 " + std::string(HALVANE_SOURCE_DIR) +
                          "/engine/terminal/testing/formatter_html_check.py " + file.string();
  std::string out;
  // If the pipe cannot be opened the output stays empty, and the check for the text marker below
  // fails the test.
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
  }
  Parsed r;
  const size_t text = out.find("\ntext:");
  EXPECT_NE(text, std::string::npos) << out;
  if (text == std::string::npos) return r;
  r.text = out.substr(text + 6);
  // The marker search consumed the newline that ended the last header line; putting it back lets
  // the loop, which needs a newline after each line, see that one too.
  std::string head = out.substr(0, text) + "\n";
  for (size_t i = 0, nl; (nl = head.find('\n', i)) != std::string::npos; i = nl + 1) {
    const std::string line = head.substr(i, nl - i);
    if (line == "nested") r.nested = true;
    if (line.rfind("href ", 0) == 0) r.hrefs.push_back(line.substr(5));
  }
  return r;
}

TEST(FormatterTest, HtmlOfEveryStyleParsesToTheSameText) {
  TextScreen t(40, 6);
  const sgr::Attribute styles[] = {
      sgr::Attribute::of(Tag::bold),
      sgr::Attribute::of(Tag::italic),
      sgr::Attribute::of(Tag::faint),
      sgr::Attribute::of(Tag::blink),
      sgr::Attribute::of(Tag::inverse),
      sgr::Attribute::of(Tag::invisible),
      sgr::Attribute::of(Tag::strikethrough),
      sgr::Attribute::of(Tag::overline),
      sgr::Attribute::with_underline(Underline::single),
      sgr::Attribute::with_underline(Underline::double_),
      sgr::Attribute::with_underline(Underline::curly),
      sgr::Attribute::with_underline(Underline::dotted),
      sgr::Attribute::with_underline(Underline::dashed),
      sgr::Attribute::with_rgb(Tag::underline_color, RGB{9, 8, 7}),
      sgr::Attribute::with_index(Tag::fg_256, 196),
      sgr::Attribute::with_rgb(Tag::direct_color_fg, RGB{10, 20, 30}),
      sgr::Attribute::with_index(Tag::bg_256, 21),
      sgr::Attribute::with_rgb(Tag::direct_color_bg, RGB{40, 50, 60}),
  };
  // The plain dot after each styled letter closes the style, so attributes never pile up. Eighteen
  // styles take 36 cells and fit in one 40-column row.
  for (const auto& a : styles) {
    attr(t, a);
    ASSERT_TRUE(t.print('s'));
    attr(t, sgr::Attribute::of(Tag::unset));
    ASSERT_TRUE(t.print('.'));
  }
  Screen& s = t.screen();
  ASSERT_TRUE(t.print_string("\n\u4e2d e\u0301 <&\"'> caf\u00e9 \U0001F600\n"));
  attr(t, sgr::Attribute::of(Tag::bold));
  ASSERT_TRUE(s.start_hyperlink("https://example.com/\u00e9?a=1&b=\"2\"", std::nullopt));
  ASSERT_TRUE(t.print_string("li"));
  // Bold ends while the link is still open, splitting it into two runs with an anchor each, which
  // is why the same target is expected twice.
  attr(t, sgr::Attribute::of(Tag::unset));
  ASSERT_TRUE(t.print_string("nk"));
  s.end_hyperlink();
  ASSERT_TRUE(t.print(' '));
  ASSERT_TRUE(s.start_hyperlink("javascript:alert(1)", std::nullopt));
  ASSERT_TRUE(t.print_string("evil"));
  s.end_hyperlink();
  ASSERT_TRUE(t.print(' '));
  ASSERT_TRUE(s.start_hyperlink("mailto:a@b.c", std::nullopt));
  ASSERT_TRUE(t.print_string("mail"));
  s.end_hyperlink();

  Options o = with(Emit::html);
  o.background = RGB{0, 0, 0};
  o.foreground = RGB{0xff, 0xff, 0xfe};
  const std::string html = format(s, o);
  const Parsed parsed = parse_html(html);
  EXPECT_TRUE(parsed.nested) << html;
  EXPECT_EQ(parsed.text, format(s, with(Emit::plain))) << html;
  EXPECT_EQ(parsed.hrefs, (std::vector<std::string>{"https://example.com/\u00e9?a=1&b=\"2\"",
                                                    "https://example.com/\u00e9?a=1&b=\"2\"", "mailto:a@b.c"}))
      << "the javascript: target is dropped, the text stays";

  // Each style's markup, and escapes that keep bytes intact.
  for (const char* piece : {"font-weight: bold;", "font-style: italic;", "opacity: 0.5;", "visibility: hidden;",
                            "filter: invert(100%);", "text-decoration-line: blink;", "text-decoration-line: line-through;",
                            "text-decoration-line: overline;", "text-decoration-style: wavy;",
                            "text-decoration-style: dashed;", "text-decoration-color: rgb(9, 8, 7);",
                            "color: var(--vt-palette-196);", "color: rgb(10, 20, 30);",
                            "background-color: var(--vt-palette-21);", "background-color: rgb(40, 50, 60);",
                            "&lt;&amp;&quot;&#39;&gt;", "caf&#233;", "&#128512;", "&#20013;", "e&#769;",
                            "background-color: #000000;color: #fffffe;\">"}) {
    EXPECT_NE(html.find(piece), std::string::npos) << piece << "\n" << html;
  }
  EXPECT_EQ(html.find("javascript"), std::string::npos);
  // The cast matters where char is signed: a byte of 0x80 or above would be negative and pass the
  // comparison.
  EXPECT_TRUE(std::all_of(html.begin(), html.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
      << "every non-ASCII character is a reference";
}

TEST(FormatterTest, HtmlLinkTargetsAreDecodedAsUtf8) {
  TextScreen t(20, 2);
  Screen& s = t.screen();
  // The first two bytes are a valid é and become reference 233; the lone 0xff is not UTF-8 and
  // becomes U+FFFD, reference 65533. The quote must be escaped or it would end the attribute
  // early.
  ASSERT_TRUE(s.start_hyperlink("file:///tmp/\xc3\xa9\xff\">x", std::nullopt));
  ASSERT_TRUE(t.print('f'));
  s.end_hyperlink();
  const std::string html = format(s, with(Emit::html));
  EXPECT_NE(html.find("<a href=\"file:///tmp/&#233;&#65533;&quot;&gt;x\">f</a>"), std::string::npos) << html;
}

TEST(FormatterTest, HtmlWrapsEveryPageInItsOwnContainer) {
  TextScreen t(80, 4);
  Screen& s = t.screen();
  // Prints rows until the list gains a second page, which makes two containers the expected count;
  // the bound stops a list that never grows.
  for (int i = 0; s.page_list.first == s.page_list.last; ++i) {
    ASSERT_LT(i, 100000);
    ASSERT_TRUE(t.print_string("row\n"));
  }
  const std::string html = format(s, with(Emit::html));
  size_t containers = 0;
  for (size_t i = 0; (i = html.find("<div style=\"font-family: monospace;", i)) != std::string::npos; ++i) ++containers;
  EXPECT_EQ(containers, 2u);
  EXPECT_EQ(parse_html(html).text, format(s, with(Emit::plain)));
}

TEST(FormatterTest, SelectionStringMapsEveryByteToItsCell) {
  TextScreen t(6, 3);
  ASSERT_TRUE(t.print_string("ab\u00e9defgh\nxy"));  // wraps after "abédef"
  Screen& s = t.screen();
  StringMap map;
  const auto text = s.selection_string({Selection::untracked(at(s, 1, 0), at(s, 0, 2)), true, &map});
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "b\u00e9defgh\nx");
  EXPECT_EQ(map.text, *text);
  ASSERT_EQ(map.map.size(), text->size());
  // One cell per output byte: the two bytes of é share column 2, the soft wrap between f and g
  // adds no byte, and the newline takes the cell of the h before it.
  const std::vector<std::pair<uint16_t, uint32_t>> cells = {
      {1, 0}, {2, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {0, 1}, {1, 1}, {1, 1}, {0, 2}};
  for (size_t i = 0; i < cells.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(map.map[i], at(s, cells[i].first, cells[i].second));
  }
}

class FailingWriter : public Writer {
 public:
  size_t budget = 3;
  Status write(std::string_view bytes) override {
    // A write larger than the remaining budget is refused whole, with the budget left as it was.
    if (bytes.size() > budget) return Error::OutOfSpace;
    budget -= bytes.size();
    return {};
  }
};

TEST(FormatterTest, WriterErrorsStopTheOutput) {
  TextScreen t(10, 2);
  ASSERT_TRUE(t.print_string("abcdef"));
  ScreenFormatter f(t.screen(), with(Emit::plain));
  // Six letters exceed a budget of three whether they arrive in one write or one by one, so the
  // test does not depend on how the formatter splits its output.
  FailingWriter w;
  const Status st = f.format(w);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), Error::OutOfSpace);
}

}  // namespace
}  // namespace halvane::terminal::formatter
