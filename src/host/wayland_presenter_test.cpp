// The Wayland presenter against a compositor of the test's own, run in this
// process on a thread of its own: the test decides when the compositor gives
// a buffer back and when it answers a frame, so that each frame is seen
// going into a buffer other than the last, and every commit is checked
// whole: the picture at its place, the margins around it transparent. Each
// test runs twice: the presenter copies the frames' rows, or lends its
// buffer and the rows are written straight into it, as the renderer does.
#include "host/wayland_presenter.h"
#include "host/testing/lent_frame.h"

#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-client.h>
#include <wayland-server.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace kavel::host {
namespace {

constexpr auto kHang = std::chrono::seconds(60);

struct DamageRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const DamageRect&) const = default;
  bool holds(int32_t px, int32_t py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

// What one commit of a surface showed.
struct Commit {
  uint32_t buffer = 0;  // the wl_buffer's id
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // width x height, top row first
  std::vector<DamageRect> damage;
  // Pixels that differ from the surface's commit before (all of them on its
  // first commit or at a new size), and those of them outside the damage.
  size_t changed = 0, undamaged = 0;
};

// The few interfaces the presenter uses; every buffer committed is held
// until the test lets it go.
class Compositor {
 public:
  Compositor() {
    display_ = wl_display_create();
    wl_display_init_shm(display_);
    wl_global_create(display_, &wl_compositor_interface, 4, this, bind_compositor);
    wl_global_create(display_, &wl_subcompositor_interface, 1, this, bind_subcompositor);
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    wl_client_create(display_, fds[0]);
    client_fd_ = fds[1];
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    wake_source_ = wl_event_loop_add_fd(wl_display_get_event_loop(display_), wake_, WL_EVENT_READABLE, on_wake, this);
    thread_ = std::thread([this] {
      while (!stop_) {
        wl_event_loop_dispatch(wl_display_get_event_loop(display_), -1);
        wl_display_flush_clients(display_);
      }
    });
  }
  ~Compositor() {
    if (thread_.joinable()) {
      call([this] { stop_ = true; });
      thread_.join();
    }
    if (wake_source_ != nullptr) wl_event_source_remove(wake_source_);
    wl_display_destroy_clients(display_);
    wl_display_destroy(display_);
    if (wake_ >= 0) close(wake_);
  }

  int client_fd() const { return client_fd_; }

  // Runs `f` on the compositor's thread and waits for it.
  void call(std::function<void()> f) {
    std::unique_lock lock(mutex_);
    bool done = false;
    calls_.push_back([&] {
      f();
      std::lock_guard l(mutex_);
      done = true;
      changed_.notify_all();
    });
    const uint64_t one = 1;
    ASSERT_EQ(write(wake_, &one, sizeof one), ssize_t(sizeof one));
    ASSERT_TRUE(changed_.wait_for(lock, kHang, [&] { return done; }));
  }

  // The `n`th commit (from 0), once it came. Every commit changes pixels,
  // and the compositor is told of every pixel it changes.
  Commit commit(size_t n) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, kHang, [&] { return commits_.size() > n; })) << "no commit " << n;
    if (commits_.size() <= n) return Commit{};
    const Commit& c = commits_[n];
    EXPECT_GT(c.changed, 0u) << "commit " << n << " changes no pixel";
    EXPECT_EQ(c.undamaged, 0u) << "commit " << n << " changes pixels outside its damage";
    return c;
  }
  size_t commits() {
    std::lock_guard lock(mutex_);
    return commits_.size();
  }

  // The compositor gives the buffer back.
  void release(uint32_t id) {
    call([&] {
      for (auto it = held_.begin(); it != held_.end(); ++it)
        if (wl_resource_get_id(it->first) == id) {
          wl_buffer_send_release(it->first);
          wl_list_remove(&it->second->link);
          held_.erase(it);
          return;
        }
    });
  }
  // Whether each buffer held still has the pixels it was committed with.
  bool held_buffers_unchanged() {
    bool unchanged = true;
    call([&] {
      for (const auto& [resource, listener] : held_) {
        wl_shm_buffer* shm = wl_shm_buffer_get(resource);
        const uint32_t id = wl_resource_get_id(resource);
        auto last = std::find_if(commits_.rbegin(), commits_.rend(), [&](const Commit& c) { return c.buffer == id; });
        if (shm == nullptr || last == commits_.rend()) continue;
        const int stride = wl_shm_buffer_get_stride(shm);
        wl_shm_buffer_begin_access(shm);
        const auto* data = static_cast<const uint8_t*>(wl_shm_buffer_get_data(shm));
        for (int y = 0; y < last->height; ++y)
          unchanged = unchanged && std::memcmp(&last->pixels[size_t(y) * last->width], data + y * stride,
                                               size_t(last->width) * 4) == 0;
        wl_shm_buffer_end_access(shm);
      }
    });
    return unchanged;
  }
  // The frames committed so far were shown.
  void frame_done() {
    call([&] {
      for (wl_resource* callback : std::exchange(callbacks_, {})) {
        wl_callback_send_done(callback, 0);
        wl_resource_destroy(callback);
      }
    });
  }

 private:
  struct Surface {
    Compositor* owner;
    wl_resource* buffer = nullptr;
    bool attached = false;
    std::vector<DamageRect> damage;
    int width = 0, height = 0;
    std::vector<uint32_t> shown;  // the last commit's pixels
  };

  static void destroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
  static void none_region(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
  static Surface& surface(wl_resource* r) { return *static_cast<Surface*>(wl_resource_get_user_data(r)); }

  static void attach(wl_client*, wl_resource* r, wl_resource* buffer, int32_t, int32_t) {
    surface(r).buffer = buffer;
    surface(r).attached = true;
  }
  // The presenter's surfaces are at scale 1 here: surface and buffer damage alike.
  static void damage(wl_client*, wl_resource* r, int32_t x, int32_t y, int32_t width, int32_t height) {
    surface(r).damage.push_back({x, y, width, height});
  }
  static void frame(wl_client* client, wl_resource* r, uint32_t id) {
    wl_resource* callback = wl_resource_create(client, &wl_callback_interface, 1, id);
    surface(r).owner->callbacks_.push_back(callback);
  }
  static void set_input_region(wl_client*, wl_resource*, wl_resource*) {}
  static void set_buffer_scale(wl_client*, wl_resource*, int32_t) {}
  static void commit(wl_client*, wl_resource* r) {
    Surface& s = surface(r);
    Compositor& self = *s.owner;
    if (!s.attached || s.buffer == nullptr) return;
    s.attached = false;
    wl_shm_buffer* shm = wl_shm_buffer_get(s.buffer);
    if (shm == nullptr) return;
    Commit c{wl_resource_get_id(s.buffer), wl_shm_buffer_get_width(shm), wl_shm_buffer_get_height(shm), {},
             std::exchange(s.damage, {})};
    const int stride = wl_shm_buffer_get_stride(shm);
    wl_shm_buffer_begin_access(shm);
    const auto* data = static_cast<const uint8_t*>(wl_shm_buffer_get_data(shm));
    c.pixels.resize(size_t(c.width) * c.height);
    for (int y = 0; y < c.height; ++y) std::memcpy(&c.pixels[size_t(y) * c.width], data + y * stride, size_t(c.width) * 4);
    wl_shm_buffer_end_access(shm);
    const bool all_new = c.width != s.width || c.height != s.height;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const size_t i = size_t(y) * c.width + x;
        if (!all_new && c.pixels[i] == s.shown[i]) continue;
        ++c.changed;
        if (std::none_of(c.damage.begin(), c.damage.end(), [&](const DamageRect& d) { return d.holds(x, y); }))
          ++c.undamaged;
      }
    s.width = c.width;
    s.height = c.height;
    s.shown = c.pixels;
    if (std::none_of(self.held_.begin(), self.held_.end(), [&](const auto& h) { return h.first == s.buffer; })) {
      auto listener = std::make_unique<wl_listener>();
      listener->notify = [](wl_listener* l, void*) {
        wl_list_remove(&l->link);
        l->notify = nullptr;  // the buffer is gone: nothing to give back
      };
      wl_resource_add_destroy_listener(s.buffer, listener.get());
      self.held_.emplace_back(s.buffer, std::move(listener));
    }
    std::erase_if(self.held_, [](const auto& h) { return h.second->notify == nullptr; });
    std::lock_guard lock(self.mutex_);
    self.commits_.push_back(std::move(c));
    self.changed_.notify_all();
  }

  static void create_surface(wl_client* client, wl_resource* r, uint32_t id) {
    static const struct wl_surface_interface impl{.destroy = destroy,
                                           .attach = attach,
                                           .damage = damage,
                                           .frame = frame,
                                           .set_opaque_region = nullptr,
                                           .set_input_region = set_input_region,
                                           .commit = commit,
                                           .set_buffer_transform = nullptr,
                                           .set_buffer_scale = set_buffer_scale,
                                           .damage_buffer = damage,
                                           .offset = nullptr};
    wl_resource* s = wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(r), id);
    wl_resource_set_implementation(s, &impl, new Surface{static_cast<Compositor*>(wl_resource_get_user_data(r)), nullptr, false, {}, 0, 0, {}},
                                   [](wl_resource* res) { delete &surface(res); });
  }
  static void create_region(wl_client* client, wl_resource*, uint32_t id) {
    static const struct wl_region_interface impl{destroy, none_region, none_region};
    wl_resource_set_implementation(wl_resource_create(client, &wl_region_interface, 1, id), &impl, nullptr, nullptr);
  }
  static void bind_compositor(wl_client* client, void* data, uint32_t version, uint32_t id) {
    static const struct wl_compositor_interface impl{create_surface, create_region};
    wl_resource_set_implementation(wl_resource_create(client, &wl_compositor_interface, int(version), id), &impl, data,
                                   nullptr);
  }
  static void get_subsurface(wl_client* client, wl_resource*, uint32_t id, wl_resource*, wl_resource*) {
    static const struct wl_subsurface_interface impl{
        .destroy = destroy,
        .set_position = [](wl_client*, wl_resource*, int32_t, int32_t) {},
        .place_above = nullptr,
        .place_below = nullptr,
        .set_sync = nullptr,
        .set_desync = [](wl_client*, wl_resource*) {},
    };
    wl_resource_set_implementation(wl_resource_create(client, &wl_subsurface_interface, 1, id), &impl, nullptr, nullptr);
  }
  static void bind_subcompositor(wl_client* client, void* data, uint32_t version, uint32_t id) {
    static const struct wl_subcompositor_interface impl{destroy, get_subsurface};
    wl_resource_set_implementation(wl_resource_create(client, &wl_subcompositor_interface, int(version), id), &impl,
                                   data, nullptr);
  }
  static int on_wake(int fd, uint32_t, void* data) {
    auto& self = *static_cast<Compositor*>(data);
    uint64_t count = 0;
    (void)!read(fd, &count, sizeof count);
    std::deque<std::function<void()>> calls;
    {
      std::lock_guard lock(self.mutex_);
      calls.swap(self.calls_);
    }
    for (auto& f : calls) f();
    return 0;
  }

  wl_display* display_ = nullptr;
  int client_fd_ = -1, wake_ = -1;
  wl_event_source* wake_source_ = nullptr;
  std::thread thread_;
  bool stop_ = false;  // compositor's thread
  std::vector<wl_resource*> callbacks_;
  std::vector<std::pair<wl_resource*, std::unique_ptr<wl_listener>>> held_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> calls_;
  std::vector<Commit> commits_;
};

