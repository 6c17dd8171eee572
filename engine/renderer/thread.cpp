/*
 * Runs the renderer on its own thread, around an event loop. Other threads post messages and wake
 * it; a wakeup drains the mailbox, then updates and draws a frame, or leaves the update pending if
 * the display is busy or output is flooding. A pending update is picked up by the display link's
 * draw-now signal or the pace timer. Two more timers blink the cursor and animate custom shaders.
 * After create come spawn, request_stop and join; the callbacks run on the loop's thread, so the
 * flags and timers they share are used there without a lock.
 */
#include "renderer/thread.h"

#include <chrono>
#include <cstdlib>

#include "platform/log.h"

namespace halvane::renderer {
namespace {

constexpr const char* kScope = "renderer_thread";
using backend::CallbackAction;
using backend::CompletionState;

// Any state but dead counts, including a cancelled timer whose completion has not been delivered
// yet.
bool armed(const backend::Completion& c) { return c.state != CompletionState::dead; }

// hold_back_frame compares this with the loop's own time, so both must come from the same clock. A
// wall clock could jump and upset the frame interval.
uint64_t monotonic_ns() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

}  // namespace

Result<std::unique_ptr<Thread>> Thread::create(generic::Renderer& renderer, State& state,
                                               config::CustomShaderAnimation animation) {
  auto mailbox = Mailbox::create();
  if (!mailbox) return mailbox.error();
  std::unique_ptr<Thread> t(new (std::nothrow) Thread(renderer, state, std::move(*mailbox)));
  if (!t) return Error::OutOfMemory;
  if (Status s = t->thread_.init(); !s) return s.error();
  auto draw_now = watcher::Async::init();
  if (!draw_now) return draw_now.error();
  t->draw_now_ = *draw_now;
  t->custom_shader_animation = animation;
  return t;
}

Thread::~Thread() {
  if (thread_.joinable()) request_stop();
  mailbox_->close();
  thread_.deinit();
  draw_now_.deinit();
}

Status Thread::spawn() {
  // The thread captures this, so the object must outlive it.
  return thread_.spawn("renderer", [this] { run(); });
}

void Thread::request_stop() { thread_.request_stop(); }

void Thread::join() { thread_.join(); }

void Thread::set_qos_class() {
  using P = os::ThreadPriority;
  // Being hidden outweighs focus: a focused but invisible surface still gets utility.
  const P priority = !flags.visible ? P::utility : flags.focused ? P::user_interactive : P::user_initiated;
  os::set_thread_priority(priority, kScope);
}

void Thread::run() {
  mailbox_->set_consumer(std::this_thread::get_id());
  set_qos_class();
  GraphicsApi* api = renderer_.api;
  // The exit call below also runs when setup or the loop fails, so each enter has its exit.
  if (api) api->thread_enter(renderer_);
  DisplayLink* display_link = api ? api->display_link() : nullptr;
  Status ok;
  if (display_link) {
    if (Status s = display_link->set_output_callback(&draw_now_); !s) {
      ok = Error::InvalidOperation;
    } else {
      display_link->start();
    }
  }
  if (ok) {
    mailbox_->wakeup().wait(thread_.loop(), wakeup_completion_, this, on_wakeup);
    thread_.wait_for_stop();
    draw_now_.wait(thread_.loop(), draw_now_completion_, this, on_draw_now);
    // Waking itself once, after the waits are armed, makes the first pass of the loop handle
    // messages posted before the thread ran and draw a first frame.
    if (Status s = mailbox_->wakeup().notify(); !s) ok = s;
  }
  if (ok) {
    refresh_draw_timer();
    if (Status s = thread_.loop().run(); !s) ok = s;
  }
  if (display_link) display_link->stop();
  if (!ok) log::warn(kScope, "error in renderer err=error.%s", error_name(ok.error()));
  if (api) api->thread_exit(renderer_);
  // Senders waiting for room give up from here on.
  mailbox_->close();
}

void Thread::start_cursor_timer() { thread_.loop().timer_run(cursor_timer_, kCursorBlinkMs, this, on_cursor_timer); }

void Thread::refresh_draw_timer() {
  using A = config::CustomShaderAnimation;
  const bool shaders = renderer_.api && renderer_.api->custom_shader_count() > 0;
  // Clearing the flag does not cancel a running timer: its next tick draws once more and then does
  // not start again. The armed check keeps a timer that is still running from being started twice.
  draw_timer_active = shaders && (custom_shader_animation == A::always ||
                                  (custom_shader_animation == A::true_ && flags.focused));
  if (draw_timer_active && !armed(draw_timer_))
    thread_.loop().timer_run(draw_timer_, kDrawIntervalMs, this, on_draw_timer);
}

CallbackAction Thread::on_wakeup(void* userdata, backend::Loop&, backend::Completion&,
                                 const backend::CompletionResult& result) {
  Thread& self = *static_cast<Thread*>(userdata);
  if (result.error != Error::None) {
    log::err(kScope, "error in wakeup err=error.%s", error_name(result.error));
    // Rearming after an error keeps later wakeups coming.
    return CallbackAction::rearm;
  }
  // Messages are applied even while hidden, since one of them may be what makes the surface
  // visible.
  self.drain_mailbox();
  if (!self.flags.visible) return CallbackAction::rearm;
  // While the display cannot take a frame, the terminal is left alone: the
  // update comes with the frame the display link asks for, and output until
  // then need not wake this thread (a flood would, for every read).
  DisplayLink* link = self.renderer_.api ? self.renderer_.api->display_link() : nullptr;
  // A refusal leaves update_pending_ set, which on_draw_now reads to know that it must update
  // before drawing.
  if (link && !link->request_frame()) {
    self.update_pending_ = true;
    self.link_.frame_held(true);
    return CallbackAction::rearm;
  }
  if (self.hold_back_frame()) {
    self.update_pending_ = true;
    return CallbackAction::rearm;
  }
  self.update_and_draw("error rendering err=error.%s");
  return CallbackAction::rearm;
}

// Tells whether a frame must wait because output is flooding, and arranges for the pace timer to
// draw it later. It holds only if output_run() is odd, equals the value noted at the last changed
// frame, and that frame began less than flood_frame_interval_ns ago.
bool Thread::hold_back_frame() {
  // A run of output that began after the last frame (a key's echo after a
  // pause) is no flood yet: its first frame waits for nothing.
  const uint64_t run = link_.output_run();
  if ((run & 1) == 0 || run != last_frame_run_) return false;
  const uint64_t since = monotonic_ns() - last_frame_ns_;
  if (since >= flood_frame_interval_ns) return false;
  if (!armed(pace_timer_)) {
    // The loop counts a timer from the time its pass began, which the frame
    // drawn earlier in the same pass may have left well behind.
    const uint64_t due = last_frame_ns_ + flood_frame_interval_ns,
                   pass_began = backend::deadline_ns(thread_.loop().now());
    // Rounded up to whole milliseconds, so the timer does not fire early: 2,300,000 ns left gives
    // 3 ms, where plain division would give 2. A due time already behind the start of the pass
    // gives 0.
    const uint64_t ms = due > pass_began ? (due - pass_began + 999'999) / 1'000'000 : 0;
    thread_.loop().timer_run(pace_timer_, ms, this, on_pace_timer);
  }
  link_.frame_held(true);
  return true;
}

CallbackAction Thread::on_pace_timer(void* userdata, backend::Loop&, backend::Completion&,
                                     const backend::CompletionResult&) {
  Thread& self = *static_cast<Thread*>(userdata);
  // Lifted even when nothing is drawn here, so that output can wake the thread again. If the
  // surface is hidden, the update stays pending until visible() makes it; if another frame has
  // already taken it, there is nothing left to do.
  self.link_.frame_held(false);
  if (self.update_pending_ && self.flags.visible) self.update_and_draw("error rendering err=error.%s", true);
  return CallbackAction::disarm;
}

CallbackAction Thread::on_draw_now(void* userdata, backend::Loop&, backend::Completion&,
                                   const backend::CompletionResult& result) {
  Thread& self = *static_cast<Thread*>(userdata);
  if (result.error != Error::None) {
    log::err(kScope, "error in draw now err=error.%s", error_name(result.error));
    return CallbackAction::rearm;
  }
  if (self.update_pending_ && self.flags.visible) {
    // The display itself asked for this frame, so true skips asking it again. With no update
    // pending, the frame is drawn from what the renderer already holds, without reading the
    // terminal.
    self.update_and_draw("error rendering err=error.%s", true);
  } else {
    self.draw_frame(true);
  }
  return CallbackAction::rearm;
}

// Takes the terminal's state into the renderer and draws it. The pending flag is cleared first,
// and a failed update is logged but still followed by a draw of what is there.
void Thread::update_and_draw(const char* failure, bool now) {
  update_pending_ = false;
  // Before the frame takes the terminal's state: a change after this wakes the renderer again.
  link_.frame_held(false);
  // Both are read before the update, so the interval runs from frame start to frame start and
  // output that begins during the update counts as a new run.
  const uint64_t began = monotonic_ns(), run = link_.output_run();
  if (Status s = renderer_.update_frame(state_, flags.cursor_blink_visible); !s) {
    log::warn(kScope, failure, error_name(s.error()));
  }
  // An update that changed nothing (a key's blink reset, output ending)
  // sets no pace.
  bool changed = false;
  {
    std::lock_guard lock(renderer_.draw_lock);
    changed = renderer_.cells.cells_rebuilt;
  }
  if (changed) {
    last_frame_ns_ = began;
    last_frame_run_ = run;
  }
  // The update settles whether the cursor blinks, so the timer is matched to it only now.
  sync_cursor_timer();
  draw_frame(now);
}

// Draws without updating. Unless now is set, a display that refuses the frame ends the call;
// hidden surfaces draw nothing either way.
void Thread::draw_frame(bool now) {
  if (!flags.visible) return;
  DisplayLink* display_link = renderer_.api ? renderer_.api->display_link() : nullptr;
  if (!now && display_link && !display_link->request_frame()) return;
  if (Status s = renderer_.draw_frame(false); !s)
    log::warn(kScope, "error rendering err=error.%s", error_name(s.error()));
}

void Thread::drain_mailbox() {
  while (auto message = mailbox_->pop()) {
    if (Status s = apply(*message); !s) {
      log::err(kScope, "error draining mailbox err=error.%s", error_name(s.error()));
      break;
    }
  }
}

Status Thread::apply(Message& m) {
  using Tag = Message::Tag;
  switch (m.tag) {
    case Tag::crash:
      log::err(kScope, "crash request, crashing intentionally");
      std::abort();
    case Tag::focus: focus(m.flag); return {};
    case Tag::visible: visible(m.flag); return {};
    case Tag::reset_cursor_blink: reset_cursor_blink(); return {};
    case Tag::font_grid: renderer_.set_font_grid(m.font_grid); return {};
    case Tag::resize: renderer_.set_padding(m.size.padding); return {};
    case Tag::change_config: {
      // Takes ownership and clears the message's pointer, so the change is freed once, on
      // whichever path returns.
      std::unique_ptr<ConfigChange> change(m.config);
      m.config = nullptr;
      if (!change) return {};
      custom_shader_animation = change->custom_shader_animation;
      if (Status s = renderer_.change_config(std::move(change->renderer)); !s) return s;
      refresh_draw_timer();
      return {};
    }
    case Tag::search_viewport_matches:
      renderer_.set_search_viewport_matches(m.viewport_matches);
      // The pointer has been handed to the renderer, so the message gives it up.
      m.viewport_matches = nullptr;
      return {};
    case Tag::search_selected_match:
      renderer_.set_search_selected_match(m.selected_match);
      m.selected_match = nullptr;
      return {};
  }
  return {};
}

void Thread::focus(bool focused) {
  if (focused == flags.focused) return;
  // Set before the calls below, because the priority and both timers are worked out from it.
  flags.focused = focused;
  set_qos_class();
  renderer_.set_focus(focused);
  refresh_draw_timer();
  // Focus gained shows the cursor at once; the timer follows the frame
  // update, which knows whether the cursor blinks.
  if (focused && !armed(cursor_timer_)) flags.cursor_blink_visible = true;
  sync_cursor_timer();
}

// Starts or cancels the blink timer so that it runs only while the surface is focused and its
// cursor blinks. The check on cursor_cancel_ keeps a cancel already under way from being issued
// again with the same completion.
void Thread::sync_cursor_timer() {
  const bool needed = flags.focused && renderer_.cursor_blinks;
  if (needed && !armed(cursor_timer_)) {
    start_cursor_timer();
  } else if (!needed && armed(cursor_timer_) && !armed(cursor_cancel_)) {
    thread_.loop().timer_cancel(cursor_timer_, cursor_cancel_);
  }
}

void Thread::visible(bool visible) {
  if (visible == flags.visible) return;
  flags.visible = visible;
  set_qos_class();
  DisplayLink* link = renderer_.api ? renderer_.api->display_link() : nullptr;
  if (!visible) {
    if (link) link->stop();
    return;
  }
  if (link) link->start();
  // Wakeups skipped their updates while hidden, so a full update is needed, not just a draw.
  update_and_draw("error rendering on visibility regain err=error.%s");
}

void Thread::reset_cursor_blink() {
  flags.cursor_blink_visible = true;
  // Unfocused, the timer is off and stays off.
  if (armed(cursor_timer_))
    thread_.loop().timer_reset(cursor_timer_, cursor_cancel_, kCursorBlinkMs, this, on_cursor_timer);
}

CallbackAction Thread::on_cursor_timer(void* userdata, backend::Loop& loop, backend::Completion&,
                                       const backend::CompletionResult& result) {
  Thread& self = *static_cast<Thread*>(userdata);
  // A cancelled timer must neither flip the cursor nor start again.
  if (result.trigger == backend::TimerTrigger::cancelled || result.error == Error::Canceled) {
    return CallbackAction::disarm;
  }
  if (result.error != Error::None) {
    log::warn(kScope, "error in cursor timer callback err=error.%s", error_name(result.error));
    return CallbackAction::disarm;
  }
  self.flags.cursor_blink_visible = !self.flags.cursor_blink_visible;
  // The blink is drawn by way of on_wakeup, so it passes the same visibility, display and flood
  // checks as output does.
  self.mailbox_->notify();
  // The repeat comes from this new start, which is why the callback itself returns disarm.
  loop.timer_run(self.cursor_timer_, kCursorBlinkMs, &self, on_cursor_timer);
  return CallbackAction::disarm;
}

CallbackAction Thread::on_draw_timer(void* userdata, backend::Loop& loop, backend::Completion&,
                                     const backend::CompletionResult&) {
  Thread& self = *static_cast<Thread*>(userdata);
  self.draw_frame(false);
  // Read after the draw, so the animation ends here once refresh_draw_timer has cleared the flag.
  if (self.draw_timer_active) loop.timer_run(self.draw_timer_, kDrawIntervalMs, &self, on_draw_timer);
  return CallbackAction::disarm;
}

}  // namespace halvane::renderer
