// The surface messages that touch the terminal, the child or the surface's
// own state; the ones that only ask the host go to the message handler.
#include <string>

#include "platform/log.h"
#include "renderer/thread.h"
#include "surface/action.h"
#include "surface/embedded_app.h"
#include "surface/embedded_surface.h"
#include "surface/surface.h"
#include "terminal/terminal.h"
#include "termio/termio.h"
#include "vt/size_report.h"

namespace halvane {

namespace msg = apprt::surface;

namespace {

// Writes the text into the terminal as a new line after the output.
void print_line(terminal::Terminal& t, std::string_view text) {
  // The return goes first because index moves down without changing the column; the text then
  // starts at the left edge of a fresh row.
  t.carriage_return();
  (void)t.index();
  if (t.modes.get(terminal::modes::mode::linefeed)) t.carriage_return();
  (void)t.print_string(text);
}

}  // namespace

// The shared handler gets the message first, and true from it means nothing is left to do. The
// rest is chosen by the type held. An empty Status is success, also for requests that are refused
// or change nothing.
Status Surface::handle_message(msg::MailboxMessage& message) {
  msg::MessageSettings settings{config.title_configured, config.desktop_notifications};
  if (messages.handle(*rt_app, *this, settings, message)) return {};

  if (std::holds_alternative<msg::ReportTitle>(message)) {
    if (!config.title_report) {
      log::info("surface", "report_title requested, but disabled via config");
      return {};
    }
    std::string reply;
    // A title that was never set is reported as an empty one, so the program still gets its
    // answer.
    vt::size_report::encode_title(reply, title.value_or(""));
    auto write = termio::write_req(reply);
    if (!write) return write.error();
    // The mutex is not held here, so the flag is false; the mouse code passes true because it
    // queues while holding it.
    queue_io(*write, false);
  } else if (auto* m = std::get_if<msg::ClipboardRead>(&message)) {
    // The host reads the standard clipboard; the reply names the program's.
    const auto named = static_cast<halvane_clipboard_e>(m->clipboard);
    surface::ClipboardRequest asked{HALVANE_CLIPBOARD_REQUEST_OSC_52_READ, named};
    asked.asker = m->asker;
    auto started = clipboard.start_clipboard_request(HALVANE_CLIPBOARD_STANDARD, asked);
    if (!started) return started.error();
  } else if (auto* m = std::get_if<msg::ClipboardWrite>(&message)) {
    const auto data = m->data.slice();
    Status written = clipboard.clipboard_write({reinterpret_cast<const char*>(data.data()), data.size()},
                                               static_cast<halvane_clipboard_e>(m->clipboard));
    // The slice points into the message, so the release has to wait until the write is done. It
    // comes before the return so that a failed write frees the payload as well.
    msg::release(message);
    return written;
  } else if (auto* m = std::get_if<msg::SelectionScrollTick>(&message)) {
    pointer.selection_scroll_tick(m->active);
  } else if (auto* m = std::get_if<msg::ApplyConfig>(&message)) {
    if (m->config) update_config(*m->config);
  } else if (std::holds_alternative<msg::Close>(message)) {
    close();
  } else if (auto* m = std::get_if<msg::ChildExited>(&message)) {
    on_child_exited(*m);
  } else if (auto* m = std::get_if<msg::PasswordInput>(&message)) {
    {
      std::lock_guard lock(*mutex);
      const bool on = (io->terminal.flags & terminal::Terminal::kPasswordInput) != 0;
      // Leaving when the flag already matches means the host hears of secure input only when it
      // changes.
      if (on == m->active) return {};
      if (m->active) {
        io->terminal.flags |= terminal::Terminal::kPasswordInput;
      } else {
        io->terminal.flags &= ~terminal::Terminal::kPasswordInput;
      }
    }
    // The lock's block has ended, so the host is called without the terminal mutex.
    rt_app->perform_action(this,
                           apprt::action::secure_input(m->active ? HALVANE_SECURE_INPUT_ON : HALVANE_SECURE_INPUT_OFF));
    renderer_thread->mailbox().notify();
  } else {
    // Types without a branch here may still own a payload, which would leak if it were not freed.
    msg::release(message);
  }
  return {};
}

void Surface::on_child_exited(const msg::ChildExited& exited) {
  child_exited = true;
  // A run exactly as long as the limit counts as abnormal: with a limit of 250, 250 ms is abnormal
  // and 251 ms is not.
  if (exited.runtime_ms <= config.abnormal_exit_runtime_ms) {
    log::warn("surface", "abnormal process exit detected, showing error message");
    // True means the host showed the exit itself. Both ways out of this branch skip close(), so
    // the surface stays open for the message to be read whatever wait_after_command says.
    if (rt_app->perform_action(this, apprt::action::show_child_exited(exited.exit_code, exited.runtime_ms))) return;
    std::string command_line;
    // Joined with single spaces and no quoting, so the arguments sh, -c and "a b" read as sh -c a
    // b. This is for display only.
    for (const std::string& arg : command_args) {
      if (!command_line.empty()) command_line += ' ';
      command_line += arg;
    }
    std::lock_guard lock(*mutex);
    terminal::Terminal& t = io->terminal;
    print_line(t, "Halvane failed to launch the requested command:");
    print_line(t, command_line);
    print_line(t, "Runtime: " + std::to_string(exited.runtime_ms) + " ms");
    print_line(t, "Press any key to close the window.");
    t.modes.set(terminal::modes::mode::cursor_visible, false);
    return;
  }
  if (!rt_app->perform_action(this, apprt::action::show_child_exited(exited.exit_code, exited.runtime_ms))) {
    {
      std::lock_guard lock(*mutex);
      terminal::Terminal& t = io->terminal;
      // The status as a shell shows it: 128 plus the signal for a killed child.
      print_line(t, "Process exited with status " + std::to_string(exited.exit_code) +
                        ". Press any key to close the terminal.");
      // A program can lock the keyboard with this mode and exit without undoing it; the key press
      // the text asks for would then be blocked.
      t.modes.set(terminal::modes::mode::keyboard_action, false);
      t.modes.set(terminal::modes::mode::cursor_visible, false);
    }
    // Nothing else may come to draw it: the child is gone.
    renderer_thread->mailbox().notify();
  }
  // Reached whether the host or the terminal showed the exit, and only after the mutex has been
  // let go.
  if (!config.wait_after_command) close();
}

}  // namespace halvane
