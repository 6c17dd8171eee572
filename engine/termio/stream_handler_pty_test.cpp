// The stream handler with a real child on a real pty: the child's queries
// come back in its input, its clipboard and graphics requests reach the
// surface and the image storage.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/test_support.h"
#include "termio/test_support.h"

namespace halvane::termio {
namespace {

using testing::direct;
using testing::Session;
using testing::SessionOptions;
using testing::wait_until;

// The child prints `queries`, then shows the `count` bytes it reads back
// with ESC as E and BEL as B.
SessionOptions asking(const std::string& queries, size_t count) {
  SessionOptions o;
  o.cols = 200;
  o.command = direct({"/bin/sh", "-c",
                      "stty raw -echo; printf '" + queries + "'; head -c " + std::to_string(count) +
                          " | tr '\\033\\007' EB; echo; echo DONE; sleep 30"});
  return o;
}

TEST(StreamHandlerPty, DeviceQueriesAreAnsweredInOrder) {
  Session s(asking("\\033[c\\033[6n\\033[5n", 22));
  ASSERT_TRUE(s.wait_for_text("DONE")) << s.screen();
  EXPECT_NE(s.screen().find("E[?62;22;52cE[1;1RE[0n"), std::string::npos) << s.screen();
}

TEST(StreamHandlerPty, XtgettcapAnswersTheTerminalName) {
  Session s(asking("\\033P+q544E\\033\\\\", 38));
  ASSERT_TRUE(s.wait_for_text("DONE")) << s.screen();
  EXPECT_NE(s.screen().find("EP1+r544E=787465726D2D68616C76616E65E\\"), std::string::npos) << s.screen();
}

TEST(StreamHandlerPty, ColourQueriesAnswerTheConfiguredColours) {
  SessionOptions o = asking("\\033]10;?\\007\\033]11;?\\007\\033]4;1;?\\033\\\\", 74);
  o.configure = [](config::Config& c) {
    c.foreground = config::Color{0x12, 0x34, 0x56};
    c.background = config::Color{0x01, 0x02, 0x03};
    c.palette.colors[1] = config::Color{0xcc, 0x00, 0x00};
    c.palette.mask[0] |= 2;
  };
  Session s(o);
  ASSERT_TRUE(s.wait_for_text("DONE")) << s.screen();
  EXPECT_NE(s.screen().find("E]10;rgb:1212/3434/5656BE]11;rgb:0101/0202/0303BE]4;1;rgb:cccc/0000/0000E\\"),
            std::string::npos)
      << s.screen();
}

TEST(StreamHandlerPty, ClipboardRequestsReachTheHost) {
  SessionOptions o;
  o.command = direct({"/bin/sh", "-c", "printf '\\033]52;c;aGVsbG8=\\007\\033]52;c;?\\007'; echo DONE; sleep 30"});
  Session s(o);
  ASSERT_TRUE(s.wait_for_text("DONE")) << s.screen();
  ASSERT_TRUE(wait_until([&] { return !s.surface.sent(SurfaceMessage::Tag::clipboard_read_request).empty(); }));
  const auto writes = s.surface.sent(SurfaceMessage::Tag::clipboard_write_request);
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes[0].text, "aGVsbG8=");
  EXPECT_EQ(writes[0].clipboard, SurfaceMessage::Clipboard::standard);
}

TEST(StreamHandlerPty, KittyGraphicsFromTheChildReachTheImageStorage) {
  Session s(asking("\\033_Ga=t,f=24,s=1,v=1,i=7;/wAA\\033\\\\", 11));
  ASSERT_TRUE(s.wait_for_text("DONE")) << s.screen();
  EXPECT_NE(s.screen().find("E_Gi=7;OKE\\"), std::string::npos) << s.screen();
  size_t images = 0;
  s.with_terminal([&](terminal::Terminal& t) { images = s.termio().graphics.active(t).images.count(7); });
  EXPECT_EQ(images, 1u);
}

// A 4 x 4 red PNG.
constexpr unsigned char kRedPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00,
    0x04, 0x00, 0x00, 0x00, 0x04, 0x08, 0x02, 0x00, 0x00, 0x00, 0x26, 0x93, 0x09, 0x29, 0x00, 0x00, 0x00, 0x10, 0x49,
    0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x47, 0x0c, 0xc4, 0x71, 0x00, 0xae, 0x93, 0x0f, 0xf1,
    0xd0, 0x5f, 0x23, 0x9e, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST(StreamHandlerPty, ChafaShowsAnImage) {
  halvane::testing::ScratchDir dir;
  {
    std::ofstream png(dir.path() + "/red.png", std::ios::binary);
    png.write(reinterpret_cast<const char*>(kRedPng), sizeof kRedPng);
  }
  SessionOptions o;
  o.command = direct({"/bin/sh", "-c", "chafa -f kitty --size 4x2 red.png; echo \"DONE $?\"; sleep 30"});
  o.working_directory = dir.path();
  Session s(o);
  ASSERT_TRUE(s.wait_for_text("DONE 0")) << s.screen();
  ASSERT_TRUE(wait_until([&] {
    bool shown = false;
    s.with_terminal([&](terminal::Terminal& t) {
      auto& storage = s.termio().graphics.active(t);
      shown = !storage.images.empty() && !storage.placements.empty();
    });
    return shown;
  })) << s.screen();
}

}  // namespace
}  // namespace halvane::termio
