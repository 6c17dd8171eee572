// The I/O side's handler of the child's output: applies each parsed action
// to the terminal, queues replies and requests on the I/O mailbox and tells
// the surface about titles, clipboard requests, notifications and colour
// changes. Runs on the read thread with the terminal mutex held.
//
// Plain terminal operations, and those whose effect is the same here, go to
// the terminal handler of the VT module; this one adds what needs the I/O
// thread or the surface.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "kitty/apc_terminal.h"
#include "platform/error.h"
#include "termio/links.h"
#include "termio/message.h"
#include "vt/action.h"
#include "vt/stream.h"
#include "vt/stream_terminal.h"
#include "tmux/control_mode.h"

namespace halvane::termio {

class Termio;

class StreamHandler {
 public:
  explicit StreamHandler(Termio& termio);
  StreamHandler(StreamHandler&&) noexcept;
  StreamHandler& operator=(StreamHandler&&) noexcept;
  ~StreamHandler();

  void vt(const vt::Action& action);
  void print_run(std::span<const uint32_t> run);
  // Text runs, SGR lists, CSI H, f, A to D and CR, the calls of nearly every
  // sequence and run, go straight to the terminal's own handler.
  void print_ascii(std::span<const uint8_t> run) { inner_->print_ascii(run); }
  void set_attributes(vt::sgr::Parser& attributes) { inner_->set_attributes(attributes); }
  void cursor_pos(uint16_t row, uint16_t col) { inner_->cursor_pos(row, col); }
  void cursor_move(uint8_t final, uint16_t count) { inner_->cursor_move(final, count); }
  void carriage_return() { inner_->carriage_return(); }
  void apc_put_run(std::span<const uint8_t> run);
  void dcs_put_run(std::span<const uint8_t> run);

  // tmux control mode reads the raw bytes of its DCS string.
  bool dcs_raw_active();
  vt::RawDcs dcs_raw(std::span<const uint8_t> bytes);

  // Applies a replaced derived configuration (I/O thread, mutex held).
  void config_changed();

  // True while the window title shown is one the program set.
  bool title_seen() const;
  // The tmux control-mode session of this stream.
  vt::tmux::ControlMode& tmux();

  static constexpr size_t kMaxTitle = 256;          // a title of this length or more is refused
  static constexpr size_t kNotificationTitle = 63;  // bytes kept of a notification's title
  static constexpr size_t kNotificationBody = 255;  // and of its body
  static constexpr size_t kMaxDcsBytes = 1'048'576;

 private:
  struct State;
  std::unique_ptr<State> s_;
  vt::TerminalHandler* inner_;  // the one in *s_

  // Replies and messages.
  void reply_stable(std::string_view text);
  Status reply(std::string_view bytes);
  void send_io(Message message);
  void send_surface(const SurfaceMessage& message);

  // Core actions, queries and modes.
  void linefeed();
  void erase_display_complete(bool protected_);
  void set_attribute(const terminal::sgr::Attribute& attribute);
  void full_reset(const vt::Action& action);
  void device_attributes(vt::DeviceAttributeReq request);
  void device_status(const vt::Action& action);
  void size_report(uint32_t request);
  void mode_action(const vt::Action& action);
  terminal::Status set_mode(terminal::modes::Mode mode, bool enabled);
  void set_mouse_shape(terminal::Terminal::MouseShape shape);
  void resize_to_window();

  // Operating-system commands.
  void osc(const vt::Action& action);
  void window_title(std::string_view title);
  void report_pwd(std::string_view url);
  void clipboard_contents(const vt::osc::ClipboardContents& command);
  void semantic_prompt(const vt::Action& action);
  void desktop_notification(const vt::osc::ShowDesktopNotification& command);
  void progress_report(const vt::osc::ConemuProgressReport& report);
  void color_operation(const vt::osc::ColorOperation& op);
  void kitty_color_report(const vt::osc::KittyColorProtocol& command);

  // Device-control and application strings.
  void dcs_hook(const vt::DcsRecord& dcs);
  void dcs_put(uint8_t byte);
  void dcs_unhook();
  void xtgettcap(std::string_view request);
  Status decrqss(std::string_view selector);
  void apc_end(const vt::Action& action);
};

}  // namespace halvane::termio