constexpr uint32_t kWidth = 8, kHeight = 12;
constexpr uint32_t kTransparent = 0;

// `rows` rows from `top` of one colour, as the renderer hands them over,
// and the picture they leave.
struct Picture {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kWidth) * kHeight, 0);
  // The picture's own rows, as a frame gives them.
  halvane_frame rows(uint32_t top, uint32_t count) {
    given.assign(pixels.begin() + top * kWidth, pixels.begin() + (top + count) * kWidth);
    return {kWidth, kHeight, top, count, reinterpret_cast<const uint8_t*>(given.data()), intptr_t(kWidth) * 4};
  }
  halvane_frame band(uint32_t top, uint32_t rows, uint32_t rgb) {
    given = std::vector<uint32_t>(size_t(kWidth) * rows, 0xFF000000u | rgb);
    std::fill_n(pixels.begin() + top * kWidth, rows * kWidth, 0xFF000000u | rgb);
    return {kWidth, kHeight, top, rows, reinterpret_cast<const uint8_t*>(given.data()), intptr_t(kWidth) * 4};
  }
  std::vector<uint32_t> given;
};

class WaylandPresenterTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_GE(server_.client_fd(), 0);
    display_ = wl_display_connect_to_fd(server_.client_fd());
    ASSERT_NE(display_, nullptr);
    wl_registry* registry = wl_display_get_registry(display_);
    static const wl_registry_listener listener{
        [](void* data, wl_registry* r, uint32_t name, const char* interface, uint32_t) {
          if (std::strcmp(interface, wl_compositor_interface.name) == 0)
            *static_cast<wl_compositor**>(data) =
                static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, 4));
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(registry, &listener, &compositor_);
    ASSERT_GE(wl_display_roundtrip(display_), 0);
    wl_registry_destroy(registry);
    ASSERT_NE(compositor_, nullptr);
    parent_ = wl_compositor_create_surface(compositor_);
    presenter_ = WaylandPresenter::connect(display_, compositor_, [] {});
    ASSERT_NE(presenter_, nullptr);
  }
  void TearDown() override {
    presenter_.reset();
    if (parent_ != nullptr) wl_surface_destroy(parent_);
    if (compositor_ != nullptr) wl_compositor_destroy(compositor_);
    if (display_ != nullptr) wl_display_disconnect(display_);
  }

  // The frame as the renderer hands it over: copied, or written into the
  // buffer lent for it.
  bool present(const halvane_frame& frame) {
    if (!GetParam()) return presenter_->present(frame);
    const halvane_frame lent = testing::write_into_lent(*presenter_, frame);
    EXPECT_NE(lent.pixels, frame.pixels) << "no buffer lent";
    return presenter_->present(lent);
  }

  // The compositor's answers reach the presenter, as GDK's loop hands them over.
  void dispatch() { ASSERT_GE(wl_display_roundtrip(display_), 0); }

  // The rows of a commit that differ from what a surface of `place` must
  // hold: the picture at its corner, nothing around it.
  static std::vector<uint32_t> wrong_rows(const Commit& c, const WaylandPresenter::Place& place, const Picture& picture) {
    if (c.width != int(place.width) || c.height != int(place.height)) return {~0u};
    std::vector<uint32_t> all(size_t(place.width) * place.height, kTransparent);
    for (uint32_t y = 0; y < kHeight; ++y)
      std::copy_n(picture.pixels.begin() + y * kWidth, kWidth, all.begin() + (place.top + y) * place.width + place.left);
    std::vector<uint32_t> wrong;
    for (uint32_t y = 0; y < place.height; ++y)
      if (!std::equal(all.begin() + y * place.width, all.begin() + (y + 1) * place.width, c.pixels.begin() + y * place.width))
        wrong.push_back(y);
    return wrong;
  }

  Compositor server_;
  wl_display* display_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_surface* parent_ = nullptr;
  std::unique_ptr<WaylandPresenter> presenter_;
};

