#include "kitty/graphics_storage.h"

#include <gtest/gtest.h>

#include <set>

#include "kitty/testing/graphics_client.h"
#include "kitty/testing/encoders.h"
#include "platform/testing/process_state.h"

namespace halvane::kitty {
namespace {

using testing::apc;
using testing::base64;
using testing::Client;

Image image(uint32_t id, size_t bytes, int64_t sec) {
  Image img;
  img.id = id;
  img.width = 1;
  img.height = 1;
  img.data.assign(bytes, 0);
  img.transmit_time = {sec, 0};
  return img;
}

TEST(ImageStorage, EvictionOrder) {
  Client c;
  terminal::Screen& screen = c.t.screen();
  ImageStorage& s = c.storage();
  halvane::testing::LogCapture log;
  ASSERT_TRUE(s.add_image(screen, image(1, 600, 1)));
  ASSERT_TRUE(s.add_image(screen, image(2, 400, 2)));
  ASSERT_TRUE(s.set_limit(screen, 400));
  EXPECT_EQ(s.find(1), nullptr);
  EXPECT_NE(s.find(2), nullptr);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"kitty_gfx: evicting images to lower limit, evicting=600",
                                                   "kitty_gfx: evicting image id=1 bytes=600"}));

  // Images with a placement go last, even when older; equal times go by id.
  ASSERT_TRUE(s.set_limit(screen, 10'000));
  s.placements[{2, true, 1}] = ImageStorage::Placement{};  // virtual
  ASSERT_TRUE(s.add_image(screen, image(7, 100, 5)));
  ASSERT_TRUE(s.add_image(screen, image(6, 100, 5)));
  ASSERT_TRUE(s.add_image(screen, image(8, 100, 9)));
  std::vector<std::string> order;
  log.clear();
  auto all = s.evict_image(screen, 10'000);
  ASSERT_TRUE(all);
  EXPECT_FALSE(*all);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "kitty_gfx: evicting image id=6 bytes=100", "kitty_gfx: evicting image id=7 bytes=100",
                             "kitty_gfx: evicting image id=8 bytes=100", "kitty_gfx: evicting image id=2 bytes=400"}));
  EXPECT_TRUE(s.placements.empty());
  EXPECT_EQ(s.total_bytes, 0u);

  // Short of room after evicting everything: logged, and the limit is set.
  ASSERT_TRUE(s.add_image(screen, image(3, 900, 1)));
  log.clear();
  s.placements[{3, true, 1}] = ImageStorage::Placement{};
  ASSERT_TRUE(s.set_limit(screen, 100));
  EXPECT_TRUE(log.contains("evicting image id=3 bytes=900"));
  EXPECT_EQ(s.total_limit, 100u);
  // An image above the whole limit is refused.
  EXPECT_EQ(s.add_image(screen, image(4, 101, 1)).error(), Error::OutOfMemory);
}

TEST(ImageStorage, ReplacingAnImageCountsOnlyTheNewOne) {
  Client c;
  ImageStorage& s = c.storage();
  ASSERT_TRUE(s.add_image(c.t.screen(), image(1, 600, 1)));
  ASSERT_TRUE(s.add_image(c.t.screen(), image(1, 100, 2)));
  EXPECT_EQ(s.total_bytes, 100u);
}

TEST(ImageStorage, SetLimitZeroStartsOver) {
  Client c;
  ASSERT_EQ(c.write(apc("a=T,s=1,v=1", base64(std::string(4, 'x')))), "");
  ASSERT_TRUE(c.graphics.set_limit(c.t, 0));
  EXPECT_TRUE(c.storage().images.empty());
  ASSERT_TRUE(c.graphics.set_limit(c.t, 1000));
  EXPECT_EQ(c.storage().next_image_id, ImageStorage::kFirstImplicitId);
}

// Placements on a 20 x 10 screen of 8 x 16 pixel cells. Image 1 is 3 x 3
// cells, image 2 is 1 x 1, image 3 has only a virtual placement.
struct Layout {
  Client c;
  Layout() {
    const std::string big = base64(std::string(24 * 48 * 4, 'x'));
    const std::string small = base64(std::string(4, 'x'));
    EXPECT_EQ(c.write(apc("a=t,i=1,s=24,v=48", big)), "\x1b_Gi=1;OK\x1b\\");
    EXPECT_EQ(c.write(apc("a=t,i=2,s=1,v=1", small)), "\x1b_Gi=2;OK\x1b\\");
    c.storage().images.at(2).number = 5;  // an id and a number are never sent together
    EXPECT_EQ(c.write(apc("a=t,i=3,s=1,v=1", small)), "\x1b_Gi=3;OK\x1b\\");
    EXPECT_EQ(c.write(apc("a=t,i=4,s=1,v=1", small)), "\x1b_Gi=4;OK\x1b\\");  // never placed
    place(1, 1, 10, 2, 0);    // columns 10-12, rows 2-4
    place(1, 2, 0, 0, 5);     // columns 0-2, rows 0-2, z 5
    place(2, 1, 15, 7, 0);
    c.write(apc("a=p,i=3,p=1,U=1"));
  }
  void place(uint32_t id, uint32_t p, uint16_t x, uint16_t y, int z) {
    c.t.set_cursor_pos(y + 1, x + 1);
    c.write(apc("a=p,C=1,i=" + std::to_string(id) + ",p=" + std::to_string(p) + ",z=" + std::to_string(z)));
  }
  std::set<std::pair<uint32_t, uint32_t>> left() {
    std::set<std::pair<uint32_t, uint32_t>> out;
    for (const auto& [key, p] : c.storage().placements) out.insert({key.image_id, key.id});
    return out;
  }
  std::set<uint32_t> images() {
    std::set<uint32_t> out;
    for (const auto& [id, img] : c.storage().images) out.insert(id);
    return out;
  }
};

