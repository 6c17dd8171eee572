// The glyph protocol end to end: APC strings through the stream, the
// terminal handler and the glossary, answered as the program reads them.
#include "kitty/glyph_protocol.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kitty/apc_terminal.h"
#include "kitty/testing/encoders.h"
#include "platform/allocator.h"
#include "terminal/page_allocator.h"
#include "vt/stream.h"
#include "vt/stream_terminal.h"
#include "platform/testing/process_state.h"

namespace halvane::kitty {
namespace {

using testing::base64;

// Terminal, graphics state and APC handler behind one byte stream, so a test feeds escape
// sequences in and collects what the terminal writes back in replies. The write callback captures
// this and the handler points at apc, so a Session must stay where it was built. Members are built
// in declaration order, which has graphics ready before apc refers to it.
struct Session {
  Session() {
    terminal::Terminal::Options o;
    (void)term.init(heap_allocator(), terminal::mmap_page_allocator(), o);
    vt::TerminalHandler::Callbacks c;
    c.write_pty = [this](vt::TerminalHandler&, std::string_view bytes) { replies.append(bytes); };
    stream = std::make_unique<vt::Stream<vt::TerminalHandler>>(vt::TerminalHandler(term, std::move(c)));
    stream->handler.apc = &apc;
  }
  ~Session() { graphics.deinit(term); }

  // What was answered, without the framing when there is an answer.
  std::string request(std::string_view body) {
    // Earlier answers must go, or they would be taken as part of this one.
    replies.clear();
    const std::string bytes = "\x1b_25a1;" + std::string(body) + "\x1b\\";
    stream->next_bytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    const std::string prefix = "\x1b_25a1;", suffix = "\x1b\\";
    // The length test keeps prefix and suffix from sharing bytes. Output without the framing comes
    // back marked, so a comparison with an expected answer fails and shows it.
    if (replies.size() >= prefix.size() + suffix.size() && replies.starts_with(prefix) && replies.ends_with(suffix))
      return replies.substr(prefix.size(), replies.size() - prefix.size() - suffix.size());
    return replies.empty() ? "" : "unframed: " + replies;
  }
  void write(std::string_view bytes) { stream->next_bytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}); }

  terminal::Terminal term;
  Graphics graphics;
  TerminalApc apc{graphics};
  std::unique_ptr<vt::Stream<vt::TerminalHandler>> stream;
  std::string replies;
};

// High byte first, as the decoder's u16 reads it. The masks turn -1 into ff ff, the negative
// contour count of a composite glyph.
void be16(std::string& out, int v) {
  out += static_cast<char>((v >> 8) & 0xFF);
  out += static_cast<char>(v & 0xFF);
}

// A simple glyph record: contour ends, no instructions, one on-curve flag
// per point, long x and y deltas of 10.
std::string glyf(std::vector<int> ends, std::optional<int> contours = std::nullopt) {
  std::string out;
  // The contour count can be set apart from ends: glyf({}, -1) makes a composite header with no
  // contours behind it.
  be16(out, contours.value_or(static_cast<int>(ends.size())));
  out += std::string(8, '\0');
  for (const int e : ends) be16(out, e);
  be16(out, 0);
  const int points = ends.empty() ? 0 : ends.back() + 1;
  out += std::string(static_cast<size_t>(points), '\x01');
  // Flag 0x01 sets neither the short nor the same bits, so each delta takes two bytes: all x
  // first, then all y. They add up, which puts the points at 10, 20, 30 and so on along both axes.
  for (int i = 0; i < 2 * points; ++i) be16(out, 10);
  return out;
}

// One contour of 3 points: 10 header bytes, 2 for the end, 2 for the instruction count, 3 flags
// and 12 delta bytes, 29 in all, or 40 Base64 characters. Dropping the first character therefore
// breaks the multiple of 4.
const std::string kTriangle = base64(glyf({2}));

