// The stream handler with a real child on a real pty: the child's queries
// come back in its input, its clipboard and graphics requests reach the
// surface and the image storage.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string_view>
#include <thread>

#include "platform/global.h"
#include "platform/log.h"
#include "platform/testing/process_state.h"
#include "platform/testing/scratch_dir.h"
#include "test_paths.h"
#include "termio/testing/pty_session.h"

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

// The app's terminal and the replay tool show the same screen for the same
// bytes: in new line mode a line feed, vertical tab and form feed also
// return to the left; out of it they only go down.
TEST(StreamHandlerPty, TheReplayToolShowsTheAppsScreenForTheSameBytes) {
  halvane::testing::ScratchDir dir;
  dir.write("bytes", "\x1b[20hone\ntwo\x0bthree\x0c" "four\n\x1b[20lfive\nsix\x0bseven\r\nEND");
  const std::string bytes = (dir / "bytes").string();
  SessionOptions o;
  o.cols = 30;
  o.rows = 12;
  o.command = direct({"/bin/sh", "-c", "stty raw -echo; cat '" + bytes + "'; sleep 30"});
  Session s(o);
  ASSERT_TRUE(s.wait_for_text("END")) << s.screen();
  const std::string replayed =
      halvane::testing::command_output(std::string(test_paths::replay_program()) + " --cols 30 --rows 12 < '" + bytes + "'");
  EXPECT_EQ(s.screen(), replayed);
  EXPECT_NE(replayed.find("one\ntwo\nthree\nfour\nfive\n    six\n       seven\nEND"), std::string::npos) << replayed;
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

// The image code's own log lines tell when it runs; at each, another thread
// tries the terminal mutex, as drawing or a host call would.
std::mutex* watched = nullptr;
std::atomic<int> decoded_free{0};
std::atomic<int> decoded_held{0};
void try_terminal_at_decoding(int, const char* text) {
  const std::string_view line(text);
  if (line.find("failed to read decompressed data") == std::string_view::npos &&
      line.find("failed to decode base64 payload data") == std::string_view::npos) {
    return;
  }
  // Other threads hold it for moments; only the decoding thread holding it
  // would keep it past the limit.
  bool taken = false;
  std::thread([&] {
    taken = wait_until([] { return watched->try_lock(); }, std::chrono::seconds(60));
    if (taken) watched->unlock();
  }).join();
  ++(taken ? decoded_free : decoded_held);
}

TEST(StreamHandlerPty, ImagesAreDecodedWithoutHoldingTheTerminal) {
  SessionOptions o;
  o.cols = 200;
  // Waits for a key, so that the test watches from the first byte on.
  o.command = direct({"/bin/sh", "-c",
                      "stty raw -echo; printf 'READY\\r\\n'; head -c 1 >/dev/null; "
                      "printf '\\033_Ga=t,f=32,s=1,v=1,i=9;!!!!\\033\\\\"
                      "\\033_Ga=t,f=32,s=1,v=1,o=z,i=8;AAAA\\033\\\\"
                      "\\033_Ga=T,f=32,s=1,v=1,o=z,i=10;eJz7z8DwHwAE/wH/\\033\\\\\\033[6n'; "
                      "head -c 55 | tr '\\033' E; echo; echo DONE; sleep 30"});
  Session s(o);
  ASSERT_TRUE(s.wait_for_text("READY")) << s.screen();
  watched = &s.mutex;
  log::set_syslog_writer(try_terminal_at_decoding);
  global::state.log_sinks = log::Sinks{.stderr = false, .syslog = true};
  s.type("x");
  const bool done = s.wait_for_text("DONE", std::chrono::minutes(3));
  global::state.log_sinks = log::Sinks{};
  log::set_syslog_writer(nullptr);
  ASSERT_TRUE(done) << s.screen();

  EXPECT_EQ(decoded_held.load(), 0) << "Base64 or zlib decoded with the terminal mutex held";
  EXPECT_EQ(decoded_free.load(), 2);
  // The answers keep their order: the failure, the image, then the cursor
  // the image moved.
  EXPECT_NE(s.screen().find("E_Gi=8;EINVAL: decompression failedE\\E_Gi=10;OKE\\E[2;2R"), std::string::npos)
      << s.screen();
  size_t placements = 0;
  s.with_terminal([&](terminal::Terminal& t) { placements = s.termio().graphics.active(t).placements.size(); });
  EXPECT_EQ(placements, 1u);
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
    std::ofstream png(dir.path().string() + "/red.png", std::ios::binary);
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
