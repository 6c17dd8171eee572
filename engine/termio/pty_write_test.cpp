// Input larger than the pty holds, into a child that is slow to read, and
// writes the pty takes only in part: every byte must still arrive, in order.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/testing/process_state.h"
#include "terminal/terminal.h"
#include "termio/message.h"
#include "termio/testing/pty_session.h"

// A pty takes every chunk the writer hands it whole once it says it has
// room, so the writer's way with a short write() is reached only when the
// write the writer calls takes less: this test binary's write() does, for
// the one descriptor a test names, passing every other write through. It
// can also say, now and then, that the descriptor it was told was ready
// would block after all.
namespace {
std::atomic<int> g_short_fd{-1};
std::atomic<unsigned> g_short_writes{0};
std::atomic<bool> g_would_block{false};
}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t count) {
  if (fd >= 0 && fd == g_short_fd.load() && count > 1) {
    // Part of what was asked: 1 byte, then 2, ..., never all of it.
    const unsigned n = g_short_writes.fetch_add(1);
    if (g_would_block.load() && n % 7 == 3) {
      errno = EAGAIN;
      return -1;
    }
    count = 1 + n % (count - 1);
  }
  return syscall(SYS_write, fd, buffer, count);
}

namespace halvane::termio {
namespace {

using testing::Session;
using testing::SessionOptions;

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(PtyWrite, ALargeWriteIntoASlowReaderArrivesWhole) {
  halvane::testing::ScratchDir dir;
  // Printable bytes only: the line discipline passes them as they are in
  // raw mode. Lines of different lengths, so that no chunk is like the next.
  std::string data;
  for (int i = 0; data.size() < 300000; ++i) data += std::to_string(i) + std::string(i % 53, 'a' + i % 26) + "|";
  const std::string out = dir.path().string() + "/got";
  SessionOptions o;
  // The child starts reading once every write is queued: by then the pty is
  // full and the rest waits.
  const std::string go = dir.path().string() + "/go";
  // It keeps what it reads up to a "#", typed last as a write of its own:
  // bytes lost before it show in the file, not as a wait for them.
  o.command = testing::direct({"/bin/sh", "-c",
                               "stty raw -echo; echo READY; while [ ! -e " + go + " ]; do sleep 0.05; done; "
                               "perl -e '$/ = \"#\"; my $x = <STDIN>; chop $x; open(my $f, \">\", $ARGV[0]) or die; "
                               "print $f $x' " + out + "; echo GOT-ALL; exec sleep 600"});
  Session s(o);
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.wait_for_text("READY"));
  // In writes of an odd size, as a paste arrives: the pty takes whole
  // chunks while their sizes add up to its buffers' sizes, and after an odd
  // one part of a chunk.
  for (size_t at = 0; at < data.size(); at += 301) s.type(data.substr(at, 301));
  s.type("#");
  // A resize after the writes: once it shows, the I/O thread has taken every
  // write before it, and those the full pty refused wait in its queue.
  Message resize = Message::make(Message::Tag::resize);
  resize.size = testing::size_for(100, 24);
  s.send(resize);
  ASSERT_TRUE(testing::wait_until([&] {
    uint16_t cols = 0;
    s.with_terminal([&](terminal::Terminal& t) { cols = t.cols; });
    return cols == 100;
  }));
  dir.write("go", "");
  ASSERT_TRUE(s.wait_for_text("GOT-ALL")) << "the child never read the end";
  const std::string got = slurp(out);
  ASSERT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data) << "bytes arrived out of order or changed";
}

// Every write to the pty takes only part of its chunk (and, with
// `would_block`, some take nothing and say the pty would block): the rest of
// each chunk must follow from where the last write stopped, before the next.
void expect_every_byte_once_through_unready_writes(bool would_block) {
  halvane::testing::ScratchDir dir;
  std::string data;
  for (int i = 0; data.size() < 20000; ++i) data += std::to_string(i) + std::string(i % 61, 'a' + i % 26) + "|";
  const std::string out = dir.path().string() + "/got";
  SessionOptions o;
  // The child keeps what it reads up to a "#", which comes last as a write
  // of its own: one byte, never cut short. Bytes lost or repeated before it
  // then show in the file rather than as a wait.
  o.command = testing::direct({"/bin/sh", "-c",
                               "stty raw -echo; echo READY; perl -e '$/ = \"#\"; my $x = <STDIN>; chop $x; "
                               "open(my $f, \">\", $ARGV[0]) or die; print $f $x' " +
                                   out + "; echo GOT-ALL; exec sleep 600"});
  Session s(o);
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.wait_for_text("READY"));
  int master = -1;
  s.with_terminal([&](terminal::Terminal&) { master = s.termio().backend->subprocess.pty->master; });
  ASSERT_GE(master, 0);
  struct Restore {
    ~Restore() {
      g_short_fd.store(-1);
      g_would_block.store(false);
    }
  } restore;
  g_short_writes.store(0);
  g_would_block.store(would_block);
  g_short_fd.store(master);
  for (size_t at = 0; at < data.size(); at += 301) s.type(data.substr(at, 301));
  s.type("#");
  ASSERT_TRUE(s.wait_for_text("GOT-ALL")) << "the child never read the end";
  g_short_fd.store(-1);
  EXPECT_GT(g_short_writes.load(), data.size() / 64) << "the writes were not cut short";
  const std::string got = slurp(out);
  ASSERT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data) << "bytes lost, repeated or out of order; the first difference at "
                           << std::mismatch(got.begin(), got.end(), data.begin()).first - got.begin();
}

TEST(PtyWrite, WritesThatTakePartOfAChunkLoseAndRepeatNothing) {
  expect_every_byte_once_through_unready_writes(false);
}

TEST(PtyWrite, AWriteThatWouldBlockAfterAllIsTriedAgain) {
  expect_every_byte_once_through_unready_writes(true);
}

}  // namespace
}  // namespace halvane::termio