const WaylandPresenter::Place kPlace{0, 0, 1, kWidth + 5, kHeight + 4, 3, 2};

TEST_P(WaylandPresenterTest, AFrameOfAFewRowsInAnotherBufferKeepsTheEarlierRows) {
  Picture picture;
  presenter_->show(parent_, kPlace);
  // Each step: the frame, then what the compositor does before the next.
  struct Step {
    uint32_t top, rows, rgb;
    bool release_last;  // gives back the buffer of the commit before this one
  };
  const Step steps[] = {
      {0, kHeight, 0xFF0000, false},  // every row, into the first buffer
      {5, 3, 0x0000FF, false},        // the first is held: a second buffer
      {9, 2, 0x00FF00, true},         // the first again, which lacks the blue rows
      {0, 1, 0xFFFFFF, true},         // the second again, which lacks the green ones
      {0, 3, 0x00FFFF, true},         // over all the first lacks
      {1, 1, 0xFF00FF, true},         // over the middle of what the second lacks
  };
  std::vector<uint32_t> buffers;
  for (size_t i = 0; i < std::size(steps); ++i) {
    const Step& s = steps[i];
    SCOPED_TRACE("frame " + std::to_string(i));
    if (s.release_last) server_.release(buffers[i - 2]);
    server_.frame_done();
    dispatch();
    EXPECT_TRUE(present(picture.band(s.top, s.rows, s.rgb)));
    const Commit c = server_.commit(i);
    buffers.push_back(c.buffer);
    EXPECT_EQ(wrong_rows(c, kPlace, picture), std::vector<uint32_t>{});
    // A buffer shown before gets only the frame's rows as damage.
    if (i >= 2) {
      EXPECT_EQ(c.damage, (std::vector<DamageRect>{{int32_t(kPlace.left), int32_t(kPlace.top + s.top), int32_t(kWidth),
                                                    int32_t(s.rows)}}));
    }
  }
  EXPECT_NE(buffers[0], buffers[1]);
  for (size_t i = 2; i < buffers.size(); ++i) EXPECT_EQ(buffers[i], buffers[i % 2]) << "frame " << i;

  std::vector<uint8_t> copy;
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(presenter_->copy_picture(copy, width, height));
  ASSERT_EQ(copy.size(), picture.pixels.size() * 4);
  EXPECT_EQ(std::memcmp(copy.data(), picture.pixels.data(), copy.size()), 0);
}