TEST(GlyphProtocol, EveryRequestFormGetsItsExactResponse) {
  const std::string composite = base64(glyf({}, -1));
  // A bare header with no contours is accepted as an empty glyph. hinted adds an instruction count
  // of 5; its explicit length is needed because the literal starts with a NUL.
  std::string zero10(10, '\0');
  std::string hinted = zero10 + std::string("\x00\x05", 2);
  struct Case {
    std::string body;
    std::string response;
  };
  // Each row is a request body and its unframed answer, "" meaning silence. Option errors share
  // the word malformed_payload, so those rows cannot tell which check refused them. The row of
  // 87382 "A" decodes to exactly 65536 zero bytes, the most allowed, which read as a glyph without
  // contours; the row of 87384 "!" would decode to 65538 and is refused for its size before its
  // characters are found invalid.
  const Case cases[] = {
      {"s", "s;fmt=glyf"},
      {"s;fmt=colrv1;whatever", "s;fmt=glyf"},
      {"", ""},
      {"x;cp=e000", ""},
      {"qq", ""},
      {"r;cp=e000", ""},  // no ";" after "r;": no payload section
      {"q", ""},
      {"q;cp=E000", "q;cp=e000;status="},
      {"q;cp=0", "q;cp=0;status="},
      {"q;cp=e000;cp=f0000", "q;cp=f0000;status="},
      {"q;xcp=e000", ""},
      {"q;cp", ""},
      {"q;cp=0x41", ""},
      {"q;cp=", ""},
      {"q;cp=200000", ""},
      {"r;cp=e000;" + kTriangle, "r;cp=e000;status=0"},
      {"r;cp=E000;fmt=glyf;upm=2048;width=2;size=cover;align=end,baseline;pad=0.4,0.2,0.4,0.2;" + kTriangle,
       "r;cp=e000;status=0"},
      {"r;cp=e000;", "r;cp=e000;status=1;reason=malformed_payload"},
      {"r;fmt=glyf;" + kTriangle, "r;cp=0;status=1;reason=malformed_payload"},
      {"r;cp=e000;fmt=colrv1;" + kTriangle, "r;cp=e000;status=1;reason=malformed_payload"},
      {"r;cp=e000;fmt=svg;" + kTriangle, "r;cp=e000;status=1;reason=malformed_payload"},
      {"r;cp=41;" + kTriangle, "r;cp=41;status=1;reason=out_of_namespace"},
      {"r;cp=f900;" + kTriangle, "r;cp=f900;status=1;reason=out_of_namespace"},
      {"r;cp=ffffe;" + kTriangle, "r;cp=ffffe;status=1;reason=out_of_namespace"},
      {"r;cp=10fffe;" + kTriangle, "r;cp=10fffe;status=1;reason=out_of_namespace"},
      {"r;cp=f8ff;" + kTriangle, "r;cp=f8ff;status=0"},
      {"r;cp=ffffd;" + kTriangle, "r;cp=ffffd;status=0"},
      {"r;cp=f0000;" + kTriangle, "r;cp=f0000;status=0"},
      {"r;cp=10fffd;" + kTriangle, "r;cp=10fffd;status=0"},
      {"r;cp=100000;" + kTriangle, "r;cp=100000;status=0"},
      {"r;cp=41;" + composite, "r;cp=41;status=1;reason=composite_unsupported"},
      {"r;cp=e000;" + kTriangle.substr(1), "r;cp=e000;status=1;reason=malformed_payload"},
      {"r;cp=e000;" + base64(std::string(9, '\0')), "r;cp=e000;status=1;reason=malformed_payload"},
      {"r;cp=e000;" + kTriangle.substr(0, 4) + "!" + kTriangle.substr(5), "r;cp=e000;status=1;reason=malformed_payload"},
      {"r;cp=e000;" + base64(zero10), "r;cp=e000;status=0"},
      {"r;cp=e000;" + base64(hinted), "r;cp=e000;status=1;reason=hinting_unsupported"},
      {"r;cp=e000;" + base64(glyf({3, 3})), "r;cp=e000;status=1;reason=malformed_payload"},
      {"r;cp=e000;" + base64(glyf({5, 2})), "r;cp=e000;status=1;reason=malformed_payload"},
      {"r;cp=e000;" + base64(glyf({0})), "r;cp=e000;status=0"},
      // The size limit is decided from the length alone.
      {"r;cp=e000;" + std::string(87382, 'A') + "==", "r;cp=e000;status=0"},
      {"r;cp=e000;" + std::string(87384, '!'), "r;cp=e000;status=1;reason=payload_too_large"},
      {"r;cp=e000;pad=0.5,0,0.5,0;" + kTriangle, "r;cp=e000;status=0"},
      {"r;cp=e000;pad=1.5,0,0,0;" + kTriangle, "r;cp=e000;status=1;reason=malformed_payload"},
      {"r;cp=e000;pad=0,0,0;" + kTriangle, "r;cp=e000;status=1;reason=malformed_payload"},
      {"r;cp=e000;pad=nan,0,0,0;" + kTriangle, "r;cp=e000;status=1;reason=malformed_payload"},
      {"r;cp=e000;align=start;" + kTriangle, "r;cp=e000;status=1;reason=malformed_payload"},
      {"r;cp=e000;align=start,center,end;" + kTriangle, "r;cp=e000;status=1;reason=malformed_payload"},
      {"r;cp=e000;align=baseline,center;" + kTriangle, "r;cp=e000;status=1;reason=malformed_payload"},
      {"r;cp=e000;aw=0;" + kTriangle, "r;cp=e000;status=1;reason=malformed_payload"},
      {"r;cp=e000;upm=4294967296;" + kTriangle, "r;cp=e000;status=1;reason=malformed_payload"},
      {"r;cp=e000;width=3;" + kTriangle, "r;cp=e000;status=1;reason=malformed_payload"},
      {"r;cp=e000;size=fill;" + kTriangle, "r;cp=e000;status=1;reason=malformed_payload"},
      {"r;cp=e000;reply=0;", ""},
      {"r;cp=e000;reply=2;" + kTriangle, ""},
      {"r;cp=e000;reply=2;", "r;cp=e000;status=1;reason=malformed_payload"},
      {"r;cp=e000;reply=3;" + kTriangle, "r;cp=e000;status=0"},
      {"c", "c;status=0"},
      {"c;cp=e000", "c;status=0"},
      {"c;cp=41", "c;status=1;reason=out_of_namespace"},
      {"c;cp=zz", "c;status=1;reason=malformed_payload"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 80));
    // A fresh terminal for every row, so no registration can leak into a later query.
    Session s;
    EXPECT_EQ(s.request(c.body), c.response);
  }
}

