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
#include <ostream>
#include <random>
#include <string>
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
  bool first_of_buffer = false;  // the buffer was never committed before
  int width = 0, height = 0;
  int scale = 1;                 // the buffer's scale
  std::vector<uint32_t> pixels;  // width x height, top row first
  // In buffer pixels, whether it came in buffer or in surface coordinates.
  std::vector<DamageRect> damage;
  // Pixels that differ from the surface's commit before (all of them on its
  // first commit or at a new size), the box around them, and those of them
  // outside the damage.
  size_t changed = 0, undamaged = 0;
  DamageRect changed_box;
};

// The few interfaces the presenter uses; every buffer committed is held
// until the test lets it go.
class Compositor {
 public:
  // Offers wl_compositor, and so wl_surface, at `version` only.
  explicit Compositor(uint32_t version) {
    display_ = wl_display_create();
    wl_display_init_shm(display_);
    wl_global_create(display_, &wl_compositor_interface, int(version), this, bind_compositor);
    wl_global_create(display_, &wl_subcompositor_interface, 1, this, bind_subcompositor);
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    wl_client* client = wl_client_create(display_, fds[0]);
    // A protocol error ends the client: no commit waited for comes after it.
    client_gone_.notify = [](wl_listener* l, void*) {
      Compositor* self = wl_container_of(l, self, client_gone_);
      std::lock_guard lock(self->mutex_);
      self->gone_ = true;
      self->changed_.notify_all();
    };
    wl_client_add_destroy_listener(client, &client_gone_);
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
    for (auto& [resource, watch] : seen_) wl_list_remove(&watch->listener.link);
    seen_.clear();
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
    EXPECT_TRUE(changed_.wait_for(lock, kHang, [&] { return commits_.size() > n || gone_; })) << "no commit " << n;
    EXPECT_FALSE(gone_) << "the compositor ended the client for a protocol error";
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
    std::vector<DamageRect> damage{}, buffer_damage{};  // in surface and in buffer coordinates
    int scale = 1, pending_scale = 1;
    int width = 0, height = 0;
    std::vector<uint32_t> shown{};  // the last commit's pixels
  };

  // A buffer committed before, until it is destroyed.
  struct Watch {
    wl_listener listener;
    Compositor* owner;
  };

  static void destroy(wl_client*, wl_resource* r) { wl_resource_destroy(r); }
  static void none_region(wl_client*, wl_resource*, int32_t, int32_t, int32_t, int32_t) {}
  static Surface& surface(wl_resource* r) { return *static_cast<Surface*>(wl_resource_get_user_data(r)); }