TEST_P(WaylandPresenterTest, FramesWhileTheCompositorHoldsEveryBufferWaitInAnotherOne) {
  Picture picture;
  presenter_->show(parent_, kPlace);
  // Three frames shown, no buffer given back.
  for (uint32_t i = 0; i < 3; ++i) {
    server_.frame_done();
    dispatch();
    present(picture.band(i, 1, 0x400000 * (i + 1)));
    server_.commit(i);
  }
  server_.frame_done();
  dispatch();
  present(picture.band(6, 2, 0x00FF00));
  present(picture.band(8, 1, 0x0000FF));
  dispatch();
  EXPECT_EQ(server_.commits(), 3u) << "a buffer went up beyond the compositor's pace";
  EXPECT_TRUE(server_.held_buffers_unchanged()) << "a frame was written into a buffer the compositor holds";
  // A buffer given back shows the frames that waited.
  server_.release(server_.commit(0).buffer);
  dispatch();
  EXPECT_EQ(wrong_rows(server_.commit(3), kPlace, picture), std::vector<uint32_t>{});
}

TEST_P(WaylandPresenterTest, ThePictureGoesUpAgainWhereTheViewIsShownNext) {
  Picture picture;
  presenter_->show(parent_, kPlace);
  present(picture.band(0, kHeight, 0x336699));
  server_.commit(0);
  // Hidden, the frames still come, and the picture keeps them.
  presenter_->hide();
  EXPECT_FALSE(present(picture.band(4, 2, 0xFFFF00)));
  const WaylandPresenter::Place elsewhere{10, 20, 1, kWidth + 2, kHeight + 6, 1, 5};
  presenter_->show(parent_, elsewhere);
  EXPECT_EQ(wrong_rows(server_.commit(1), elsewhere, picture), std::vector<uint32_t>{});
  // Moved to a place of another size while shown.
  server_.frame_done();
  dispatch();
  presenter_->show(parent_, kPlace);
  EXPECT_EQ(wrong_rows(server_.commit(2), kPlace, picture), std::vector<uint32_t>{});
}

