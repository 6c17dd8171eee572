/*
 * Pins the exact text of the forms in format.h, spaces included, so a change in spacing or number
 * base shows up here. The text helper runs a formatter into a StringSink, which accepts
 * everything, and hands back the result. The last test uses a sink that refuses text, to check
 * that a form stops at once and reports the failure.
 */
#include "vt/format.h"

#include <gtest/gtest.h>

namespace halvane::vt {
namespace {

// Also expects the formatter to return true, so each use checks the result as well as the text.
template <typename F>
std::string text(F&& write) {
  StringSink sink;
  EXPECT_TRUE(write(sink));
  return sink.str();
}

TEST(VtFormat, Codepoints) {
  EXPECT_EQ(text([](TextSink& s) { return format_codepoint(s, 'A'); }), "'A' (U+41)");
  EXPECT_EQ(text([](TextSink& s) { return format_codepoint(s, 0x1F600); }), "'\xF0\x9F\x98\x80' (U+1F600)");
  EXPECT_EQ(text([](TextSink& s) { return format_codepoint(s, 0xE9); }), "'\xC3\xA9' (U+E9)");
  // A surrogate and a value past the Unicode range both show the three bytes of U+FFFD, yet keep
  // their own number in the brackets.
  EXPECT_EQ(text([](TextSink& s) { return format_codepoint(s, 0xD800); }), "'\xEF\xBF\xBD' (U+D800)");
  EXPECT_EQ(text([](TextSink& s) { return format_codepoint(s, 0x110000); }), "'\xEF\xBF\xBD' (U+110000)");
}

TEST(VtFormat, EscAndCsiRecords) {
  // The records hold spans, not copies, so the arrays behind them are named locals that outlive
  // each call.
  const uint8_t hash[] = {'#'};
  EXPECT_EQ(text([](TextSink& s) { return format_esc(s, EscRecord{{}, '7'}); }), "ESC  7");
  EXPECT_EQ(text([&](TextSink& s) { return format_esc(s, EscRecord{hash, '8'}); }), "ESC # 8");
  const uint8_t q[] = {'?'};
  const uint16_t p12[] = {1, 2};
  const uint16_t big[] = {65535};
  EXPECT_EQ(text([&](TextSink& s) { return format_csi(s, CsiRecord{q, p12, {}, 'h'}); }), "ESC [ ? { 1, 2 } h");
  // With no intermediates and no parameters the fixed spaces remain: two after the bracket and two
  // inside the braces.
  EXPECT_EQ(text([&](TextSink& s) { return format_csi(s, CsiRecord{{}, {}, {}, 'B'}); }), "ESC [  {  } B");
  EXPECT_EQ(text([&](TextSink& s) { return format_csi(s, CsiRecord{{}, big, {}, 'A'}); }), "ESC [  { 65535 } A");
  const uint8_t plus[] = {'+'};
  // DCS bytes are written as decimal numbers: `+` is 43 and `q` is 113.
  EXPECT_EQ(text([&](TextSink& s) { return format_dcs(s, DcsRecord{plus, {}, 'q'}); }),
            ".{ .intermediates = { 43 }, .params = {  }, .final = 113 }");
}

TEST(VtFormat, Actions) {
  ParserAction lf;
  lf.tag = ParserAction::Tag::execute;
  // The leading zero is lost in the expected text, since hex bytes are not padded.
  lf.value = 0x0a;
  EXPECT_EQ(text([&](TextSink& s) { return format_action(s, lf); }), "terminal.Parser.Action{ .execute = 0xa }");
  ParserAction put;
  put.tag = ParserAction::Tag::dcs_put;
  put.value = 0x41;
  EXPECT_EQ(text([&](TextSink& s) { return format_action(s, put); }), "terminal.Parser.Action{ .dcs_put = 0x41 }");
  ParserAction end;
  // A tag without data still gets a payload, the word `void`.
  end.tag = ParserAction::Tag::apc_end;
  EXPECT_EQ(text([&](TextSink& s) { return format_action(s, end); }), "terminal.Parser.Action{ .apc_end = void }");
  ParserAction csi;
  csi.tag = ParserAction::Tag::csi_dispatch;
  // In the action form `?` is written as 63 and `h` as 104, where format_csi would show the
  // characters themselves.
  const uint8_t q[] = {'?'};
  const uint16_t p[] = {25};
  csi.csi = CsiRecord{q, p, {}, 'h'};
  EXPECT_EQ(text([&](TextSink& s) { return format_action(s, csi); }),
            "terminal.Parser.Action{ .csi_dispatch = .{ .intermediates = { 63 }, .params = { 25 }, .params_sep = .{ "
            ".mask = 0 }, .final = 104 } }");
}

TEST(VtFormat, TabClear) {
  EXPECT_EQ(text([](TextSink& s) { return format_tab_clear(s, 0); }), ".current");
  EXPECT_EQ(text([](TextSink& s) { return format_tab_clear(s, 3); }), ".all");
  // 2 lies between the two named modes, which proves that the fallback covers more than large
  // values.
  EXPECT_EQ(text([](TextSink& s) { return format_tab_clear(s, 2); }), "@enumFromInt(2)");
}

// Fails every append after the first.
class FailingSink final : public TextSink {
 public:
  bool append(std::string_view t) override {
    // The count rises on refused calls too, so a test can see how many appends were tried.
    if (calls++ > 0) return false;
    written.append(t);
    return true;
  }
  int calls = 0;
  std::string written;
};

TEST(VtFormat, StopsAtTheFirstSinkFailure) {
  FailingSink sink;
  // The first append writes the opening and the second, for the empty intermediates, is refused. A
  // count of 2 shows that an empty list still reaches the sink and that nothing was tried after
  // the refusal.
  EXPECT_FALSE(format_csi(sink, CsiRecord{{}, {}, {}, 'A'}));
  EXPECT_EQ(sink.written, "ESC [ ");
  EXPECT_EQ(sink.calls, 2);
}

}  // namespace
}  // namespace halvane::vt
