#include "kitty/graphics_exec.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kitty/png.h"
#include "kitty/testing/graphics_client.h"
#include "kitty/testing/encoders.h"
#include "platform/testing/process_state.h"

namespace halvane::kitty {
namespace {

namespace fs = std::filesystem;
using testing::apc;
using testing::base64;
using testing::Client;

std::string ok(std::string_view ids) { return "\x1b_G" + std::string(ids) + ";OK\x1b\\"; }
std::string reply(std::string_view ids, std::string_view text) {
  return "\x1b_G" + std::string(ids) + ";" + std::string(text) + "\x1b\\";
}
std::string pixels(size_t n) { return base64(std::string(n, '\x7f')); }

using halvane::testing::ScratchDir;
using testing::write_file;

TEST(KittyClient, EveryMediumAnswersAsSpecified) {
  Client c;
  ScratchDir dir;
  const auto png = png::encode(2, 2, 4, std::vector<uint8_t>(16, 0x33));

  // Direct RGBA pixels.
  EXPECT_EQ(c.write(apc("a=t,i=5,s=1,v=1", pixels(4))), ok("i=5"));
  EXPECT_EQ(c.write(apc("a=t,i=5,s=1,v=1,q=1", pixels(4))), "");
  EXPECT_EQ(c.write(apc("a=t,i=5,s=1,v=1,q=2", pixels(3))), "");
  // PNG in the payload, and zlib around it.
  EXPECT_EQ(c.write(apc("a=t,i=6,f=100", base64(png))), ok("i=6"));
  EXPECT_EQ(c.storage().find(6)->width, 2u);
  EXPECT_EQ(c.storage().find(6)->data.size(), 16u);
  EXPECT_EQ(c.write(apc("a=t,i=16,f=100,o=z", base64(testing::zlib_compress(png)))), ok("i=16"));
  // A file, which stays.
  write_file(dir / "img.png", png);
  EXPECT_EQ(c.write(apc("a=t,t=f,i=7,f=100", base64((dir / "img.png").string()))), ok("i=7"));
  EXPECT_TRUE(fs::exists(dir / "img.png"));
  // A temporary file, which goes once read.
  write_file(dir / "tty-graphics-protocol-1.png", png);
  EXPECT_EQ(c.write(apc("a=t,t=t,i=8,f=100", base64((dir / "tty-graphics-protocol-1.png").string()))),
            ok("i=8"));
  EXPECT_FALSE(fs::exists(dir / "tty-graphics-protocol-1.png"));
  // Shared memory.
  const std::string shm = "/kitty-client-" + std::to_string(::getpid());
  const int fd = ::shm_open(shm.c_str(), O_CREAT | O_RDWR | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 16), 0);
  ::close(fd);
  EXPECT_EQ(c.write(apc("a=t,t=s,i=9,s=2,v=2", base64(shm))), ok("i=9"));
  EXPECT_NE(::shm_unlink(shm.c_str()), 0);  // already unlinked by the load
  // Chunked, with the display at the end.
  EXPECT_EQ(c.write(apc("a=T,i=3,f=24,s=2,v=2,m=1", pixels(4))), "");
  EXPECT_EQ(c.write(apc("m=1", pixels(4))), "");
  EXPECT_EQ(c.write(apc("m=0", pixels(4))), ok("i=3"));
  EXPECT_EQ(c.storage().find(3)->data.size(), 12u);
  EXPECT_TRUE(c.storage().has_placement(3));
  EXPECT_FALSE(c.storage().loading);
  // Quiet on the first chunk keeps the whole transmission quiet.
  EXPECT_EQ(c.write(apc("a=T,i=4,f=24,s=2,v=2,m=1,q=1", pixels(4))), "");
  EXPECT_EQ(c.write(apc("m=0", pixels(8))), "");
  EXPECT_TRUE(c.storage().has_placement(4));
  // Quiet asked on a later chunk holds from there to the last.
  EXPECT_EQ(c.write(apc("a=t,i=7,f=24,s=2,v=2,m=1", pixels(4))), "");
  EXPECT_EQ(c.write(apc("m=1,q=1", pixels(4))), "");
  EXPECT_EQ(c.write(apc("m=0", pixels(4))), "");
  EXPECT_EQ(c.storage().find(7)->data.size(), 12u);
}

TEST(KittyClient, IdsNumbersAndErrors) {
  Client c;
  halvane::testing::LogCapture log;
  EXPECT_EQ(c.write(apc("a=t,s=1,v=1", pixels(4))), "");
  EXPECT_NE(c.storage().find(2'147'483'647), nullptr);
  EXPECT_EQ(c.write(apc("a=t,I=7,s=1,v=1", pixels(4))), ok("i=2147483648,I=7"));
  EXPECT_EQ(c.write(apc("a=t,I=7,s=1,v=1", pixels(4))), ok("i=2147483649,I=7"));
  // The newer of the two images numbered 7 is shown.
  EXPECT_EQ(c.write(apc("a=p,I=7,C=1")), ok("i=2147483649,I=7"));
  EXPECT_EQ(c.write(apc("a=p,i=9")), reply("i=9", "ENOENT: image not found"));
  EXPECT_EQ(c.write(apc("a=t,i=1,I=2,s=1,v=1", pixels(4))), "");
  EXPECT_EQ(c.write(apc("a=t,i=1,s=2,v=2,f=24", pixels(11))), reply("i=1", "EINVAL: invalid data"));
  EXPECT_EQ(c.write(apc("a=t,i=1,s=1", pixels(4))), reply("i=1", "EINVAL: dimensions required"));
  EXPECT_EQ(c.write(apc("a=t,i=1,s=10001,v=1", pixels(4))), reply("i=1", "EINVAL: dimensions too large"));
  // Quiet 1 keeps only the answers that say OK to itself; quiet 2 all of them.
  EXPECT_EQ(c.write(apc("a=t,i=1,s=10001,v=1,q=1", pixels(4))), reply("i=1", "EINVAL: dimensions too large"));
  EXPECT_EQ(c.write(apc("a=t,i=1,s=10001,v=1,q=2", pixels(4))), "");
  EXPECT_EQ(c.write(apc("a=q,i=31,s=1,v=1", pixels(4))), ok("i=31"));
  EXPECT_EQ(c.storage().find(31), nullptr);
  EXPECT_EQ(c.write(apc("a=q,s=1,v=1", pixels(4))), "");
  for (const char* a : {"a=f", "a=a", "a=c"}) EXPECT_EQ(c.write(apc(a)), "");
  EXPECT_TRUE(log.contains("kitty_gfx: erroneous kitty graphics response: ERROR: unimplemented action"));
  EXPECT_TRUE(log.contains("kitty_gfx: erroneous kitty graphics response: EINVAL: image ID and number are mutually exclusive"));
  EXPECT_EQ(c.write(apc("a=d,d=a")), "");
  EXPECT_EQ(c.write(apc("a=p,i=5,U=1,P=2")), reply("i=5", "ENOENT: image not found"));
  EXPECT_EQ(c.write(apc("a=t,i=5,s=1,v=1", pixels(4))), ok("i=5"));
  EXPECT_EQ(c.write(apc("a=p,i=5,U=1,P=2")), reply("i=5", "EINVAL: virtual placement cannot refer to a parent"));
}

TEST(KittyClient, RefusalsAnswerAndTheTerminalGoesOn) {
  Client c;
  ScratchDir dir;
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink("/etc/hostname", dir / "tty-graphics-protocol-out");
  write_file(dir / "bomb.png", testing::png_header_only(100'000, 100'000));
  write_file(dir / "tall.png", testing::png_header_only(20'000, 20'000));
  const std::string shm = "/kitty-client-big-" + std::to_string(::getpid());
  const int fd = ::shm_open(shm.c_str(), O_CREAT | O_RDWR | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, 64), 0);
  ::close(fd);

  EXPECT_EQ(c.write(apc("a=t,t=f,i=11", base64((dir / "fifo").string()))), reply("i=11", "EINVAL: invalid data"));
  EXPECT_EQ(c.write(apc("a=t,t=t,i=12", base64((dir / "tty-graphics-protocol-out").string()))),
            reply("i=12", "EINVAL: temporary file not in temp dir"));
  EXPECT_EQ(c.write(apc("a=t,t=f,f=100,i=13", base64((dir / "bomb.png").string()))),
            reply("i=13", "EINVAL: invalid data"));
  EXPECT_EQ(c.write(apc("a=t,t=f,f=100,i=17", base64((dir / "tall.png").string()))),
            reply("i=17", "EINVAL: invalid data"));
  EXPECT_EQ(c.write(apc("a=t,t=s,i=14,s=65536,v=65536", base64(shm))), reply("i=14", "EINVAL: invalid data"));
  EXPECT_EQ(c.write(apc("a=t,t=f,i=15", base64(std::string("/proc/self/mem")))), reply("i=15", "EINVAL: invalid data"));
  ::shm_unlink(shm.c_str());
  EXPECT_TRUE(c.storage().images.empty());
  // Still answering, and still printing.
  EXPECT_EQ(c.write(apc("a=t,i=5,s=1,v=1", pixels(4))), ok("i=5"));
  c.write("ok");
  EXPECT_EQ(c.t.screen().cursor.x, 2);
}

TEST(KittyClient, MediaNeedTheScreensPermission) {
  Client c(20, 10, ImageStorage::kDefaultLimit, 0);
  EXPECT_EQ(c.write(apc("a=t,t=f,i=2", base64(std::string("/etc/hostname")))),
            reply("i=2", "EINVAL: unsupported medium"));
}

TEST(KittyClient, DisabledStorageAnswersNothing) {
  Client c(20, 10, 0);
  EXPECT_EQ(c.write(apc("a=t,i=5,s=1,v=1", pixels(4))), "");
  EXPECT_EQ(c.write(apc("a=q,i=5,s=1,v=1", pixels(4))), "");
  ASSERT_TRUE(c.graphics.set_limit(c.t, 1000));
  EXPECT_EQ(c.write(apc("a=t,s=1,v=1", pixels(4))), "");
  EXPECT_NE(c.storage().find(2'147'483'647), nullptr);
}

TEST(KittyClient, PlacementMovesTheCursor) {
  // 8 x 16 pixel cells; an image of 24 x 32 pixels covers 3 columns and 2 rows.
  Client c(20, 24);
  ASSERT_EQ(c.write(apc("a=t,i=1,s=24,v=32", pixels(24 * 32 * 4))), ok("i=1"));
  c.t.set_cursor_pos(11, 6);  // row 10, column 5, counted from 0
  EXPECT_EQ(c.write(apc("a=p,i=1")), ok("i=1"));
  EXPECT_EQ(c.t.screen().cursor.y, 11);
  EXPECT_EQ(c.t.screen().cursor.x, 8);
  c.t.set_cursor_pos(3, 3);
  EXPECT_EQ(c.write(apc("a=p,i=1,C=1")), ok("i=1"));
  EXPECT_EQ(c.t.screen().cursor.y, 2);
  EXPECT_EQ(c.t.screen().cursor.x, 2);
  // At the bottom the screen scrolls by the image's rows; the cursor ends on
  // the image's last row.
  c.t.set_cursor_pos(24, 1);
  c.write("X");
  c.t.set_cursor_pos(24, 1);
  EXPECT_EQ(c.write(apc("a=p,i=1,p=9")), ok("i=1,p=9"));
  EXPECT_EQ(c.t.screen().cursor.y, 22);
  const auto& p = c.storage().placements.at({1, true, 9});
  EXPECT_EQ(c.t.screen().page_list.point_from_pin(terminal::Point::Tag::active, *p.pin)->coord.y, 21u);
  // Huge sizes neither stall nor overflow: the cursor stays on the screen
  // (these columns plus one wrap to 3 in 16 bits).
  c.t.set_cursor_pos(1, 1);
  EXPECT_EQ(c.write(apc("a=p,i=1,c=3999989762,r=4000000000")), ok("i=1"));
  EXPECT_EQ(c.t.screen().cursor.x, 19);
  EXPECT_LT(c.t.screen().cursor.y, 24);
  // Virtual placements do not move it.
  c.t.set_cursor_pos(5, 5);
  EXPECT_EQ(c.write(apc("a=p,i=1,U=1")), ok("i=1"));
  EXPECT_EQ(c.t.screen().cursor.x, 4);
  EXPECT_EQ(c.t.screen().cursor.y, 4);
}

TEST(KittyClient, ReplacingAPlacementKeepsOnePin) {
  Client c;
  ASSERT_EQ(c.write(apc("a=t,i=1,s=1,v=1", pixels(4))), ok("i=1"));
  const size_t pins = c.t.screen().page_list.tracked_pins.size();
  EXPECT_EQ(c.write(apc("a=p,i=1,p=2")), ok("i=1,p=2"));
  EXPECT_EQ(c.write(apc("a=p,i=1,p=2")), ok("i=1,p=2"));
  EXPECT_EQ(c.storage().placements.size(), 1u);
  EXPECT_EQ(c.t.screen().page_list.tracked_pins.size(), pins + 1);
  EXPECT_EQ(c.write(apc("a=d,d=i,i=1")), "");
  EXPECT_EQ(c.t.screen().page_list.tracked_pins.size(), pins);
}

TEST(KittyClient, EraseAndFullReset) {
  Client c;
  ASSERT_TRUE(c.graphics.set_limit(c.t, 5000));
  ASSERT_EQ(c.write(apc("a=T,i=1,s=1,v=1", pixels(4))), ok("i=1"));
  ASSERT_EQ(c.write(apc("a=t,i=2,s=1,v=1", pixels(4))), ok("i=2"));
  const size_t pins = c.t.screen().page_list.tracked_pins.size();
  // Erasing the display drops every placement and the unused images.
  c.t.erase_display(terminal::Terminal::EraseDisplay::complete, false);
  EXPECT_TRUE(c.storage().placements.empty());
  EXPECT_TRUE(c.storage().images.empty());
  EXPECT_EQ(c.t.screen().page_list.tracked_pins.size(), pins - 1);

  ASSERT_EQ(c.write(apc("a=T,i=1,s=1,v=1", pixels(4))), ok("i=1"));
  ASSERT_EQ(c.write(apc("a=t,i=2,f=24,s=1,v=1,m=1", pixels(2))), "");
  c.t.full_reset();
  EXPECT_TRUE(c.storage().images.empty());
  EXPECT_TRUE(c.storage().placements.empty());
  EXPECT_FALSE(c.storage().loading);
  EXPECT_EQ(c.t.screen().page_list.tracked_pins.size(), pins - 1);
  // The configured budget, not the built-in one.
  EXPECT_EQ(c.storage().total_limit, 5000u);
  EXPECT_EQ(c.write(apc("a=t,i=2,s=1,v=1", pixels(4))), ok("i=2"));
}

TEST(KittyClient, AlternateScreenHasItsOwnStorage) {
  Client c;
  ASSERT_EQ(c.write(apc("a=T,i=1,s=1,v=1", pixels(4))), ok("i=1"));
  ASSERT_TRUE(c.t.switch_screen_mode(terminal::modes::mode::alt_screen_save_cursor_clear_enter, true));
  EXPECT_TRUE(c.storage().images.empty());
  ASSERT_EQ(c.write(apc("a=T,i=2,s=1,v=1", pixels(4))), ok("i=2"));
  ASSERT_TRUE(c.t.switch_screen_mode(terminal::modes::mode::alt_screen_save_cursor_clear_enter, false));
  EXPECT_NE(c.storage().find(1), nullptr);
  EXPECT_EQ(c.storage().find(2), nullptr);
  // A full reset destroys the alternate screen; its storage goes with it.
  c.t.full_reset();
  ASSERT_TRUE(c.t.switch_screen_mode(terminal::modes::mode::alt_screen_save_cursor_clear_enter, true));
  EXPECT_TRUE(c.storage().images.empty());
}

TEST(KittyClient, ChunkedTransfersCountAgainstTheBudget) {
  Client c(20, 10, 100);
  ASSERT_EQ(c.write(apc("a=t,i=1,f=24,s=4,v=5", pixels(60))), ok("i=1"));
  // 60 stored + 48 gathering exceed 100: the stored image makes room.
  EXPECT_EQ(c.write(apc("a=t,i=2,f=24,s=4,v=8,m=1", pixels(48))), "");
  EXPECT_EQ(c.storage().find(1), nullptr);
  EXPECT_LE(c.storage().used_bytes(), 100u);
  // The image alone would pass the budget: refused, answered with the ids
  // the transmission began with, and what was gathered is freed at once.
  EXPECT_EQ(c.write(apc("m=1", pixels(60))), reply("i=2", "ENOMEM: out of memory"));
  EXPECT_EQ(c.storage().used_bytes(), 0u);
  // Its remaining chunks are dropped unanswered; the next image starts afresh.
  EXPECT_EQ(c.write(apc("m=1", pixels(48))), "");
  EXPECT_EQ(c.write(apc("m=0", pixels(48))), "");
  EXPECT_FALSE(c.storage().loading);
  EXPECT_EQ(c.storage().find(2), nullptr);
  EXPECT_EQ(c.write(apc("a=t,i=3,f=24,s=1,v=1", pixels(3))), ok("i=3"));

  // The first chunk's quiet level and number hold for the refusal too.
  EXPECT_EQ(c.write(apc("a=t,I=5,f=24,s=4,v=8,m=1,q=1", pixels(48))), "");
  EXPECT_EQ(c.write(apc("m=0", pixels(60))), reply("i=" + std::to_string(ImageStorage::kFirstImplicitId) + ",I=5",
                                                   "ENOMEM: out of memory"));
  EXPECT_EQ(c.write(apc("a=t,i=6,f=24,s=4,v=8,m=1,q=2", pixels(48))), "");
  EXPECT_EQ(c.write(apc("m=1", pixels(60))), "");
  EXPECT_EQ(c.write(apc("m=0", pixels(3))), "");
  EXPECT_FALSE(c.storage().loading);
}

// The I/O side lets go of the terminal mutex while it reads and decodes an
// image; another thread may change the terminal meanwhile, and the image
// goes to the screen as it is afterwards.
TEST(KittyClient, TheTerminalMayChangeWhileAnImageIsDecoded) {
  Client c;
  int unlocked = 0;
  std::function<bool(int)> reset_at = [](int) { return true; };
  c.unlocked = [&](const std::function<void()>& work) {
    if (reset_at(++unlocked)) c.t.full_reset();
    work();
  };
  const std::string rgba = base64(testing::zlib_compress(std::vector<uint8_t>(16, 0x40)));
  EXPECT_EQ(c.write(apc("a=T,i=1,s=2,v=2,o=z", rgba)), ok("i=1"));
  EXPECT_EQ(unlocked, 2) << "the read and the decoding";
  EXPECT_EQ(c.storage().find(1)->data.size(), 16u);
  EXPECT_TRUE(c.storage().has_placement(1));

  // Chunks: the read (1), the growth of the gathered bytes (2), the decoding (3).
  // A reset while they grow drops the transmission, as any reset does.
  unlocked = 0;
  reset_at = [](int call) { return call == 2; };
  EXPECT_EQ(c.write(apc("a=T,i=2,s=2,v=2,o=z,m=1", rgba.substr(0, 8))), "");
  EXPECT_EQ(c.write(apc("m=0", rgba.substr(8))), "");
  EXPECT_EQ(c.storage().find(2), nullptr);
  EXPECT_FALSE(c.storage().loading);
  // The last chunk was taken from the screen before the lock went for decoding.
  unlocked = 0;
  reset_at = [](int call) { return call == 3; };
  EXPECT_EQ(c.write(apc("a=T,i=3,s=2,v=2,o=z,m=1", rgba.substr(0, 8))), "");
  EXPECT_EQ(c.write(apc("m=0", rgba.substr(8))), ok("i=3"));
  EXPECT_EQ(unlocked, 3);
  EXPECT_NE(c.storage().find(3), nullptr);
  EXPECT_FALSE(c.storage().loading);
}

}  // namespace
}  // namespace halvane::kitty