TEST_P(WaylandPresenterTest, TheCompositorsAnswersPutNothingUpFromABufferBeingWritten) {
  if (!GetParam()) GTEST_SKIP() << "only a lent buffer is written outside a present";
  Picture picture;
  presenter_->show(parent_, kPlace);
  present(picture.band(0, kHeight, 0x336699));
  server_.commit(0);
  // A frame waits for the compositor's answer; the next one's rows are
  // being read back into the buffer that holds it when the answer comes.
  EXPECT_TRUE(present(picture.band(2, 2, 0xFF0000)));
  uintptr_t stride = 0;
  uint8_t* lent = presenter_->lend(kWidth, kHeight, 7, 3, stride);
  ASSERT_NE(lent, nullptr);
  server_.frame_done();
  dispatch();
  EXPECT_EQ(server_.commits(), 1u) << "a buffer went up while its rows were written";
  halvane_frame band = picture.band(7, 3, 0x00FF00);
  for (uint32_t i = 0; i < band.rows; ++i)
    std::memcpy(lent + (band.top + i) * stride, band.pixels + intptr_t(i) * band.stride, size_t(kWidth) * 4);
  band.pixels = lent + band.top * stride;
  band.stride = intptr_t(stride);
  presenter_->present(band);
  EXPECT_EQ(wrong_rows(server_.commit(1), kPlace, picture), std::vector<uint32_t>{});
}

