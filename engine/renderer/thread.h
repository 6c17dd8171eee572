// The renderer thread of one surface: drains its mailbox on every wake-up,
// updates and draws a frame while the surface is visible and the display can
// take one (else the display link asks for it later), blinks a blinking
// cursor and, for animated custom shaders, redraws on a short timer.
#pragma once

#include <atomic>
#include <memory>

#include "config/enums.h"
#include "platform/backend/epoll_loop.h"
#include "platform/error.h"
#include "platform/loop_thread.h"
#include "platform/watcher/async.h"
#include "renderer/generic.h"
#include "renderer/mailbox.h"

namespace halvane::renderer {

class Thread {
 public:
  static constexpr uint64_t kCursorBlinkMs = 600;
  static constexpr uint64_t kDrawIntervalMs = 8;
  // While output keeps arriving, frames come no closer together than this
  // (a display's refresh); a change with nothing behind it, and the first
  // frame of output that began after the last frame, are drawn at once.
  static constexpr uint64_t kFloodFrameIntervalNs = 16'666'667;

  static Result<std::unique_ptr<Thread>> create(generic::Renderer& renderer, State& state,
                                                config::CustomShaderAnimation animation);
  // Stops and joins a thread still running.
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts the thread "renderer".
  Status spawn();
  // Asks the thread to end (any thread); join waits for it. Messages still
  // queued are not applied.
  void request_stop();
  void join();

  Mailbox& mailbox() { return *mailbox_; }
  // What the I/O side is given to reach this thread.
  termio::RendererLink& link() { return link_; }
  // The display link asks for a frame (with the update a wake-up left to it).
  const watcher::Async& draw_now() const { return draw_now_; }

  // Renderer thread only, once it runs.
  struct Flags {
    bool cursor_blink_visible = false;
    bool visible = true;
    bool focused = true;
  };
  Flags flags;
  config::CustomShaderAnimation custom_shader_animation = config::CustomShaderAnimation::true_;
  bool draw_timer_active = false;
  // Set before spawn().
  uint64_t flood_frame_interval_ns = kFloodFrameIntervalNs;

  // Draws a frame when visible; unless `now`, leaves it to the display link
  // when the display cannot take one yet.
  void draw_frame(bool now);
  // Whether the blink timer runs (on the thread, or after join).
  bool cursor_timer_armed() const { return cursor_timer_.state != backend::CompletionState::dead; }

 private:
  Thread(generic::Renderer& renderer, State& state, std::unique_ptr<Mailbox> mailbox)
      : renderer_(renderer), state_(state), mailbox_(std::move(mailbox)), link_(*mailbox_) {}
  void run();
  void set_qos_class();
  void drain_mailbox();
  Status apply(Message& message);
  void update_and_draw(const char* failure, bool now = false);
  // Whether the frame a wake-up asks for waits: output has kept arriving
  // since the last frame, which is younger than the flood interval. Arms the
  // timer that draws it.
  bool hold_back_frame();
  void focus(bool focused);
  void visible(bool visible);
  void reset_cursor_blink();
  void refresh_draw_timer();
  void start_cursor_timer();
  // The blink timer runs only while a focused surface shows a blinking cursor.
  void sync_cursor_timer();

  static backend::CallbackAction on_wakeup(void*, backend::Loop&, backend::Completion&,
                                           const backend::CompletionResult&);
  static backend::CallbackAction on_draw_now(void*, backend::Loop&, backend::Completion&,
                                             const backend::CompletionResult&);
  static backend::CallbackAction on_cursor_timer(void*, backend::Loop&, backend::Completion&,
                                                 const backend::CompletionResult&);
  static backend::CallbackAction on_draw_timer(void*, backend::Loop&, backend::Completion&,
                                               const backend::CompletionResult&);
  static backend::CallbackAction on_pace_timer(void*, backend::Loop&, backend::Completion&,
                                               const backend::CompletionResult&);

  generic::Renderer& renderer_;
  State& state_;
  std::unique_ptr<Mailbox> mailbox_;
  MailboxLink link_;
  backend::Completion wakeup_completion_;
  backend::Completion draw_now_completion_;
  backend::Completion draw_timer_;
  backend::Completion cursor_timer_;
  backend::Completion cursor_cancel_;
  backend::Completion pace_timer_;
  // A wake-up's frame update was left to the next draw-now or pace timer.
  bool update_pending_ = false;
  // When the last update that had something to draw began, and the run of
  // output then (the link's count).
  uint64_t last_frame_ns_ = 0;
  uint64_t last_frame_run_ = 0;
  watcher::Async draw_now_;
  os::LoopThread thread_;
};

}  // namespace halvane::renderer
