// Typed input through the write queue, as a property over many seeds: each
// seed is a run of writes of random sizes (around the queue's chunk size
// most of all), typed while the child reads fast or slowly. Every byte
// arrives once and in order. And the child's window size is the surface's
// over many sizes, padding and limits included.
//
// HALVANE_PTY_WRITE_SEEDS sets the number of seeds per reader (`make
// test-long` runs many more).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "platform/testing/scratch_dir.h"
#include "termio/message.h"
#include "termio/testing/pty_session.h"

namespace halvane::termio {
namespace {

using testing::Session;
using testing::SessionOptions;

int setting(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atoi(value) : fallback;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// One seed's writes: sizes near the chunk size (64) and its multiples come
// up often, with single bytes and a few long pastes. The bytes are printable
// (raw mode passes them unchanged), never the closing "#".
std::vector<std::string> writes_of(unsigned seed) {
  std::mt19937 rng(seed);
  auto n = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::vector<std::string> writes(static_cast<size_t>(n(1, 10)));
  for (std::string& w : writes) {
    size_t size = 0;
    switch (n(0, 9)) {
      case 0: case 1: case 2: size = static_cast<size_t>(n(1, 4)); break;
      case 3: case 4: size = static_cast<size_t>(64 * n(1, 4) + n(-2, 2)); break;
      case 5: case 6: case 7: size = static_cast<size_t>(n(5, 300)); break;
      case 8: size = static_cast<size_t>(n(300, 1500)); break;
      default: size = static_cast<size_t>(n(1500, 5000)); break;
    }
    w.resize(size);
    for (char& c : w) {
      c = static_cast<char>(n(0x21, 0x7d));
      if (c == '#') c = '\r';  // a carriage return passes as it is in raw mode
    }
  }
  return writes;
}

// The child reads until "#", in reads of any size up to `read_max`, pausing
// after each read when `pause` is set (the pty fills and the queue backs up).
// In linefeed mode each carriage return typed goes out as CR LF.
void expect_every_write_once_in_order(int read_max, bool pause, bool linefeed = false) {
  const int seeds = setting("HALVANE_PTY_WRITE_SEEDS", 1500);
  halvane::testing::ScratchDir dir;
  const std::string out = dir.path().string() + "/got";
  const std::string reader =
      "srand(7); open(my $f, '>', $ARGV[0]) or die; binmode $f; binmode STDIN; my $all = '';"
      "while (1) { my $b; my $n = sysread(STDIN, $b, 1 + int(rand(" + std::to_string(read_max) + "))); "
      "last unless $n; $all .= $b; last if index($b, '#') >= 0; " +
      (pause ? std::string("select(undef, undef, undef, 0.0002) if rand() < 0.1; ") : std::string()) +
      "} chop $all; print $f $all; close $f";
  SessionOptions o;
  o.command = testing::direct({"/bin/sh", "-c",
                               "stty raw -echo; echo READY; perl -e \"$0\" " + out + "; echo GOT-ALL; exec sleep 600",
                               reader});
  Session s(o);
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.wait_for_text("READY"));
  if (linefeed) {
    Message mode = Message::make(Message::Tag::linefeed_mode);
    mode.flag = true;
    s.send(mode);
  }
  std::string expected;
  std::vector<size_t> seed_end;  // where each seed's bytes end in `expected`
  for (int seed = 0; seed < seeds; ++seed) {
    for (const std::string& w : writes_of(static_cast<unsigned>(seed))) {
      s.type(w);
      for (const char c : w) expected += linefeed && c == '\r' ? std::string("\r\n") : std::string(1, c);
    }
    seed_end.push_back(expected.size());
  }
  s.type("#");
  ASSERT_TRUE(s.wait_for_text("GOT-ALL")) << "the child never read the end";
  const std::string got = slurp(out);
  const size_t at = static_cast<size_t>(std::mismatch(got.begin(), got.end(), expected.begin(), expected.end()).first -
                                        got.begin());
  if (got == expected) return;
  const size_t seed = static_cast<size_t>(std::upper_bound(seed_end.begin(), seed_end.end(), at) - seed_end.begin());
  std::string sizes;
  for (const std::string& w : writes_of(static_cast<unsigned>(seed))) sizes += " " + std::to_string(w.size());
  ADD_FAILURE() << "got " << got.size() << " bytes of " << expected.size() << "; the first difference at byte " << at
                << ", in seed " << seed << " (writes of" << sizes << ")";
}

TEST(PtyWriteProperty, EveryWriteArrivesOnceAndInOrderToAFastReader) {
  expect_every_write_once_in_order(65536, false);
}

TEST(PtyWriteProperty, EveryWriteArrivesOnceAndInOrderToASlowReader) {
  expect_every_write_once_in_order(97, true);
}

// The child writes its window size (columns, rows, pixels) to a file each
// time it is asked, with a count so that an answer is never taken for an
// older one; a file, as a tiny grid could not show the answer.
TEST(PtyWriteProperty, InLinefeedModeEveryReturnGainsALinefeedAndNothingElseChanges) {
  expect_every_write_once_in_order(65536, false, true);
}

TEST(PtyWriteProperty, TheChildsWindowSizeIsTheSurfacesOverManySizes) {
  halvane::testing::ScratchDir dir;
  const std::string out = dir.path().string() + "/sizes";
  const std::string asker =
      "open(my $f, '>', $ARGV[0]) or die; my $k = 0; while (sysread(STDIN, my $b, 1)) { next unless $b eq '?';"
      "my $ws = \"\\0\" x 8; ioctl(STDIN, 0x5413, $ws) or die; my ($r, $c, $x, $y) = unpack('S4', $ws); $k++;"
      "print $f \"$k $c $r $x $y\\n\"; $f->flush }";
  SessionOptions o;
  o.command = testing::direct({"/bin/sh", "-c", "stty raw -echo; echo READY; exec perl -e \"$0\" " + out, asker});
  Session s(o);
  ASSERT_TRUE(s.started());
  ASSERT_TRUE(s.wait_for_text("READY"));
  std::mt19937 rng(11);
  auto n = [&](uint32_t lo, uint32_t hi) { return std::uniform_int_distribution<uint32_t>(lo, hi)(rng); };
  const int sizes = setting("HALVANE_PTY_WINDOW_SIZES", 60);
  for (int k = 1; k <= sizes; ++k) {
    Size size;
    size.cell = {n(1, 30), n(1, 60)};
    // Small, ordinary and huge screens: the grid's limits and the pty's
    // 16-bit pixel fields are both reached.
    const uint32_t scale = k % 5 == 0 ? 100000 : k % 3 == 0 ? 4000 : 400;
    size.screen = {n(1, scale), n(1, scale)};
    if (k % 2 == 0) size.padding = {n(0, 40), n(0, 40), n(0, 40), n(0, 40)};
    const uint64_t before = s.thread().resizes_applied;
    Message resize = Message::make(Message::Tag::resize);
    resize.size = size;
    s.send(resize);
    // Applied (resizes may be coalesced, never dropped): then ask.
    ASSERT_TRUE(testing::wait_until([&] { return s.thread().resizes_applied > before; }));
    s.type("?");
    const GridSize grid = size.grid();
    const PixelSize area = size.text_area();
    const std::string want = std::to_string(k) + " " + std::to_string(grid.columns) + " " + std::to_string(grid.rows) +
                             " " + std::to_string(std::min<uint32_t>(area.width, 65535)) + " " +
                             std::to_string(std::min<uint32_t>(area.height, 65535)) + "\n";
    const std::string any = "\n" + std::to_string(k) + " ";
    std::string answers;
    ASSERT_TRUE(testing::wait_until([&] {
      answers = "\n" + slurp(out);
      const size_t at = answers.find(any);
      return at != std::string::npos && answers.find('\n', at + 1) != std::string::npos;
    })) << "no answer to size " << k;
    const size_t from = answers.find(any) + 1;
    EXPECT_EQ(answers.substr(from, answers.find('\n', from) - from + 1), want)
        << "cell " << size.cell.width << "x" << size.cell.height << ", screen " << size.screen.width << "x"
        << size.screen.height << ", padding " << size.padding.left << "/" << size.padding.right << "/"
        << size.padding.top << "/" << size.padding.bottom;
  }
}

}  // namespace
}  // namespace halvane::termio