TEST_P(WaylandPresenterTest, OnlyThePixelsAFrameChangesAreDamagedAndAFrameThatChangesNoneStaysDown) {
  Picture picture;
  presenter_->show(parent_, kPlace);
  present(picture.band(0, kHeight, 0x336699));
  const Commit first = server_.commit(0);
  // Given back: the next rows go over the picture they replace.
  server_.release(first.buffer);
  server_.frame_done();
  dispatch();
  // A frame of rows 3 to 6 in which one pixel and, a row below, two others changed.
  picture.pixels[4 * kWidth + 5] = 0xFFFF0000u;
  picture.pixels[5 * kWidth + 1] = picture.pixels[5 * kWidth + 2] = 0xFF00FF00u;
  EXPECT_TRUE(present(picture.rows(3, 3)));
  const Commit c = server_.commit(1);
  EXPECT_EQ(c.buffer, first.buffer);
  EXPECT_EQ(c.damage, (std::vector<DamageRect>{{int32_t(kPlace.left + 1), int32_t(kPlace.top + 4), 5, 2}}));
  // The same rows again, and the whole picture as it stands, while the
  // compositor holds the buffer and once it gave it back: nothing goes up.
  server_.frame_done();
  dispatch();
  EXPECT_FALSE(present(picture.rows(3, 3)));
  server_.release(c.buffer);
  dispatch();
  EXPECT_FALSE(present(picture.rows(0, kHeight)));
  dispatch();
  EXPECT_EQ(server_.commits(), 2u) << "a frame that changed nothing went up";
  // The next change goes up.
  picture.pixels[0] = 0xFFFFFFFFu;
  EXPECT_TRUE(present(picture.rows(0, kHeight)));
  EXPECT_EQ(wrong_rows(server_.commit(2), kPlace, picture), std::vector<uint32_t>{});
}

INSTANTIATE_TEST_SUITE_P(Frames, WaylandPresenterTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Lent" : "Copied"; });

}  // namespace
}  // namespace kavel::host