  static void attach(wl_client*, wl_resource* r, wl_resource* buffer, int32_t, int32_t) {
    surface(r).buffer = buffer;
    surface(r).attached = true;
  }
  static void damage(wl_client*, wl_resource* r, int32_t x, int32_t y, int32_t width, int32_t height) {
    surface(r).damage.push_back({x, y, width, height});
  }
  static void damage_buffer(wl_client*, wl_resource* r, int32_t x, int32_t y, int32_t width, int32_t height) {
    surface(r).buffer_damage.push_back({x, y, width, height});
  }
  static void frame(wl_client* client, wl_resource* r, uint32_t id) {
    wl_resource* callback = wl_resource_create(client, &wl_callback_interface, 1, id);
    surface(r).owner->callbacks_.push_back(callback);
  }
  static void set_input_region(wl_client*, wl_resource*, wl_resource*) {}
  static void set_buffer_scale(wl_client*, wl_resource* r, int32_t scale) {
    if (scale < 1) {
      wl_resource_post_error(r, WL_SURFACE_ERROR_INVALID_SCALE, "scale %d", scale);
      return;
    }
    surface(r).pending_scale = scale;
  }
  static void commit(wl_client*, wl_resource* r) {
    Surface& s = surface(r);
    Compositor& self = *s.owner;
    if (!s.attached || s.buffer == nullptr) return;
    s.attached = false;
    wl_shm_buffer* shm = wl_shm_buffer_get(s.buffer);
    if (shm == nullptr) return;
    s.scale = s.pending_scale;
    Commit c;
    c.buffer = wl_resource_get_id(s.buffer);
    c.width = wl_shm_buffer_get_width(shm);
    c.height = wl_shm_buffer_get_height(shm);
    c.scale = s.scale;
    if (c.width % s.scale != 0 || c.height % s.scale != 0) {
      wl_resource_post_error(r, WL_SURFACE_ERROR_INVALID_SIZE, "buffer %dx%d at scale %d", c.width, c.height, s.scale);
      return;
    }
    // Surface coordinates are buffer pixels divided by the scale.
    for (const DamageRect& d : std::exchange(s.damage, {}))
      c.damage.push_back({d.x * s.scale, d.y * s.scale, d.width * s.scale, d.height * s.scale});
    for (const DamageRect& d : std::exchange(s.buffer_damage, {})) c.damage.push_back(d);
    c.first_of_buffer = self.seen_.count(s.buffer) == 0;
    if (c.first_of_buffer) {
      // Watched until it goes, as a new buffer may take its id.
      auto watch = std::make_unique<Watch>();
      watch->owner = &self;
      watch->listener.notify = [](wl_listener* l, void* resource) {
        Watch* w = wl_container_of(l, w, listener);
        wl_list_remove(&l->link);
        w->owner->seen_.erase(static_cast<wl_resource*>(resource));
      };
      wl_resource_add_destroy_listener(s.buffer, &watch->listener);
      self.seen_.emplace(s.buffer, std::move(watch));
    }
    const int stride = wl_shm_buffer_get_stride(shm);
    wl_shm_buffer_begin_access(shm);
    const auto* data = static_cast<const uint8_t*>(wl_shm_buffer_get_data(shm));
    c.pixels.resize(size_t(c.width) * c.height);
    for (int y = 0; y < c.height; ++y) std::memcpy(&c.pixels[size_t(y) * c.width], data + y * stride, size_t(c.width) * 4);
    wl_shm_buffer_end_access(shm);
    const bool all_new = c.width != s.width || c.height != s.height;
    int32_t left = c.width, top = c.height, right = 0, bottom = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        const size_t i = size_t(y) * c.width + x;
        if (!all_new && c.pixels[i] == s.shown[i]) continue;
        ++c.changed;
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x + 1);
        bottom = std::max(bottom, y + 1);
        if (std::none_of(c.damage.begin(), c.damage.end(), [&](const DamageRect& d) { return d.holds(x, y); }))
          ++c.undamaged;
      }
    if (c.changed > 0) c.changed_box = {left, top, right - left, bottom - top};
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
                                           .damage_buffer = damage_buffer,
                                           .offset = nullptr};
    wl_resource* s = wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(r), id);
    wl_resource_set_implementation(s, &impl, new Surface{.owner = static_cast<Compositor*>(wl_resource_get_user_data(r))},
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
  std::map<wl_resource*, std::unique_ptr<Watch>> seen_;  // compositor's thread
  wl_listener client_gone_{};
  bool gone_ = false;
};

constexpr uint32_t kWidth = 8, kHeight = 12;
constexpr uint32_t kTransparent = 0;

// `rows` rows from `top` of one colour, as the renderer hands them over,
// and the picture they leave.
struct Picture {
  uint32_t width = kWidth, height = kHeight;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(width) * height, 0);
  uint32_t& at(uint32_t x, uint32_t y) { return pixels[size_t(y) * width + x]; }
  // The picture's own rows, as a frame gives them.
  halvane_frame rows(uint32_t top, uint32_t count) {
    given.assign(pixels.begin() + top * width, pixels.begin() + (top + count) * width);
    return {width, height, top, count, reinterpret_cast<const uint8_t*>(given.data()), intptr_t(width) * 4};
  }
  halvane_frame band(uint32_t top, uint32_t rows, uint32_t rgb) {
    given = std::vector<uint32_t>(size_t(width) * rows, 0xFF000000u | rgb);
    std::fill_n(pixels.begin() + top * width, rows * width, 0xFF000000u | rgb);
    return {width, height, top, rows, reinterpret_cast<const uint8_t*>(given.data()), intptr_t(width) * 4};
  }
  std::vector<uint32_t> given{};
};

