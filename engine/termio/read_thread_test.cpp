#include "termio/read_thread.h"

#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "termio/handler_fixture.h"
#include "test_wait.h"
#include "vt/plain_text.h"

namespace halvane::termio {
namespace {

// A socket stands in for the pty: everything the "child" wrote is there at
// once, so what the reader takes while the terminal is held is exact.
TEST(ReadThread, ReadsAheadWhileTheTerminalIsHeldAndAppliesEveryReadInOrder) {
  testing::HandlerFixture f;
  int data[2], quit[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, data), 0);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, quit), 0);
  std::string text;
  for (int i = 0; i < 500; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "line %04d\r\n", i);
    text += line;
  }
  ASSERT_GT(text.size(), 5000u) << "several reads";
  ASSERT_LT(text.size(), 8000u) << "fewer than the reads held back";
  std::atomic<bool> stop{false};
  std::unique_lock hold(f.mutex);
  ASSERT_EQ(write(data[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  std::thread reader([&] { read_thread_main(data[0], *f.termio, quit[0], stop); });

  EXPECT_TRUE(test_wait::until([&] {
    int unread = 0;
    return ioctl(data[0], FIONREAD, &unread) == 0 && unread == 0;
  })) << "the reader waited on the terminal after its first read";
  hold.unlock();
  close(data[1]);  // the end of the output: the reader applies it and ends
  reader.join();

  const std::string screen = vt::plain_text(f.terminal(), false);
  std::string expected;
  for (int i = 477; i < 500; ++i) {
    char line[16];
    std::snprintf(line, sizeof line, "line %04d\n", i);
    expected += line;
  }
  EXPECT_EQ(screen.substr(0, expected.size()), expected);
  close(data[0]);
  close(quit[1]);
}

}  // namespace
}  // namespace halvane::termio