TEST(GlyphProtocol, MalformedBodiesAreLoggedAndUnanswered) {
  halvane::testing::LogCapture log;
  Session s;
  EXPECT_EQ(s.request("x;"), "");
  EXPECT_TRUE(log.contains("terminal_apc: glyph protocol error: error.InvalidFormat"));
}

TEST(GlyphProtocol, LongestResponse) {
  Session s;
  // Six hex digits are the most parse_codepoint lets through without leading zeros, and
  // composite_unsupported is the longest reason word.
  s.request("r;cp=10fffd;" + base64(glyf({}, -1)));
  EXPECT_EQ(s.replies, "\x1b_25a1;r;cp=10fffd;status=1;reason=composite_unsupported\x1b\\");
  // 7 bytes of opening, 49 of body and 2 of terminator.
  EXPECT_EQ(s.replies.size(), 58u);
}

// Padding that leaves no room on an axis (its two sides adding up to 1 or
// more) is dropped whole; padding that leaves some is kept.
TEST(GlyphProtocol, PaddingWithoutRoomIsDropped) {
  struct Case {
    const char* pad;
    float top, right, bottom, left;
  };
  // The first two rows add up to exactly 1, one on the vertical axis (0.5 + 0.5) and one on the
  // horizontal (0.25 + 0.75); halves and quarters are exact in binary, so rounding does not decide
  // them. The last two stay below 1 and use unequal sides, which shows the top, right, bottom,
  // left order.
  const Case cases[] = {
      {"0.5,0,0.5,0", 0, 0, 0, 0},       {"0,0.25,0,0.75", 0, 0, 0, 0},
      {"0.5,0.1,0.25,0.1", 0.5f, 0.1f, 0.25f, 0.1f}, {"0.1,0.5,0.1,0.25", 0.1f, 0.5f, 0.1f, 0.25f},
  };
  for (const Case& k : cases) {
    Session s;
    ASSERT_EQ(s.request(std::string("r;cp=e000;pad=") + k.pad + ";" + kTriangle), "r;cp=e000;status=0") << k.pad;
    const auto* entry = s.term.glossary.find(0xE000);
    ASSERT_NE(entry, nullptr);
    EXPECT_FLOAT_EQ(entry->constraint.pad_top, k.top) << k.pad;
    EXPECT_FLOAT_EQ(entry->constraint.pad_right, k.right) << k.pad;
    EXPECT_FLOAT_EQ(entry->constraint.pad_bottom, k.bottom) << k.pad;
    EXPECT_FLOAT_EQ(entry->constraint.pad_left, k.left) << k.pad;
  }
}

