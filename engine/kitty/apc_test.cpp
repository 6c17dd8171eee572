/*
 * Drives the handler with complete strings and checks the resulting command, the final state and
 * the exact log lines. Most cases go through run, which feeds the body as a single slice;
 * byte-by-byte feeding is covered in the payload cap test.
 */
#include "kitty/apc.h"

#include <gtest/gtest.h>

#include <string>

#include "kitty/testing/encoders.h"
#include "platform/testing/process_state.h"

namespace halvane::kitty::apc {
namespace {

// Because start clears earlier input, one handler can serve several calls in a row.
std::optional<Command> run(Handler& h, std::string_view body) {
  h.start();
  h.feed(std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
  return h.end();
}

// With graphics disabled, "Ga=t" fills the four identifier bytes and the ";" then finds no match.
// A leading ";" ends an empty identifier, while "x" is still being identified when the string
// ends.
TEST(ApcHandler, ProtocolSelection) {
  struct Case {
    const char* body;
    bool kitty_enabled;
    std::optional<Command::Kind> kind;
  };
  const Case cases[] = {
      {"", true, std::nullopt},
      {"Ga=t;AAAA", true, Command::Kind::kitty},
      {"Ga=t;AAAA", false, std::nullopt},   // "G" is then an identifier byte
      {"25a1;q", true, Command::Kind::glyph},
      {"G5a1;q", false, std::nullopt},
      {"25a;q", true, std::nullopt},        // three bytes
      {"25a1x;q", true, std::nullopt},      // five bytes
      {"25a2;q", true, std::nullopt},
      {";25a1;q", true, std::nullopt},
      {"x", true, std::nullopt},
  };
  for (const Case& c : cases) {
    Handler::Options o = Handler::stream_options();
    o.kitty_enabled = c.kitty_enabled;
    Handler h(o);
    const auto cmd = run(h, c.body);
    ASSERT_EQ(cmd.has_value(), c.kind.has_value()) << c.body;
    if (cmd) {
      EXPECT_EQ(cmd->kind, *c.kind) << c.body;
    }
    EXPECT_EQ(h.state(), Handler::State::inactive);
  }
}

// The string ends while still in identify, where end neither parses nor logs.
TEST(ApcHandler, EmptyBodyLogsNothing) {
  halvane::testing::LogCapture log;
  Handler h;
  EXPECT_FALSE(run(h, ""));
  EXPECT_TRUE(log.lines().empty());
}

TEST(ApcHandler, KittyPayloadCap) {
  Handler::Options o = Handler::stream_options();
  // The cap counts Base64 characters, not decoded bytes: "AAAAAA==" is 8 characters and decodes to
  // 4 bytes, the size checked below.
  o.kitty_max_bytes = 8;
  Handler h(o);
  halvane::testing::LogCapture log;
  const auto ok = run(h, "Gs=1,v=1;AAAAAA==");  // exactly 8 payload bytes
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->kitty.data.size(), 4u);
  EXPECT_TRUE(log.lines().empty());
  // One byte more, byte by byte and as a slice.
  h.start();
  // The ninth payload byte fails inside feed, which moves to ignore, so end returns nothing and
  // adds no second log line.
  for (const char c : std::string_view("Gs=1,v=1;AAAAAA==A")) h.feed(static_cast<uint8_t>(c));
  EXPECT_FALSE(h.end());
  EXPECT_FALSE(run(h, "Gs=1,v=1;AAAAAA==A"));
  // Two rejected strings give one line each, whichever feed overload took them.
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(log.lines()[0], "terminal_apc: kitty graphics protocol error: error.OutOfMemory");
  // A later string is not affected.
  EXPECT_TRUE(run(h, "Ga=d"));
}

TEST(ApcHandler, GlyphCapAndSingleLetter) {
  Handler h;
  auto one = run(h, "25a1;q");
  ASSERT_TRUE(one);
  // The ";" was not in the input; end appends it to a one-byte body.
  EXPECT_EQ(std::string(one->glyph.body.begin(), one->glyph.body.end()), "q;");
  // "25a1;" is consumed by identification and doesn't count towards the cap. "q;" takes two bytes,
  // so cap minus 2 fill bytes land exactly on the limit.
  std::string body = "25a1;q;" + std::string(Handler::kGlyphMaxBytes - 2, 'x');
  auto full = run(h, body);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->glyph.body.size(), Handler::kGlyphMaxBytes);
  halvane::testing::LogCapture log;
  EXPECT_FALSE(run(h, body + "x"));
  EXPECT_EQ(log.lines(), std::vector<std::string>{"terminal_apc: glyph protocol error: error.OutOfMemory"});
}

TEST(ApcHandler, NewStringDropsTheOpenOne) {
  Handler h;
  h.start();
  // The length 9 covers "Gi=1;AAAA" without its terminating zero. No end follows, so the string is
  // still open when run starts the next one.
  h.feed(std::span(reinterpret_cast<const uint8_t*>("Gi=1;AAAA"), 9));
  auto cmd = run(h, "Gi=2");
  ASSERT_TRUE(cmd);
  EXPECT_EQ(cmd->kitty.transmission.image_id, 2u);
  EXPECT_TRUE(cmd->kitty.data.empty());
}

// Three strings give four lines, because the invalid Base64 payload is reported once by the
// decoder and once more by the handler.
TEST(ApcHandler, ParseErrorsAreLoggedAndGiveNothing) {
  Handler h;
  halvane::testing::LogCapture log;
  EXPECT_FALSE(run(h, "Ga=T,"));
  EXPECT_FALSE(run(h, "Gi=abc"));
  EXPECT_FALSE(run(h, "Gi=1;!!!!"));
  const std::vector<std::string> want = {
      "terminal_apc: kitty graphics protocol error: error.InvalidFormat",
      "terminal_apc: kitty graphics protocol error: error.InvalidCharacter",
      "kitty_gfx: failed to decode base64 payload data: error.Base64Invalid",
      "terminal_apc: kitty graphics protocol error: error.InvalidData",
  };
  EXPECT_EQ(log.lines(), want);
}

}  // namespace
}  // namespace halvane::kitty::apc
