/*
 * Runs one event loop for a terminal. run() enters the back end and starts the loop, where a
 * mailbox wakeup leads through drain_mailbox() to handle(), and timers carry out the delayed work:
 * merged resizes, selection scroll ticks and the end of synchronized output. The terminal is
 * shared with other threads and is touched under the Termio's mutex, while the flags and the
 * pending resize are used by the loop's callbacks without a lock. If the loop cannot start or ends
 * early, it runs again in drain mode until a stop is requested.
 */
#include "termio/thread.h"

#include <cstdlib>
#include <string>

#include "platform/log.h"
#include "terminal/terminal.h"
#include "termio/termio.h"

namespace halvane::termio {
namespace {

constexpr const char* kScope = "io_thread";
namespace tm = terminal::modes;
using backend::CallbackAction;

constexpr const char* kInputText =
    "A configured `input` path was not found, was not readable,\n"
    "was too large, or the underlying pty failed to accept\n"
    "the write.\n"
    "\n"
    "Halvane can't continue since it can't guarantee that\n"
    "initial terminal state will be as desired. Please review\n"
    "the value of `input` in your configuration file and\n"
    "ensure that all the path values exist and are readable.";

constexpr const char* kPtyText =
    "Your system cannot allocate any more pty devices.\n"
    "\n"
    "Halvane requires a pty device to launch a new terminal.\n"
    "This error is usually due to having too many terminal\n"
    "windows open or having another program that is using too\n"
    "many pty devices.\n"
    "\n"
    "Please free up some pty devices and try again.";

constexpr const char* kOtherText =
    "The underlying shell or command was unable to be started.\n"
    "This error is usually due to exhausting a system resource.\n"
    "If this looks like a bug, please report it.\n"
    "\n"
    "This terminal is non-functional. Please close it and try again.";

}  // namespace

Result<std::unique_ptr<Thread>> Thread::create() {
  // The constructor is private, so make_unique cannot be used; the nothrow form turns a failed
  // allocation into an error value.
  std::unique_ptr<Thread> t(new (std::nothrow) Thread());
  if (!t) return Error::OutOfMemory;
  if (Status s = t->thread_.init(); !s) return s.error();
  return t;
}

Thread::~Thread() { thread_.deinit(); }

Status Thread::spawn(Termio& termio) {
  // The new thread keeps `this` and a reference to the Termio, so both must live until join() has
  // returned.
  return thread_.spawn("io", [this, &termio] { run(termio); });
}

void Thread::request_stop() { thread_.request_stop(); }

void Thread::join() { thread_.join(); }

void Thread::arm_mailbox_and_stop() {
  // On the way into drain mode the wait may still be armed from the first loop run, and a
  // completion that is in use must not be queued twice.
  if (wakeup_completion_.state == backend::CompletionState::dead) {
    termio_->mailbox->wakeup().wait(thread_.loop(), wakeup_completion_, this, on_wakeup);
  }
  thread_.wait_for_stop();
}

void Thread::run(Termio& termio) {
  termio_ = &termio;
  termio.mailbox->set_consumer(std::this_thread::get_id());
  Status failure;
  bool entered = false;
  if (Status s = termio.backend->thread_enter(termio, thread_.loop()); !s) {
    failure = s;
  } else {
    entered = true;
    arm_mailbox_and_stop();
    if (Status s = thread_.loop().run(); !s) failure = s;
  }
  // Paired with a successful thread_enter(); a back end that failed to start is not exited.
  if (entered) termio.backend->thread_exit();
  // A Status is true on success, so this branch is the one that has an error to show.
  if (!failure) {
    log::warn(kScope, "error in io thread err=error.%s", error_name(failure.error()));
    show_start_error(failure.error());
  }
  if (!thread_.loop().stopped()) {
    // The surface has not asked us to stop: keep emptying the mailbox so
    // that no producer waits on it, until the stop request comes.
    log::warn(kScope, "abrupt io thread exit detected, starting ruvel to drain mailbox");
    // Set before the loop runs again: the back end has been left by now, so messages must be
    // released and not executed.
    flags.drain = true;
    arm_mailbox_and_stop();
    if (Status s = thread_.loop().run(); !s) {
      log::err(kScope, "failed to start ruvel loop for draining err=error.%s", error_name(s.error()));
    }
  }
  // What is still queued may own memory, as write_alloc and change_config messages do, so it is
  // released one by one.
  termio.mailbox->close();
  while (auto message = termio.mailbox->pop()) release(*message);
}

void Thread::show_start_error(Error error) {
  std::string text;
  if (error == Error::InputNotFound || error == Error::InputFailed) {
    text = kInputText;
  } else if (error == Error::OpenptyFailed) {
    text = kPtyText;
  } else {
    text = std::string("error starting IO thread: error.") + error_name(error) + "\n\n" + kOtherText;
  }
  std::lock_guard lock(*termio_->mutex);
  terminal::Terminal& t = termio_->terminal;
  t.modes.set(tm::mode::cursor_visible, false);
  t.erase_display(terminal::Terminal::EraseDisplay::complete, false);
  // The terminal does not turn a bare line feed into a new line by itself.
  std::string lines;
  // "a\nb" becomes "a\r\nb".
  for (char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  // Prints up to each '\r', then moves to the start of the next row. For "A\r\nB" the first round
  // finds the '\r' at 1, prints "A" and goes on at 3; the second finds none, prints "B" and stops,
  // so no line break follows the last line. A blank line prints an empty piece and still moves
  // down.
  for (size_t start = 0; start < lines.size();) {
    const size_t end = lines.find('\r', start);
    (void)t.print_string(
        std::string_view(lines).substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    t.carriage_return();
    (void)t.index();
    start = end + 2;
  }
}

CallbackAction Thread::on_wakeup(void* userdata, backend::Loop&, backend::Completion&,
                                 const backend::CompletionResult& result) {
  Thread& self = *static_cast<Thread*>(userdata);
  if (result.error != Error::None) {
    log::err(kScope, "error in wakeup err=error.%s", error_name(result.error));
    // Armed again even after an error, or later messages would find nobody waiting for them.
    return CallbackAction::rearm;
  }
  self.drain_mailbox();
  return CallbackAction::rearm;
}

void Thread::drain_mailbox() {
  Mailbox& mailbox = *termio_->mailbox;
  if (flags.drain) {
    while (auto message = mailbox.pop()) release(*message);
    return;
  }
  bool popped = false;
  while (auto message = mailbox.pop()) {
    popped = true;
    if (Status s = handle(*message); !s) {
      log::err(kScope, "error draining mailbox err=error.%s", error_name(s.error()));
      break;
    }
  }
  // One wakeup serves the whole batch, also when a message in it failed.
  if (popped) termio_->renderer->wakeup();
}

Status Thread::write(std::string_view bytes, bool linefeed) {
  return termio_->backend->queue_write(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                                       linefeed);
}

Status Thread::handle(Message& m) {
  using Tag = Message::Tag;
  Termio& t = *termio_;
  switch (m.tag) {
    case Tag::color_scheme_report: {
      std::lock_guard lock(*t.mutex);
      // A set flag forces the reply; otherwise the program must have turned these reports on. The
      // reply carries 1 for a dark theme and 2 for the other case.
      if (m.flag || t.terminal.modes.get(tm::mode::report_color_scheme)) {
        const bool dark = t.config.conditional_state.theme == config::ConditionalState::Theme::dark;
        return write(dark ? "\x1b[?997;1n" : "\x1b[?997;2n", false);
      }
      return {};
    }
    case Tag::hang_up: t.backend->hang_up(); return {};
    case Tag::crash:
      log::err(kScope, "crash request, crashing intentionally");
      std::abort();
    case Tag::change_config: {
      DerivedConfig* next = m.config;
      // The message gives up the pointer before the object is used and deleted here, so a later
      // release of the message cannot free it a second time.
      m.config = nullptr;
      if (!next) return {};
      Status s = t.change_config(std::move(*next));
      delete next;
      return s;
    }
    case Tag::inspector: flags.has_inspector = m.flag; return {};
    case Tag::resize:
      // The newest size replaces one that is still waiting, and the timer is started only when
      // idle. It therefore runs from the first message of a burst: widths 81 to 90 sent within one
      // period lead to a single apply_size() with 90.
      pending_resize = m.size;
      if (coalesce_timer_.state == backend::CompletionState::dead)
        thread_.loop().timer_run(coalesce_timer_, 25, this, on_coalesce);
      return {};
    case Tag::size_report: {
      std::lock_guard lock(*t.mutex);
      return t.size_report_locked(m.size_report_style);
    }
    case Tag::clear_screen: clear_screen(m.flag); return {};
    case Tag::scroll_viewport: {
      std::lock_guard lock(*t.mutex);
      t.terminal.screen().page_list.scroll(m.scroll);
      return {};
    }
    case Tag::selection_scroll:
      selection_scroll_active = m.flag;
      // on_selection_scroll() restarts its own timer while the flag is set, so a repeated "on"
      // must not start a second one. An "off" just clears the flag; the tick already pending
      // reports false and then ends the chain.
      if (m.flag && selection_scroll_timer_.state == backend::CompletionState::dead) {
        thread_.loop().timer_run(selection_scroll_timer_, 15, this, on_selection_scroll);
      }
      return {};
    case Tag::jump_to_prompt: {
      {
        std::lock_guard lock(*t.mutex);
        t.terminal.screen().image_storage.dirty = true;
        t.terminal.screen().page_list.scroll(terminal::PageList::Scroll::delta_prompts(m.prompt_delta));
      }
      // The lock is released first, so the renderer is not woken while this thread still holds the
      // terminal.
      t.renderer->wakeup();
      return {};
    }
    case Tag::synchronized_output_started:
      thread_.loop().timer_reset(sync_reset_timer_, sync_reset_cancel_, 1000, this, on_sync_reset);
      return {};
    case Tag::linefeed_mode: flags.linefeed_mode = m.flag; return {};
    case Tag::focused: focus(m.flag); return {};
    case Tag::write_small:
    case Tag::write_stable:
    case Tag::write_alloc: {
      const std::span<const uint8_t> bytes = m.write.slice();
      // The linefeed flag is read as each write is handled, so a mode change affects the writes
      // queued after it and not those before. An allocated buffer is freed right after this call,
      // so queue_write() must be done with the bytes when it returns.
      Status s = t.backend->queue_write(bytes, flags.linefeed_mode);
      if (m.tag == Tag::write_alloc) m.write.deinit();
      return s;
    }
  }
  return {};
}

void Thread::clear_screen(bool history) {
  Termio& t = *termio_;
  {
    std::lock_guard lock(*t.mutex);
    terminal::Terminal& term = t.terminal;
    // On the alternate screen nothing is erased and no form feed is sent.
    if (term.screens.active_key == terminal::ScreenKey::alternate) return;
    terminal::Screen& s = term.screen();
    if (history) {
      s.page_list.erase_rows({terminal::Point::Tag::history, {0, 0}}, std::nullopt);
      // Erasing rows can leave the cursor's cached row pointer stale, and that pointer is read
      // just below.
      s.cursor_reload();
    }
    const bool prompt_row =
        s.cursor.cached_row && s.cursor.cached_row->semantic_prompt() != terminal::Row::SemanticPrompt::none;
    // Either sign is enough: the row is marked as part of a prompt, or the cursor is writing
    // something other than command output.
    const bool at_prompt = prompt_row || s.cursor.semantic_content != terminal::Cell::SemanticContent::output;
    if (!at_prompt) {
      // Rows above the cursor go and its own row stays: with the cursor at y = 5, rows 0 to 4 are
      // erased. At y = 0 there is nothing above, and y - 1 would wrap to a huge row number.
      if (s.cursor.y > 0) {
        s.page_list.erase_rows(
            {terminal::Point::Tag::active, {0, 0}},
            terminal::Point{terminal::Point::Tag::active, {0, static_cast<uint32_t>(s.cursor.y - 1)}});
        s.cursor_reload();
      }
      s.image_storage.delete_all_placements();
      // Returning here keeps the form feed away from a running program, which would read it as
      // input.
      return;
    }
    term.erase_display(terminal::Terminal::EraseDisplay::complete, false);
  }
  // The shell redraws its prompt on a form feed.
  (void)write("\x0c", false);
}

void Thread::focus(bool focused) {
  Termio& t = *termio_;
  bool report;
  {
    std::lock_guard lock(*t.mutex);
    // The mode is copied under the lock and the write happens after it. The back end learns the
    // focus below whether or not the program asked for reports.
    report = t.terminal.modes.get(tm::mode::focus_event);
  }
  if (report) (void)write(focused ? "\x1b[I" : "\x1b[O", false);
  t.backend->set_focus(focused);
}

void Thread::apply_size(const Size& size) {
  Termio& t = *termio_;
  t.size = size;
  const GridSize grid = size.grid();
  {
    // The child learns the size from the pty and may redraw at once; while
    // the mutex is held its output waits until the terminal has the size,
    // or the redraw would land at the old size and be cleared with the prompt.
    std::lock_guard lock(*t.mutex);
    if (Status s = t.backend->resize(grid, size.text_area()); !s) {
      log::warn(kScope, "error during resize err=error.%s", error_name(s.error()));
      // The pty kept its old size, so the terminal keeps it too and the renderer is not told.
      return;
    }
    terminal::Terminal& term = t.terminal;
    if (auto s = term.resize(grid.columns, grid.rows); !s) {
      log::warn(kScope, "error during resize err=error.%s", terminal::error_name(s.error()));
    }
    // Counted in whole cells: 90 columns of 10 pixels give 900, without any leftover part of a
    // cell.
    term.width_px = size.cell.width * grid.columns;
    term.height_px = size.cell.height * grid.rows;
    term.modes.set(tm::mode::synchronized_output, false);
    if (term.modes.get(tm::mode::in_band_size_reports)) {
      if (Status s = t.size_report_locked(0); !s) {
        log::warn(kScope, "error during resize err=error.%s", error_name(s.error()));
      }
    }
  }
  resizes_applied += 1;
  t.renderer->resize(size);
  t.renderer->wakeup();
}

CallbackAction Thread::on_coalesce(void* userdata, backend::Loop&, backend::Completion&,
                                   const backend::CompletionResult&) {
  Thread& self = *static_cast<Thread*>(userdata);
  if (self.pending_resize) {
    const Size size = *self.pending_resize;
    // Emptied before applying, and the timer is then disarmed, so the next resize message starts a
    // new period.
    self.pending_resize.reset();
    self.apply_size(size);
  }
  return CallbackAction::disarm;
}

CallbackAction Thread::on_selection_scroll(void* userdata, backend::Loop& loop, backend::Completion&,
                                           const backend::CompletionResult&) {
  Thread& self = *static_cast<Thread*>(userdata);
  self.termio_->surface->selection_scroll_tick(self.selection_scroll_active);
  if (self.selection_scroll_active) loop.timer_run(self.selection_scroll_timer_, 15, &self, on_selection_scroll);
  return CallbackAction::disarm;
}

// Ends synchronized output when the timer runs out, so a program that starts it and never finishes
// cannot leave the mode set.
CallbackAction Thread::on_sync_reset(void* userdata, backend::Loop&, backend::Completion&,
                                     const backend::CompletionResult&) {
  Thread& self = *static_cast<Thread*>(userdata);
  {
    std::lock_guard lock(*self.termio_->mutex);
    self.termio_->terminal.modes.set(tm::mode::synchronized_output, false);
  }
  self.termio_->renderer->wakeup();
  return CallbackAction::disarm;
}

}  // namespace halvane::termio
