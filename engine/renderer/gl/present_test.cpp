// The layer with the host view's size and its display callback, and the
// display link that paces drawing.
#include <gtest/gtest.h>
#include <poll.h>

#include "platform/watcher/async.h"
#include "renderer/gl/renderer.h"
#include "renderer/gl/testing/headless_context.h"
#include "renderer/gl/testing/scene.h"

namespace halvane::renderer::gl {
namespace {

using testing::Scene;

using testing::Setup;

std::unique_ptr<Setup> setup() { return testing::setup({.vsync = true}); }

// What a host installs: a synchronous draw of the frame.
void draw_synchronously(void* renderer) { ASSERT_TRUE(static_cast<Renderer*>(renderer)->draw_frame(true).ok()); }

TEST(GlPresentLayer, DisplayDrawsOnlyOnceTheCallbackIsInstalled) {
  auto s = setup();
  ASSERT_NE(s, nullptr);
  s->scene.apply(*s->renderer, *s->backend);
  s->backend->layer.display();
  EXPECT_EQ(s->shown.count, 0u);

  s->backend->layer.set_display_callback(draw_synchronously, s->renderer.get());
  s->backend->layer.display();
  EXPECT_EQ(s->shown.last.width, Scene::kWidth);
  EXPECT_EQ(s->shown.count, 1u) << "one draw, shown once";
}

TEST(GlPresentLayer, ABoundsChangeDrawsAtTheNewSizeAtOnce) {
  auto s = setup();
  ASSERT_NE(s, nullptr);
  s->scene.apply(*s->renderer, *s->backend);
  s->backend->layer.set_display_callback(draw_synchronously, s->renderer.get());
  s->backend->layer.set_contents_scale(2.0);
  s->backend->layer.set_bounds(60, 40.7);
  EXPECT_EQ(s->shown.last.width, 120u);
  EXPECT_EQ(s->shown.last.height, 81u);
  // The same bounds again ask for nothing.
  const uint64_t shown = s->shown.count;
  s->backend->layer.set_bounds(60, 40.7);
  EXPECT_EQ(s->shown.count, shown);
}

// The host resizing its view while a frame draws: the image uploads come
// after the frame took its size.
class ResizeWhileDrawing : public ImageDraws {
 public:
  ResizeWhileDrawing(PresentLayer& layer, double width) : layer_(layer), width_(width) {}
  Status upload() override {
    layer_.set_bounds(width_, Scene::kHeight);
    return {};
  }
  Background background() const override { return Background::none; }
  const Texture* background_texture() const override { return nullptr; }
  bool placements() const override { return false; }
  void draw(RenderPass&, const Pipeline&, const Buffer&, int) override {}

 private:
  PresentLayer& layer_;
  double width_;
};

TEST(GlPresentLayer, AFrameForAnOlderSizeIsNotShown) {
  auto s = setup();
  ASSERT_NE(s, nullptr);
  s->scene.apply(*s->renderer, *s->backend);
  ASSERT_TRUE(s->renderer->draw_frame(false).ok());
  ASSERT_EQ(s->shown.count, 1u);
  ASSERT_EQ(s->shown.last.width, Scene::kWidth);

  ResizeWhileDrawing host(s->backend->layer, Scene::kWidth - 1);
  s->renderer->images = &host;
  s->renderer->cells_rebuilt = true;
  ASSERT_TRUE(s->renderer->draw_frame(false).ok());
  EXPECT_EQ(s->shown.count, 1u) << "a frame of the size the host left was shown";
  EXPECT_EQ(s->shown.last.width, Scene::kWidth);
  s->renderer->images = nullptr;
  // The next frame has the new size.
  ASSERT_TRUE(s->renderer->draw_frame(false).ok());
  EXPECT_EQ(s->shown.count, 2u);
  EXPECT_EQ(s->shown.last.width, Scene::kWidth - 1);
}

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

// A frame handed to the host holds back the next until the host has shown
// it; only a frame asked for meanwhile makes a refresh notify draw-now.
TEST(GlDisplayLink, AFrameWaitsUntilTheHostShowedTheLastOne) {
  auto s = setup();
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->backend->display_link, nullptr) << "vsync gives a display link";
  DisplayLink& link = *s->backend->display_link;
  EXPECT_FALSE(link.running()) << "created stopped";
  EXPECT_EQ(link.refresh(), 0) << "no draw-now handle yet";

  Result<watcher::Async> draw_now = watcher::Async::init();
  ASSERT_TRUE(draw_now.ok());
  ASSERT_TRUE(link.set_output_callback(&draw_now.value()));
  link.start();
  EXPECT_EQ(link.refresh(), 0);
  EXPECT_FALSE(readable(draw_now->fd())) << "a refresh nobody asked for";
  EXPECT_TRUE(link.request_frame()) << "nothing on its way: draw at once";
  link.frame_handed();
  EXPECT_FALSE(link.request_frame());
  EXPECT_FALSE(link.request_frame()) << "asked twice, drawn once";
  EXPECT_FALSE(readable(draw_now->fd()));
  EXPECT_EQ(link.refresh(), 0);
  EXPECT_TRUE(readable(draw_now->fd()));
  watcher::drain(draw_now->fd());
  EXPECT_TRUE(link.request_frame());
  EXPECT_EQ(link.refresh(), 0);
  EXPECT_FALSE(readable(draw_now->fd()));

  // Hidden (stopped), a frame that never got painted does not hold back the
  // first one after showing again.
  link.frame_handed();
  EXPECT_FALSE(link.request_frame());
  link.stop();
  EXPECT_TRUE(link.request_frame());
  EXPECT_EQ(link.refresh(), 0);
  EXPECT_FALSE(readable(draw_now->fd()));
  link.start();
  EXPECT_TRUE(link.request_frame());
  draw_now->deinit();

  Result<std::unique_ptr<Backend>> without = Backend::create_headless({.vsync = false});
  ASSERT_TRUE(without.ok());
  EXPECT_EQ(without.value()->display_link, nullptr);
}

}  // namespace
}  // namespace halvane::renderer::gl