TEST(GlyphProtocol, GlossaryLifecycle) {
  Session s;
  auto& glossary = s.term.glossary;
  EXPECT_EQ(s.request("r;cp=e000;upm=2048;align=end,baseline;pad=0.4,0.2,0.4,0.2;width=2;size=stretch;" + kTriangle),
            "r;cp=e000;status=0");
  const auto* entry = glossary.find(0xE000);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->upm, 2048u);
  // Neither aw nor lh was given, so both follow upm.
  EXPECT_EQ(entry->advance, 2048u);
  EXPECT_EQ(entry->line_height, 2048u);
  EXPECT_EQ(entry->cells, 2);
  EXPECT_EQ(entry->constraint.size, 4);
  // end is code 2, and baseline shares code 1 with start.
  EXPECT_EQ(entry->constraint.align_horizontal, 2);
  EXPECT_EQ(entry->constraint.align_vertical, 1);
  EXPECT_FLOAT_EQ(entry->constraint.pad_top, 0.4f);
  EXPECT_FLOAT_EQ(entry->constraint.pad_right, 0.2f);
  EXPECT_EQ(entry->contour_ends, std::vector<uint16_t>{2});
  ASSERT_EQ(entry->points.size(), 3u);
  EXPECT_EQ(entry->points[2].x, 30);
  EXPECT_EQ(entry->points[2].y, 30);
  EXPECT_TRUE(entry->points[0].on_curve);
  EXPECT_TRUE(s.term.flags & terminal::Terminal::kDirtyGlyphs);

  // A second registration replaces the first.
  EXPECT_EQ(s.request("r;cp=e000;" + base64(glyf({0}))), "r;cp=e000;status=0");
  EXPECT_EQ(glossary.size(), 1u);
  EXPECT_EQ(glossary.find(0xE000)->points.size(), 1u);
  // A failed one leaves it as it was.
  EXPECT_EQ(s.request("r;cp=e000;aw=0;" + kTriangle), "r;cp=e000;status=1;reason=malformed_payload");
  // aw=0 is refused before store is reached, so the one-point glyph is still there.
  EXPECT_EQ(glossary.find(0xE000)->points.size(), 1u);

  EXPECT_EQ(s.request("q;cp=e000"), "q;cp=e000;status=glossary");
  // Printed, the codepoint is the cell's content: what drawing looks up.
  s.write("\x1b[H\xee\x80\x80");
  EXPECT_EQ(s.term.screen().cursor.cached_row != nullptr, true);
  // ESC [ H moved the cursor to the top left, so the character, U+E000 as the UTF-8 bytes ee 80
  // 80, is in cell 0,0.
  const auto pin = s.term.screen().page_list.pin(terminal::Point{terminal::Point::Tag::active, {0, 0}});
  EXPECT_EQ(pin->cell().codepoint(), 0xE000u);
  EXPECT_NE(glossary.find(pin->cell().codepoint()), nullptr);

  EXPECT_EQ(s.request("c;cp=e000"), "c;status=0");
  EXPECT_EQ(s.request("q;cp=e000"), "q;cp=e000;status=");
  EXPECT_EQ(s.request("r;cp=e001;" + kTriangle), "r;cp=e001;status=0");
  // ESC c is a full reset, which drops the registrations too. The literal is split because c is a
  // hex digit and would otherwise be read as part of the escape before it.
  s.write("\x1b" "c");
  EXPECT_EQ(s.request("q;cp=e001"), "q;cp=e001;status=");
  EXPECT_EQ(glossary.size(), 0u);
}

