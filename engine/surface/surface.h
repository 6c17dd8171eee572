// The core of one terminal: the renderer and its thread, the I/O object with
// the terminal and its thread, the surface's own copy of the settings, the
// font grid it holds, its geometry and the input state. Everything here runs
// on the host's main thread unless a member says otherwise.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "config/bindings.h"
#include "config/config.h"
#include "font/face.h"
#include "font/metrics.h"
#include "font/shared_grid_set.h"
#include "platform/error.h"
#include "renderer/generic.h"
#include "renderer/size.h"
#include "surface/app_surface.h"
#include "surface/clipboard.h"
#include "surface/keys.h"
#include "surface/link_control.h"
#include "surface/links.h"
#include "surface/message_handler.h"
#include "surface/pointer.h"
#include "surface/screen_file.h"
#include "surface/selection.h"
#include "surface/surface_mouse_state.h"
#include "surface/surface_search.h"
#include "termio/message.h"

namespace halvane::renderer {
class Thread;
namespace gl {
class Graphics;
}
}  // namespace halvane::renderer

namespace halvane::termio {
class Termio;
class Thread;
}  // namespace halvane::termio

namespace halvane::apprt::embedded {
class App;
class Surface;
}  // namespace halvane::apprt::embedded

namespace halvane {

class App;

class Surface final : public AppSurface {
 public:
  // The settings input, clipboard, link and window code reads while the
  // surface runs; built whole from a configuration, never read from it later.
  struct DerivedConfig {
    // The font settings a grid key is made of; the other members of this
    // record keep their defaults.
    config::Config font;
    config::RemapSet key_remap;
    config::Keybinds keybind;
    uint64_t notify_after_ns = 0;
    std::vector<surface::ConfiguredLink> links;
    bool title_configured = false;
    std::vector<uint32_t> selection_word_chars;
    config::MouseScrollMultiplier mouse_scroll_multiplier;
    config::RepeatableClipboardCodepointMap clipboard_codepoint_map;
    uint64_t click_repeat_interval_ns = 0;
    uint32_t window_padding_right = 0;
    config::NonNativeFullscreen macos_non_native_fullscreen{};
    config::ConfirmCloseSurface confirm_close{};
    float font_size = 13.0f;
    uint32_t abnormal_exit_runtime_ms = 250;
    config::Fullscreen fullscreen{};
    uint32_t window_height = 0;
    uint32_t window_padding_left = 0;
    uint32_t window_padding_bottom = 0;
    uint32_t window_width = 0;
    uint32_t window_padding_top = 0;
    std::optional<config::OptionAsAlt> option_as_alt;
    bool clipboard_paste_bracketed_safe = true;
    bool clipboard_paste_protection = true;
    bool selection_clear_on_copy = false;
    bool selection_clear_on_typing = true;
    bool clipboard_trim_trailing_spaces = true;
    config::MiddleClickAction middle_click_action{};
    bool wait_after_command = false;
    config::MouseShiftCapture mouse_shift_capture{};
    bool mouse_reporting = true;
    bool mouse_hide_while_typing = false;
    config::RightClickAction right_click_action{};
    config::WindowPaddingBalance window_padding_balance{};
    config::CopyOnSelect copy_on_select{};
    bool vt_kam_allowed = false;
    config::ClipboardAccess clipboard_write{};
    bool title_report = false;
    config::ClipboardAccess clipboard_read{};
    config::LinkPreviews link_previews{};
    config::ScrollToBottom scroll_to_bottom;
    config::NotifyOnCommandFinish notify_on_command_finish{};
    config::NotifyOnCommandFinishAction notify_action;
    bool desktop_notifications = true;
    bool cursor_click_to_move = true;

    // A link pattern that does not compile fails with its error.
    static Result<DerivedConfig> init(const config::Config& config);
  };

  Surface();
  ~Surface() override;
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  // Builds everything and starts the renderer and I/O threads. On error
  // nothing built here is left and no thread of the surface runs.
  // `config` is the configuration halvane_surface_new resolved.
  Status init(const config::Config& config, App& app, apprt::embedded::App& rt_app,
              apprt::embedded::Surface& rt_surface);
  // Stops and joins the threads, then frees what the surface owns. Safe on
  // a surface whose init failed or never ran.
  void deinit();

