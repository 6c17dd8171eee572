/*
 * Checks the command parser and the reply encoder through their public calls. Tables of short
 * bodies cover the refused inputs and the negative values, and single bodies cover defaults,
 * letter and number equivalence, skipped pairs and delete selectors. Parsing goes through one
 * helper that builds a fresh Parser per body, so no case can affect another.
 */
#include "kitty/graphics_command.h"

#include <gtest/gtest.h>

#include <string>

namespace halvane::kitty {
namespace {

// Feeds single bytes, so these tests exercise the one-byte feed() and not the span overload. An
// error from feed() is returned at once, without calling complete().
Result<Command> parse(std::string_view body) {
  Parser p;
  for (const char c : body) {
    if (auto st = p.feed(static_cast<uint8_t>(c)); !st) return st.error();
  }
  return p.complete();
}

TEST(GraphicsCommand, Errors) {
  // The failures come from different stages: "i=,a=t" fails in feed() at the comma, "i=abc" only
  // in complete(), which finishes the last value, and "i=1;A" in base64 decoding, as one character
  // cannot encode a byte.
  const std::pair<const char*, Error> cases[] = {
      {"", Error::InvalidFormat},          {"a=T,", Error::InvalidFormat},     {"a=T,i", Error::InvalidFormat},
      {"i=,a=t", Error::InvalidCharacter}, {"i=;AAAA", Error::InvalidCharacter}, {"i=abc", Error::InvalidCharacter},
      {"i=4294967296", Error::Overflow},   {"z=-2147483649,a=p", Error::Overflow}, {"i=-1", Error::Overflow},
      {"t=1", Error::InvalidFormat},       {"f=7", Error::InvalidFormat},      {"a=x", Error::InvalidFormat},
      {"a=256", Error::InvalidFormat},     {"q=3", Error::InvalidFormat},      {"a=d,d=r", Error::InvalidFormat},
      {"a=d,d=r,x=6,y=5", Error::InvalidFormat}, {"a=d,d=k", Error::InvalidFormat}, {"a=p,C=2", Error::InvalidFormat},
      {"a=p,U=2", Error::InvalidFormat},   {"a=f,X=2", Error::InvalidFormat},  {"a=a,s=4", Error::InvalidFormat},
      {"a=c,C=2", Error::InvalidFormat},   {"o=x", Error::InvalidFormat},      {"i=_1", Error::InvalidCharacter},
      {"i=1;A", Error::InvalidData},
  };
  for (const auto& [body, error] : cases) {
    auto r = parse(body);
    // An assertion, not an expectation, because error() on the next line needs a failed result.
    ASSERT_FALSE(r) << body;
    EXPECT_EQ(r.error(), error) << body;
  }
}

TEST(GraphicsCommand, EverySignedKeyTakesANegative) {
  const struct {
    const char* text;
    int32_t Display::*field;
    int32_t expected;
  } cases[] = {
      {"a=p,H=-3", &Display::horizontal_offset, -3},
      {"a=p,V=-4", &Display::vertical_offset, -4},
      {"a=p,z=-5", &Display::z, -5},
      {"a=p,V=-2147483648", &Display::vertical_offset, INT32_MIN},
  };
  for (const auto& c : cases) {
    auto cmd = parse(c.text);
    ASSERT_TRUE(cmd) << c.text;
    EXPECT_EQ(cmd->display.*c.field, c.expected) << c.text;
  }
}

TEST(GraphicsCommand, Values) {
  auto defaults = parse(";AAAA");
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->action, Command::Action::transmit);
  EXPECT_EQ(defaults->transmission.format, Format::rgba);
  EXPECT_EQ(defaults->transmission.medium, Medium::direct);
  EXPECT_EQ(defaults->data, std::vector<uint8_t>(3, 0));

  EXPECT_EQ(parse("a=T,a=p")->action, Command::Action::display);
  // The byte 'd' is 100, the number for png; the next line shows the reverse, 100 read as the
  // letter 'd'.
  EXPECT_EQ(parse("f=d")->transmission.format, Format::png);
  EXPECT_EQ(parse("t=100")->transmission.medium, Medium::direct);
  EXPECT_EQ(parse("a=p,z=-5")->display.z, -5);
  EXPECT_EQ(parse("i=1_000")->transmission.image_id, 1000u);
  EXPECT_EQ(parse("i=-0")->transmission.image_id, 0u);
  EXPECT_EQ(parse("a=p,H=-3,V=+4")->display.horizontal_offset, -3);
  EXPECT_FALSE(parse("t=f,m=1")->transmission.more_chunks);
  EXPECT_TRUE(parse("m=1")->transmission.more_chunks);
  EXPECT_EQ(parse("o=z")->transmission.compression, Compression::zlib_deflate);
  EXPECT_EQ(parse("q=2")->quiet, 2);

  // An over-long value skips the pairs after it; a later ';' still starts the payload.
  auto long_value = parse("i=123456789012,p=5;AAAA");
  ASSERT_TRUE(long_value);
  EXPECT_EQ(long_value->transmission.image_id, 0u);
  EXPECT_EQ(long_value->transmission.placement_id, 0u);
  EXPECT_EQ(long_value->data.size(), 3u);
  // An over-long key skips up to the next '='; a ';' before it is no payload,
  // and the pairs after it are skipped like those after a long value.
  auto long_key = parse("abcdefghijkl;AAAA=1,i=7");
  ASSERT_TRUE(long_key);
  EXPECT_EQ(long_key->transmission.image_id, 0u);
  EXPECT_TRUE(long_key->data.empty());

  // Equal ends are a valid range, and the capital R asks for the data to be deleted too.
  auto range = parse("a=d,d=R,x=5,y=5");
  ASSERT_TRUE(range);
  EXPECT_EQ(range->del.selector, Delete::Selector::range);
  EXPECT_TRUE(range->del.delete_data);
  auto by_id = parse("a=d,d=i,i=3,p=4");
  EXPECT_EQ(by_id->del.selector, Delete::Selector::id);
  EXPECT_FALSE(by_id->del.delete_data);
  EXPECT_EQ(by_id->del.placement_id, 4u);
  EXPECT_EQ(parse("a=d,d=Q,x=1,y=2,z=-7")->del.z, -7);
}

TEST(GraphicsCommand, ResponseEncoding) {
  const auto enc = [](Response r) {
    std::string out;
    r.encode(out);
    return out;
  };
  EXPECT_EQ(enc({"OK", 31, 0, 7}), "\x1b_Gi=31,p=7;OK\x1b\\");
  EXPECT_EQ(enc({"OK", 0, 5, 0}), "\x1b_GI=5;OK\x1b\\");
  EXPECT_EQ(enc({"OK", 2, 5, 1}), "\x1b_Gi=2,I=5,p=1;OK\x1b\\");
  // The placement id 9 does not name an image by itself, so nothing is written.
  EXPECT_EQ(enc({"ENOENT: image not found", 0, 0, 9}), "");
}

}  // namespace
}  // namespace halvane::kitty
