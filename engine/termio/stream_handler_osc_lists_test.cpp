// Operating-system commands over whole ranges of input: OSC 7 paths with
// every byte percent-encoded, OSC 10 to 19 lists of every length from every
// start, and OSC 8 links that share one id with different targets.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "terminal/terminal.h"
#include "termio/testing/stream_handler_fixture.h"

namespace halvane::termio {
namespace {

using testing::HandlerFixture;
using Tag = SurfaceMessage::Tag;

// Each byte but NUL (a directory's name never holds one), written as %XX in
// upper and lower case, in the middle of a path and at its end.
TEST(StreamHandlerOscLists, EveryPercentEncodedByteOfADirectoryRoundTrips) {
  HandlerFixture f;
  for (int byte = 1; byte < 256; ++byte) {
    for (const char* format : {"%%%02X", "%%%02x"}) {
      char code[8];
      std::snprintf(code, sizeof code, format, byte);
      const std::string decoded(1, static_cast<char>(byte));
      for (const bool at_end : {false, true}) {
        const std::string path = at_end ? "/tmp/a" + std::string(code) : "/tmp/" + std::string(code) + "b";
        const std::string want = at_end ? "/tmp/a" + decoded : "/tmp/" + decoded + "b";
        f.feed("\x1b]7;file://localhost" + path + "\x1b\\");
        ASSERT_EQ(f.pwd(), want) << path;
        ASSERT_EQ(f.sent(Tag::pwd_change).back().text, want) << path;
      }
    }
  }
}

std::string rgb16(terminal::RGB c) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "rgb:%04x/%04x/%04x", c.r * 257, c.g * 257, c.b * 257);
  return buf;
}

// xterm reads "OSC Ps ; c1 ; c2 ..." as Ps = c1, Ps + 1 = c2 and so on up to
// 19; a query answers each colour in a reply of its own. This terminal keeps
// the foreground (10), background (11) and cursor (12) colours and passes
// over the others without a reply, in place.
TEST(StreamHandlerOscLists, DynamicColourListsOfEveryLengthFromEveryStart) {
  for (int start = 10; start <= 19; ++start) {
    for (int length = 1; start + length <= 20; ++length) {
      SCOPED_TRACE("OSC " + std::to_string(start) + " with " + std::to_string(length));
      HandlerFixture f;
      // Set each to a colour of its own, then ask for them all in one list.
      std::string set = "\x1b]" + std::to_string(start), ask = set;
      for (int k = 0; k < length; ++k) {
        char colour[32];
        std::snprintf(colour, sizeof colour, ";rgb:%02x/%02x/%02x", 0x10 + k, 0x20 + start, 0x30 + length);
        set += colour;
        ask += ";?";
      }
      f.feed(set + "\x1b\\");
      f.replies();
      f.feed(ask + "\x1b\\");
      std::string expected;
      for (int k = 0; k < length; ++k) {
        const int which = start + k;
        if (which > 12) continue;
        const terminal::RGB c{static_cast<uint8_t>(0x10 + k), static_cast<uint8_t>(0x20 + start),
                              static_cast<uint8_t>(0x30 + length)};
        expected += "\x1b]" + std::to_string(which) + ";" + rgb16(c) + "\x1b\\";
      }
      EXPECT_EQ(f.replies(), expected);
    }
  }
}

// The link of the cell at (x, 0), or "" for none.
std::string link_at(HandlerFixture& f, uint16_t x) {
  const auto pin = f.terminal().screen().page_list.pin(terminal::Point{terminal::Point::Tag::active, {x, 0}});
  const terminal::Page& page = pin->node->page;
  const terminal::Cell& cell = page.get_cells(pin->row())[x];
  const auto id = page.lookup_hyperlink(cell);
  return id ? std::string(page.hyperlink_entry(*id).uri_text(page)) : "";
}

// An id names one link only together with its target: the same id with
// another URI is another link, and the same pair again is the first one.
TEST(StreamHandlerOscLists, LinksWithOneIdAndDifferentTargetsAreKeptApart) {
  HandlerFixture f;
  f.feed("\x1b]8;id=x;https://a.example/\x1b\\A\x1b]8;id=x;https://b.example/\x1b\\B"
         "\x1b]8;;\x1b\\-\x1b]8;id=x;https://a.example/\x1b\\C\x1b]8;;\x1b\\D");
  EXPECT_EQ(link_at(f, 0), "https://a.example/");
  EXPECT_EQ(link_at(f, 1), "https://b.example/");
  EXPECT_EQ(link_at(f, 2), "");
  EXPECT_EQ(link_at(f, 3), "https://a.example/");
  EXPECT_EQ(link_at(f, 4), "");
}

}  // namespace
}  // namespace halvane::termio
