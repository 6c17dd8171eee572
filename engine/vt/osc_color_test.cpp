/*
 * Parses OSC colour strings and compares what comes out, flattened to short text lines, with
 * tables of expected lines. requests() does this for the numbered colour commands and
 * kitty_requests() for the kitty protocol, with target(), key() and hex() spelling the parts. A
 * null command becomes "none", while an empty list means that a command arrived without requests,
 * and the tests depend on that difference. The later tests swap the parser's memory resource, or
 * give it none, and read LogCapture to pin down what is lost and logged when storage fails.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "vt/osc.h"
#include "vt/testing/osc_strings.h"
#include "platform/testing/process_state.h"

namespace halvane::vt {
namespace {

using halvane::testing::LogCapture;
using Lines = std::vector<std::string>;
using osc::parsers::color::ColorTarget;
using osc::parsers::color::Request;

// Two lower-case digits per channel with leading zeros, so blue gives "0000ff"; six digits and the
// closing zero fit the eight bytes.
std::string hex(RGB c) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x%02x%02x", c.r, c.g, c.b);
  return text;
}

// "p1" palette 1, "s2" special 2, "d10" the foreground.
std::string target(const ColorTarget& t) {
  // The tag decides which member counts; the others just hold defaults. Special and dynamic
  // colours print their enum value, so italic is "s4" and the cursor, numbered from 10, is "d12".
  switch (t.tag) {
    case ColorTarget::Tag::palette: return "p" + std::to_string(t.palette);
    case ColorTarget::Tag::special: return "s" + std::to_string(static_cast<int>(t.special));
    case ColorTarget::Tag::dynamic: return "d" + std::to_string(static_cast<int>(t.dynamic));
  }
  return "?";
}

// The requests of a colour operation, or "none" when there was no command.
Lines requests(const osc::Command* command) {
  if (!command) return {"none"};
  // get() gives null when the payload holds another alternative, which is reported apart from a
  // missing command.
  const auto* op = command->get<osc::ColorOperation>();
  if (!op) return {"not a colour operation"};
  Lines lines;
  for (const Request& r : op->requests) {
    // The two whole-table resets print no target, since theirs carries no meaning.
    switch (r.tag) {
      case Request::Tag::set: lines.push_back("set " + target(r.target) + " " + hex(r.color)); break;
      case Request::Tag::query: lines.push_back("query " + target(r.target)); break;
      case Request::Tag::reset: lines.push_back("reset " + target(r.target)); break;
      case Request::Tag::reset_palette: lines.push_back("reset_palette"); break;
      case Request::Tag::reset_special: lines.push_back("reset_special"); break;
    }
  }
  return lines;
}

TEST(OscColor, ColorOperations) {
  struct Case {
    std::string body;
    // {} expects a colour operation with no requests; a refused command would have to be written
    // {"none"}.
    Lines expected;
  };
  // OSC 4 indexes 0 to 255 are palette entries and 256 to 260 the five special colours, so 257 is
  // s1 and 261 yields nothing. A bad colour ends the list but keeps what came before it. OSC 10 to
  // 19 step to the next dynamic colour with each field, and 19 has no next, so its second field is
  // dropped. OSC 104 and 105 skip bad indexes, yet "104;abc", with no usable index at all, resets
  // the whole palette.
  const Case cases[] = {
      {"4;1;red", {"set p1 ff0000"}},
      {"4;1;;red", {"set p1 ff0000"}},
      {"4;1;red;2;nonsense;3;blue", {"set p1 ff0000"}},
      {"4;0;?;255;rgb:0/0/f", {"query p0", "set p255 0000ff"}},
      {"4;300;red", {}},
      {"4;257;?", {"query s1"}},
      {"4;260;#fff", {"set s4 ffffff"}},
      {"4;261;?", {}},
      {"4;1", {}},
      {"4;x;red", {}},
      {"4;99999999999999999999;red", {}},
      {"4;1;?;2;?;3;?;4;?", {"query p1", "query p2", "query p3", "query p4"}},
      {"5;2;red", {"set s2 ff0000"}},
      {"5;0;?", {"query s0"}},
      {"5;5;red", {}},
      {"10;red;blue;?", {"set d10 ff0000", "set d11 0000ff", "query d12"}},
      {"19;red;blue", {"set d19 ff0000"}},
      {"11;?", {"query d11"}},
      {"12;#00ff00;bogus;?", {"set d12 00ff00"}},
      {"10;", {}},
      {"10", {}},
      {"104", {"reset_palette"}},
      {"104;", {"reset_palette"}},
      {"104;;", {"reset_palette"}},
      {"104;abc", {"reset_palette"}},
      {"104;1;abc;2", {"reset p1", "reset p2"}},
      {"104;256;999", {"reset s0"}},
      {"105", {"reset_special"}},
      {"105;1;9;3", {"reset s1", "reset s3"}},
      {"110", {"reset d10"}},
      {"110;;", {"reset d10"}},
      {"110;1", {}},
      {"119", {"reset d19"}},
      {"112", {"reset d12"}},
  };
  // Shared by all rows, so requests left over from one string would show up as a mismatch in a
  // later one.
  osc::Parser parser;
  for (const Case& c : cases) EXPECT_EQ(requests(testing::parse(parser, c.body)), c.expected) << c.body;
}

TEST(OscColor, OperationAndTerminator) {
  osc::Parser parser;
  const auto* op = testing::parse(parser, "10;?", 0x07)->get<osc::ColorOperation>();
  // Stops the test here, because the next lines dereference op.
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(op->op, osc::parsers::color::ColorOp::osc_10);
  EXPECT_EQ(op->terminator, osc::Terminator::bel);
  // 0x1B is the first byte of the two-byte terminator ESC \, hence st.
  op = testing::parse(parser, "10;?", 0x1B)->get<osc::ColorOperation>();
  EXPECT_EQ(op->terminator, osc::Terminator::st);
  // op records the number received, not the kind of target: OSC 5 stays osc_5 although OSC 4 can
  // reach the same special colours.
  EXPECT_EQ(testing::parse(parser, "104")->get<osc::ColorOperation>()->op, osc::parsers::color::ColorOp::osc_104);
  EXPECT_EQ(testing::parse(parser, "117")->get<osc::ColorOperation>()->op, osc::parsers::color::ColorOp::osc_117);
  EXPECT_EQ(testing::parse(parser, "5;0;?")->get<osc::ColorOperation>()->op, osc::parsers::color::ColorOp::osc_5);
}

TEST(OscColor, WithoutAllocatorColourCommandsAreRefused) {
  osc::Parser parser(nullptr);
  LogCapture log;
  EXPECT_EQ(testing::parse(parser, "10;?"), nullptr);
  EXPECT_EQ(log.lines(), Lines{"osc: An allocator is required to process OSC 10 but none was provided."});
  log.clear();
  // Refused without a log line of its own: after the clear, only the OSC 21 message is expected
  // below.
  EXPECT_EQ(testing::parse(parser, "104"), nullptr);
  EXPECT_EQ(testing::parse(parser, "21;foreground=?"), nullptr);
  EXPECT_EQ(log.lines(), Lines{"osc: An allocator is required to process OSC 21 but none was provided."});
  // Other commands still work.
  EXPECT_EQ(testing::describe(testing::parse(parser, "2;t")), "title 't'");
}

// Two requests fit inline; more come from the allocator and go back on reset.
TEST(OscColor, RequestStorageAndRunningOutOfMemory) {
  // Declared outside the block so that it outlives the parser and can still be asked about
  // outstanding memory once the parser is destroyed.
  testing::CountingResource memory;
  {
    osc::Parser parser(&memory);
    EXPECT_EQ(requests(testing::parse(parser, "4;1;?;2;?")).size(), 2u);
    EXPECT_EQ(memory.allocations, 0u);
    EXPECT_EQ(requests(testing::parse(parser, "4;1;?;2;?;3;?")).size(), 3u);
    EXPECT_GT(memory.outstanding, 0u);
    // Storage must go back on reset while the parser lives on. The parse after it allocates again,
    // so the check behind the block covers the destructor too.
    parser.reset();
    EXPECT_EQ(memory.outstanding, 0u);
    EXPECT_EQ(requests(testing::parse(parser, "4;1;?;2;?;3;?")).size(), 3u);
  }
  EXPECT_EQ(memory.outstanding, 0u);

  // A resource that grants no allocation: two requests still work because they sit in the inline
  // slots.
  testing::CountingResource none(0);
  osc::Parser parser(&none);
  LogCapture log;
  EXPECT_EQ(requests(testing::parse(parser, "4;1;?;2;?")).size(), 2u);
  // The third request fails and takes the two inline ones with it, so the list is empty rather
  // than cut to two.
  EXPECT_EQ(requests(testing::parse(parser, "4;1;?;2;?;3;?")), Lines{});
  EXPECT_EQ(log.lines(), Lines{"osc_color: failed to parse OSC 4 color request err=OutOfMemory data=1;?;2;?;3;?"});
}

std::string key(const kitty_color::KittyColorKey& k) {
  // Indexed by the value of KittySpecialColor, so the order must follow that enum.
  static const char* const kNames[] = {"foreground",  "background",  "selection_foreground", "selection_background",
                                       "cursor",      "cursor_text", "visual_bell",          "second_transparent_background"};
  return k.tag == kitty_color::KittyColorKey::Tag::palette ? std::to_string(k.palette)
                                                           : kNames[static_cast<int>(k.special)];
}

Lines kitty_requests(const osc::Command* command) {
  if (!command) return {"none"};
  // This list has no inline slots, unlike RequestList, so even a single request needs the
  // allocator.
  const auto* kitty = command->get<osc::KittyColorProtocol>();
  if (!kitty) return {"not a kitty colour command"};
  Lines lines;
  for (const auto& r : kitty->list) {
    switch (r.tag) {
      case kitty_color::Request::Tag::query: lines.push_back("query " + key(r.key)); break;
      case kitty_color::Request::Tag::set: lines.push_back("set " + key(r.key) + " " + hex(r.color)); break;
      case kitty_color::Request::Tag::reset: lines.push_back("reset " + key(r.key)); break;
    }
  }
  return lines;
}

TEST(OscColor, KittyColorProtocol) {
  struct Case {
    std::string body;
    Lines expected;
    Lines logs;
  };
  const std::string scope = "osc_kitty_color: ";
  // "?" queries, an empty or absent value resets, and anything else must be a colour; spaces
  // around the value are dropped. Keys are case-sensitive and palette numbers end at 255. A bad
  // field is logged and skipped while later fields still count, whereas in OSC 4 a bad colour ends
  // the list.
  const Case cases[] = {
      {"21;foreground=?;background=;cursor=#ff0000;12=rgb:00/ff/00",
       {"query foreground", "reset background", "set cursor ff0000", "set 12 00ff00"},
       {}},
      {"21;foreground", {"reset foreground"}, {}},
      {"21;cursor_text= ? ;visual_bell=  red  ", {"query cursor_text", "set visual_bell ff0000"}, {}},
      {"21;second_transparent_background=?;255=?", {"query second_transparent_background", "query 255"}, {}},
      {"21;Foreground=red", {}, {scope + "unknown key in kitty color protocol: Foreground"}},
      {"21;256=red", {}, {scope + "unknown key in kitty color protocol: 256"}},
      {"21;=red;cursor=?", {"query cursor"}, {scope + "zero length key in kitty color protocol"}},
      {"21;cursor=nonsense;foreground=?",
       {"query foreground"},
       {scope + "invalid color format in kitty color protocol: nonsense"}},
      {"21", {"none"}, {}},
  };
  osc::Parser parser;
  for (const Case& c : cases) {
    // Made anew for each row, so a row is compared only with its own log lines.
    LogCapture log;
    EXPECT_EQ(kitty_requests(testing::parse(parser, c.body)), c.expected) << c.body;
    EXPECT_EQ(log.lines(), c.logs) << c.body;
  }
  EXPECT_EQ(testing::parse(parser, "21;foreground=?", 0x07)->get<osc::KittyColorProtocol>()->terminator,
            osc::Terminator::bel);
  EXPECT_EQ(testing::parse(parser, "21;foreground=?", 0x1B)->get<osc::KittyColorProtocol>()->terminator,
            osc::Terminator::st);
}

TEST(OscColor, KittyColorProtocolKeepsToItsLimit) {
  // Each field "1" resets palette entry 1; 526 of them fit the buffer.
  std::string fields;
  // Joins the fields with 525 semicolons and no trailing one, since a trailing one would count as
  // a further field.
  for (int i = 0; i < 526; ++i) fields += i ? ";1" : "1";
  osc::Parser parser;
  LogCapture log;
  EXPECT_EQ(kitty_requests(testing::parse(parser, "21;" + fields)).size(), 526u);
  EXPECT_EQ(log.lines(), Lines{});
  // One field over the limit discards the whole command instead of keeping the first 526. The next
  // string shows that an empty last field counts as well.
  EXPECT_EQ(kitty_requests(testing::parse(parser, "21;" + fields + ";1")), Lines{"none"});
  EXPECT_EQ(kitty_requests(testing::parse(parser, "21;" + fields + ";")), Lines{"none"});
  EXPECT_EQ(parser.state(), osc::Parser::State::invalid);
  // Parentheses pick the count constructor: two copies of the message, one for each refused
  // string.
  EXPECT_EQ(log.lines(), Lines(2, "osc_kitty_color: exceeded limit for number of keys in kitty color protocol, ignoring"));
}

TEST(OscColor, KittyColorProtocolLosesOnlyTheFieldMemoryRanOutFor) {
  testing::CountingResource none(0);
  osc::Parser parser(&none);
  LogCapture log;
  // Each field fails by itself, so there are two messages, and the command still arrives with an
  // empty list.
  EXPECT_EQ(kitty_requests(testing::parse(parser, "21;foreground=?;cursor=?")), Lines{});
  EXPECT_EQ(log.lines(), Lines(2, "osc_kitty_color: unable to append kitty color protocol option: error.OutOfMemory"));
}

}  // namespace
}  // namespace halvane::vt