TEST(ImageStorage, DeleteKinds) {
  using P = std::set<std::pair<uint32_t, uint32_t>>;
  using I = std::set<uint32_t>;
  struct Case {
    const char* control;
    P placements;
    I images;
    std::pair<uint16_t, uint16_t> cursor = {0, 9};
  };
  const P all = {{1, 1}, {1, 2}, {2, 1}, {3, 1}};
  const I every = {1, 2, 3, 4};
  const Case cases[] = {
      {"d=a", {{3, 1}}, every},
      {"d=A", {{3, 1}}, {3}},
      {"d=i,i=1", {{2, 1}, {3, 1}}, every},
      {"d=i,i=1,p=2", {{1, 1}, {2, 1}, {3, 1}}, every},
      {"d=I,i=2", {{1, 1}, {1, 2}, {3, 1}}, {1, 3, 4}},
      {"d=I,i=4", all, {1, 2, 3}},
      {"d=N,I=5", {{1, 1}, {1, 2}, {3, 1}}, {1, 3, 4}},
      {"d=n,I=6", all, every},
      {"d=c", {{1, 2}, {2, 1}, {3, 1}}, every, {11, 3}},
      {"d=C", {{1, 2}, {2, 1}, {3, 1}}, every, {11, 3}},  // image 1 is still placed
      {"d=C", {{1, 1}, {1, 2}, {3, 1}}, {1, 3, 4}, {15, 7}},
      {"d=c", all, every, {0, 9}},
      {"d=f", all, every},
      // Reading order: the middle row hits at any column, the first row not left of the start.
      {"d=p,x=3,y=4", {{1, 2}, {2, 1}, {3, 1}}, every},
      {"d=p,x=3,y=3", {{1, 1}, {2, 1}, {3, 1}}, every},
      {"d=p,x=3,y=5", {{1, 2}, {2, 1}, {3, 1}}, every},  // last row, left of its end
      {"d=p,x=14,y=6", all, every},
      {"d=p,x=0,y=5", all, every},
      {"d=q,x=2,y=1,z=5", {{1, 1}, {2, 1}, {3, 1}}, every},
      {"d=q,x=2,y=1,z=4", all, every},
      {"d=r,x=2,y=3", {{1, 1}, {1, 2}}, every},
      {"d=R,x=1,y=2", {{3, 1}}, {3, 4}},
      {"d=x,x=12", {{1, 2}, {2, 1}, {3, 1}}, every},
      {"d=x,x=16", {{1, 1}, {1, 2}, {3, 1}}, every},
      {"d=x,x=0", all, every},
      {"d=y,y=8", {{1, 1}, {1, 2}, {3, 1}}, every},
      {"d=y,y=3", {{2, 1}, {3, 1}}, every},
      {"d=y,y=11", all, every},
      {"d=z,z=5", {{1, 1}, {2, 1}, {3, 1}}, every},
      {"d=Z,z=0", {{1, 2}, {3, 1}}, {1, 3, 4}},
  };
  for (const Case& k : cases) {
    Layout l;
    l.c.t.set_cursor_pos(k.cursor.second + 1, k.cursor.first + 1);
    EXPECT_EQ(l.c.write(apc(std::string("a=d,") + k.control)), "") << k.control;
    EXPECT_EQ(l.left(), k.placements) << k.control;
    EXPECT_EQ(l.images(), k.images) << k.control;
  }
}

TEST(ImageStorage, RectangleSizes) {
  Client c(20, 10);
  c.t.width_px = 160;  // 8-pixel columns
  c.t.height_px = 160;  // 16-pixel rows
  Image img = image(1, 0, 0);
  img.width = 100;
  img.height = 50;
  ImageStorage::Placement p;
  p.columns = 10;
  auto g = p.grid(img, c.t);
  EXPECT_EQ(g.columns, 10u);
  EXPECT_EQ(g.rows, 3u);
  // Near the right edge the rectangle is clamped to the last column.
  auto pin = c.t.screen().page_list.pin(terminal::Point{terminal::Point::Tag::active, {15, 0}});
  p.pin = &*pin;
  EXPECT_EQ(p.rect(img, c.t)->bottom_right.x, 19);
  // A terminal without a pixel size has a grid of nothing, and the rectangle is still sound.
  c.t.width_px = 0;
  EXPECT_EQ(p.grid(img, c.t).columns, 0u);
  EXPECT_EQ(p.rect(img, c.t)->bottom_right.x, 15);
}

}  // namespace
}  // namespace halvane::kitty