// A client of a compositor of the test's own, and a presenter on it.
class PresenterFixture : public ::testing::Test {
 protected:
  // The compositor offers wl_compositor at `version`, and the client takes it.
  void connect(uint32_t version, bool lending) {
    lending_ = lending;
    server_ = std::make_unique<Compositor>(version);
    ASSERT_GE(server_->client_fd(), 0);
    display_ = wl_display_connect_to_fd(server_->client_fd());
    ASSERT_NE(display_, nullptr);
    wl_registry* registry = wl_display_get_registry(display_);
    static const wl_registry_listener listener{
        [](void* data, wl_registry* r, uint32_t name, const char* interface, uint32_t offered) {
          if (std::strcmp(interface, wl_compositor_interface.name) == 0)
            *static_cast<wl_compositor**>(data) =
                static_cast<wl_compositor*>(wl_registry_bind(r, name, &wl_compositor_interface, offered));
        },
        [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(registry, &listener, &compositor_);
    ASSERT_GE(wl_display_roundtrip(display_), 0);
    wl_registry_destroy(registry);
    ASSERT_NE(compositor_, nullptr);
    ASSERT_EQ(wl_proxy_get_version(reinterpret_cast<wl_proxy*>(compositor_)), version);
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

  Compositor& server() { return *server_; }

  // The frame as the renderer hands it over: copied, or written into the
  // buffer lent for it.
  bool present(const halvane_frame& frame) {
    if (!lending_) return presenter_->present(frame);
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
    for (uint32_t y = 0; y < picture.height; ++y)
      std::copy_n(picture.pixels.begin() + y * picture.width, picture.width,
                  all.begin() + (place.top + y) * place.width + place.left);
    std::vector<uint32_t> wrong;
    for (uint32_t y = 0; y < place.height; ++y)
      if (!std::equal(all.begin() + y * place.width, all.begin() + (y + 1) * place.width, c.pixels.begin() + y * place.width))
        wrong.push_back(y);
    return wrong;
  }

  std::unique_ptr<Compositor> server_;
  bool lending_ = false;
  wl_display* display_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  wl_surface* parent_ = nullptr;
  std::unique_ptr<WaylandPresenter> presenter_;
};

class WaylandPresenterTest : public PresenterFixture, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override { connect(4, GetParam()); }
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
    if (s.release_last) server().release(buffers[i - 2]);
    server().frame_done();
    dispatch();
    EXPECT_TRUE(present(picture.band(s.top, s.rows, s.rgb)));
    const Commit c = server().commit(i);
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
    server().frame_done();
    dispatch();
    present(picture.band(i, 1, 0x400000 * (i + 1)));
    server().commit(i);
  }
  server().frame_done();
  dispatch();
  present(picture.band(6, 2, 0x00FF00));
  present(picture.band(8, 1, 0x0000FF));
  dispatch();
  EXPECT_EQ(server().commits(), 3u) << "a buffer went up beyond the compositor's pace";
  EXPECT_TRUE(server().held_buffers_unchanged()) << "a frame was written into a buffer the compositor holds";
  // A buffer given back shows the frames that waited.
  server().release(server().commit(0).buffer);
  dispatch();
  EXPECT_EQ(wrong_rows(server().commit(3), kPlace, picture), std::vector<uint32_t>{});
}

TEST_P(WaylandPresenterTest, ThePictureGoesUpAgainWhereTheViewIsShownNext) {
  Picture picture;
  presenter_->show(parent_, kPlace);
  present(picture.band(0, kHeight, 0x336699));
  server().commit(0);
  // Hidden, the frames still come, and the picture keeps them.
  presenter_->hide();
  EXPECT_FALSE(present(picture.band(4, 2, 0xFFFF00)));
  const WaylandPresenter::Place elsewhere{10, 20, 1, kWidth + 2, kHeight + 6, 1, 5};
  presenter_->show(parent_, elsewhere);
  EXPECT_EQ(wrong_rows(server().commit(1), elsewhere, picture), std::vector<uint32_t>{});
  // Moved to a place of another size while shown.
  server().frame_done();
  dispatch();
  presenter_->show(parent_, kPlace);
  EXPECT_EQ(wrong_rows(server().commit(2), kPlace, picture), std::vector<uint32_t>{});
}

TEST_P(WaylandPresenterTest, TheCompositorsAnswersPutNothingUpFromABufferBeingWritten) {
  if (!GetParam()) GTEST_SKIP() << "only a lent buffer is written outside a present";
  Picture picture;
  presenter_->show(parent_, kPlace);
  present(picture.band(0, kHeight, 0x336699));
  server().commit(0);
  // A frame waits for the compositor's answer; the next one's rows are
  // being read back into the buffer that holds it when the answer comes.
  EXPECT_TRUE(present(picture.band(2, 2, 0xFF0000)));
  uintptr_t stride = 0;
  uint8_t* lent = presenter_->lend(kWidth, kHeight, 7, 3, stride);
  ASSERT_NE(lent, nullptr);
  server().frame_done();
  dispatch();
  EXPECT_EQ(server().commits(), 1u) << "a buffer went up while its rows were written";
  halvane_frame band = picture.band(7, 3, 0x00FF00);
  for (uint32_t i = 0; i < band.rows; ++i)
    std::memcpy(lent + (band.top + i) * stride, band.pixels + intptr_t(i) * band.stride, size_t(kWidth) * 4);
  band.pixels = lent + band.top * stride;
  band.stride = intptr_t(stride);
  presenter_->present(band);
  EXPECT_EQ(wrong_rows(server().commit(1), kPlace, picture), std::vector<uint32_t>{});
}

TEST_P(WaylandPresenterTest, OnlyThePixelsAFrameChangesAreDamagedAndAFrameThatChangesNoneStaysDown) {
  Picture picture;
  presenter_->show(parent_, kPlace);
  present(picture.band(0, kHeight, 0x336699));
  const Commit first = server().commit(0);
  // Given back: the next rows go over the picture they replace.
  server().release(first.buffer);
  server().frame_done();
  dispatch();
  // A frame of rows 3 to 6 in which one pixel and, a row below, two others changed.
  picture.pixels[4 * kWidth + 5] = 0xFFFF0000u;
  picture.pixels[5 * kWidth + 1] = picture.pixels[5 * kWidth + 2] = 0xFF00FF00u;
  EXPECT_TRUE(present(picture.rows(3, 3)));
  const Commit c = server().commit(1);
  EXPECT_EQ(c.buffer, first.buffer);
  EXPECT_EQ(c.damage, (std::vector<DamageRect>{{int32_t(kPlace.left + 1), int32_t(kPlace.top + 4), 5, 2}}));
  // The same rows again, and the whole picture as it stands, while the
  // compositor holds the buffer and once it gave it back: nothing goes up.
  server().frame_done();
  dispatch();
  EXPECT_FALSE(present(picture.rows(3, 3)));
  server().release(c.buffer);
  dispatch();
  EXPECT_FALSE(present(picture.rows(0, kHeight)));
  dispatch();
  EXPECT_EQ(server().commits(), 2u) << "a frame that changed nothing went up";
  // The next change goes up.
  picture.pixels[0] = 0xFFFFFFFFu;
  EXPECT_TRUE(present(picture.rows(0, kHeight)));
  EXPECT_EQ(wrong_rows(server().commit(2), kPlace, picture), std::vector<uint32_t>{});
}

INSTANTIATE_TEST_SUITE_P(Frames, WaylandPresenterTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Lent" : "Copied"; });

// Damage as a property of every commit, for each version of wl_surface a
// compositor may offer (buffer damage from 4 on, surface damage before it,
// no buffer scale before 3) and each scale (4 does not divide the surface,
// which then goes up at scale 1): no changed pixel is left out, and a
// buffer shown before is damaged no further than the box of its changed
// pixels, grown by less than a surface pixel where the damage is in
// surface coordinates.
struct Protocol {
  uint32_t version;
  int scale;
  bool lent;
};

void PrintTo(const Protocol& p, std::ostream* os) {
  *os << "version " << p.version << ", scale " << p.scale << (p.lent ? ", lent" : ", copied");
}

class WaylandDamageTest : public PresenterFixture, public ::testing::WithParamInterface<Protocol> {
 protected:
  void SetUp() override { connect(GetParam().version, GetParam().lent); }
};

TEST_P(WaylandDamageTest, EveryChangedPixelIsDamagedAndLittleElse) {
  const Protocol protocol = GetParam();
  // Wide enough for rows with changes apart and a few rectangles a frame.
  const WaylandPresenter::Place place{0, 0, protocol.scale, 120, 18, 3, 5};
  const bool scalable = protocol.version >= 3 && place.width % protocol.scale == 0 && place.height % protocol.scale == 0;
  const int scale = scalable ? protocol.scale : 1;
  const int32_t slack = protocol.version >= 4 ? 0 : scale - 1;
  Picture picture{96, 12};
  presenter_->show(parent_, place);
  std::mt19937 random(7);
  const auto below = [&](uint32_t n) { return uint32_t(random() % n); };
  std::deque<uint32_t> held;  // the buffers the compositor holds, oldest first
  size_t commits = 0;
  for (int step = 0; step < 60; ++step) {
    SCOPED_TRACE("frame " + std::to_string(step));
    // Rows of a frame, with a few pixels or all of them new, or none.
    const uint32_t top = below(picture.height), rows = 1 + below(picture.height - top);
    const std::vector<uint32_t> before = picture.pixels;
    const uint32_t kind = below(4);
    for (uint32_t y = top; y < top + rows; ++y)
      for (uint32_t x = 0; x < picture.width; ++x)
        if (kind == 0 || (kind < 3 && below(40) == 0)) picture.at(x, y) = 0xFF000000u | random();
    const bool changed = picture.pixels != before || step == 0;

    // The compositor keeps the buffer on screen, and now and then the one before.
    while (held.size() > 2 || (held.size() > 1 && below(2) == 0)) {
      server().release(held.front());
      held.pop_front();
    }
    server().frame_done();
    dispatch();
    EXPECT_EQ(present(picture.rows(top, rows)), changed);
    if (!changed) continue;

    const Commit c = server().commit(commits++);
    if (c.pixels.empty()) return;
    if (std::find(held.begin(), held.end(), c.buffer) == held.end()) held.push_back(c.buffer);
    EXPECT_EQ(wrong_rows(c, place, picture), std::vector<uint32_t>{});
    EXPECT_EQ(c.scale, scale);
    EXPECT_LE(c.damage.size(), ChangedRects::kMost);
    if (c.first_of_buffer) continue;
    const DamageRect& box = c.changed_box;
    const DamageRect bound{box.x - slack, box.y - slack, box.width + 2 * slack, box.height + 2 * slack};
    for (const DamageRect& d : c.damage)
      EXPECT_TRUE(d.x >= bound.x && d.y >= bound.y && d.x + d.width <= bound.x + bound.width &&
                  d.y + d.height <= bound.y + bound.height)
          << "damage (" << d.x << ", " << d.y << ") " << d.width << "x" << d.height << " beyond ("
          << bound.x << ", " << bound.y << ") " << bound.width << "x" << bound.height;
  }
  dispatch();
  EXPECT_EQ(server().commits(), commits) << "a frame that changed nothing went up";
}

std::vector<Protocol> every_protocol() {
  std::vector<Protocol> all;
  for (uint32_t version = 1; version <= uint32_t(wl_compositor_interface.version); ++version)
    for (int scale : {1, 2, 3, 4})
      for (bool lent : {false, true}) all.push_back({version, scale, lent});
  return all;
}

INSTANTIATE_TEST_SUITE_P(Protocols, WaylandDamageTest, ::testing::ValuesIn(every_protocol()),
                         [](const ::testing::TestParamInfo<Protocol>& info) {
                           return "Version" + std::to_string(info.param.version) + "Scale" +
                                  std::to_string(info.param.scale) + (info.param.lent ? "Lent" : "Copied");
                         });

}  // namespace
}  // namespace kavel::host
