// Input larger than the pty holds, into a child that is slow to read: the
// pty takes part of a write and refuses the rest for a while; every byte
// must still arrive, in order.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "platform/test_support.h"
#include "termio/message.h"
#include "termio/test_support.h"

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
  o.command = testing::direct({"/bin/sh", "-c",
                               "stty raw -echo; echo READY; while [ ! -e " + go + " ]; do sleep 0.05; done; head -c " +
                                   std::to_string(data.size()) + " > " + out + "; echo GOT-ALL; exec sleep 600"});
  Session s(o);
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.wait_for_text("READY"));
  // In writes of an odd size, as a paste arrives: the pty takes whole
  // chunks while their sizes add up to its buffers' sizes, and after an odd
  // one part of a chunk.
  for (size_t at = 0; at < data.size(); at += 301) s.type(data.substr(at, 301));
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
  ASSERT_TRUE(s.wait_for_text("GOT-ALL", std::chrono::minutes(2))) << "the child never read all the bytes";
  const std::string got = slurp(out);
  ASSERT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data) << "bytes arrived out of order or changed";
}

}  // namespace
}  // namespace halvane::termio