// Past its caps the glossary refuses, and stays as big as it was.
TEST(GlyphProtocol, GlossaryCaps) {
  Session s;
  auto& glossary = s.term.glossary;
  using terminal::glyph::Glossary;
  // reply=2 silences successes, so an empty answer means the glyph was stored and a failure would
  // show its reason.
  for (uint32_t i = 0; i < Glossary::kMaxEntries; ++i) {
    char cp[16];
    std::snprintf(cp, sizeof cp, "%x", 0xF0000 + i);
    ASSERT_EQ(s.request("r;reply=2;cp=" + std::string(cp) + ";" + base64(glyf({0}))), "");
  }
  EXPECT_EQ(glossary.size(), Glossary::kMaxEntries);
  // Taken at the entry cap, to show that the refused registration adds no bytes.
  const size_t bytes = glossary.bytes();
  EXPECT_EQ(s.request("r;cp=e000;" + kTriangle), "r;cp=e000;status=1;reason=out_of_memory");
  EXPECT_EQ(glossary.size(), Glossary::kMaxEntries);
  EXPECT_EQ(glossary.bytes(), bytes);
  // Replacing a registered codepoint needs no new entry.
  EXPECT_EQ(s.request("r;cp=f0000;" + kTriangle), "r;cp=f0000;status=0");
  EXPECT_EQ(s.request("c"), "c;status=0");

  // Big outlines reach the byte cap long before the entry cap.
  std::string big;
  // One contour whose last point is 65535, so 65536 points, built from 256 flag pairs of 256
  // points each. Flag 0x39 needs no delta bytes on either axis, so the record is only 14 + 512 =
  // 526 bytes and passes the payload limit while storing a large outline.
  be16(big, 1);
  big += std::string(8, '\0');
  be16(big, 65535);
  be16(big, 0);
  for (int i = 0; i < 256; ++i) big += "\x39\xff";  // on curve, x and y unchanged, 256 flags each
  const std::string payload = base64(big);
  size_t registered = 0;
  for (uint32_t i = 0; i < 100; ++i) {
    char cp[16];
    std::snprintf(cp, sizeof cp, "%x", 0xE000 + i);
    const std::string r = s.request("r;cp=" + std::string(cp) + ";" + payload);
    // Counts successes up to the first refusal, which must be out_of_memory and ends the loop.
    if (r.ends_with("status=0")) {
      ++registered;
      continue;
    }
    EXPECT_EQ(r, "r;cp=" + std::string(cp) + ";status=1;reason=out_of_memory");
    break;
  }
  EXPECT_GT(registered, 0u);
  EXPECT_LT(registered, 100u);
  EXPECT_LE(glossary.bytes(), Glossary::kMaxBytes);
}

// The same APC path carries kitty graphics; an empty answer is not written.
TEST(GlyphProtocol, KittyGraphicsShareTheApcPath) {
  Session s;
  // One pixel of four bytes. With i=31 there is an answer; the same query without an id below gets
  // none.
  s.write("\x1b_Ga=q,i=31,s=1,v=1;" + base64(std::string(4, '\x7f')) + "\x1b\\");
  EXPECT_EQ(s.replies, "\x1b_Gi=31;OK\x1b\\");
  // write does not empty replies as request does, so the first answer has to be cleared by hand.
  s.replies.clear();
  s.write("\x1b_Ga=q,s=1,v=1;" + base64(std::string(4, '\x7f')) + "\x1b\\");
  EXPECT_EQ(s.replies, "");
  // Text after the strings prints as usual.
  s.write("\x1b[Hok");
  // Column 1 of row 0 holds the second letter of "ok".
  const auto pin = s.term.screen().page_list.pin(terminal::Point{terminal::Point::Tag::active, {1, 0}});
  EXPECT_EQ(pin->cell().codepoint(), static_cast<uint32_t>('k'));
}

}  // namespace
}  // namespace halvane::kitty