  // Asks the host to close the surface, saying whether the user must confirm.
  void close() override;
  bool needs_confirm_quit();

  // Configuration and geometry.
  void update_config(const config::Config& config);
  Status set_font_size(font::FaceSize size);
  void recompute_initial_size();
  void resize(uint32_t width, uint32_t height);

  // Sends a message to the I/O thread and wakes it. Writes are dropped
  // while the surface is read-only. `locked`: the caller holds the terminal
  // mutex (released while the mailbox is full).
  void queue_io(termio::Message message, bool locked);

  // The child ended: tell the host or the terminal, and close unless the
  // surface waits after the command.
  void on_child_exited(const apprt::surface::ChildExited& exited);

  // AppSurface.
  halvane_surface_t handle() override;
  Status handle_message(apprt::surface::MailboxMessage& message) override;
  // Defined with the binding actions; true when the action was performed.
  Result<bool> perform_binding_action(const config::Action& action) override;
  // Whether the host performs what the binding action asks of it (an action
  // the surface does itself always counts as performable).
  bool host_performs(const config::Action& action) const;
  void destroy() override;

  // The pixel padding of the configured points at the surface's DPI.
  renderer::size::Padding explicit_padding() const;

  // Members, in the order the rest of the engine expects them.
  std::unique_ptr<renderer::gl::Graphics> graphics;
  std::unique_ptr<renderer::generic::Renderer> renderer;
  surface::Keys keys{*this};
  std::unique_ptr<termio::Termio> io;
  apprt::embedded::App* rt_app = nullptr;
  apprt::embedded::Surface* rt_surface = nullptr;
  const font::SharedGridSet::Key* font_grid_key = nullptr;
  font::Metrics font_metrics;
  surface::Search search{*this};
  // The terminal mutex, an allocation of its own: the renderer state and
  // the I/O object refer to it by address.
  std::unique_ptr<std::mutex> mutex;
  renderer::State renderer_state;
  std::unique_ptr<renderer::Thread> renderer_thread;
  surface::MouseState mouse;
  // Random, never 0; the child sees it as HALVANE_SURFACE_ID.
  uint64_t random_id = 0;
  App* app = nullptr;
  std::optional<uint64_t> command_start_ns;
  std::unique_ptr<termio::Thread> io_thread;
  DerivedConfig config;
  renderer::size::Size size;
  font::FaceSize font_size;
  bool child_exited = false;
  bool readonly = false;
  config::ConditionalState config_conditional_state;
  bool font_size_adjusted = false;

  // Further state.
  bool focused = true;
  // The command line the child was started with, for the failed-launch text.
  std::vector<std::string> command_args;
  apprt::surface::MessageHandler messages;

  // Wakes the renderer thread (no-op without one).
  Status wake_renderer();
  // The same where a failure is only logged.
  void wake_renderer_or_log();

  // ---- Binding actions (surface_binding.cpp) ----
  // The binding actions on the selection, clipboard, search and screen files.
  Result<bool> perform_selection_binding_action(const config::Action& action);

  // The pointer, the links under it, the clipboards and the selection, each
  // with its own state; keys and search are with the members above.
  surface::Pointer pointer{*this};
  surface::LinkControl link_control{*this};
  surface::Clipboard clipboard{*this};
  surface::SelectionControl selection_control{*this};

  // ---- Screen files and link copying (surface_screen_files.cpp) ----
  // Writes part of the terminal into a new private file and copies, types
  // or opens its path. Nothing to write is no error.
  Status write_screen_file(surface::ScreenFileLocation location, surface::ScreenFileAction action,
                           surface::ScreenFileFormat format);
  // Copies the link under the pointer to the standard clipboard; whether
  // there was one.
  Result<bool> copy_url_to_clipboard();
  // The folders written so far; they go with the surface.
  surface::ScreenFiles screen_files;

 private:
  // Lives in its own allocation so the I/O and read threads can post to the
  // application through it by this surface's id.
  struct Links;
  std::unique_ptr<Links> links_;
  bool threads_started_ = false;
};

// "0x" and the id as 16 lowercase hexadecimal digits.
std::string surface_id_text(uint64_t id);

}  // namespace halvane
