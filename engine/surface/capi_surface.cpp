// The C functions of a surface that are not input: creation, teardown,
// geometry, focus, visibility and the input method's preedit.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "config/finalize.h"
#include "config/text.h"
#include "platform/heap.h"
#include "platform/log.h"
#include "renderer/gl/graphics.h"
#include "renderer/thread.h"
#include "surface/action.h"
#include "surface/app.h"
#include "surface/embedded_app.h"
#include "surface/embedded_surface.h"
#include "terminal/terminal.h"
#include "terminal/unicode.h"
#include "termio/errno_name.h"
#include "termio/termio.h"
#include "vt/plain_text.h"

using halvane::Error;
using halvane::error_name;
namespace config = halvane::config;
namespace hlog = halvane::log;
using EmbeddedApp = halvane::apprt::embedded::App;
using EmbeddedSurface = halvane::apprt::embedded::Surface;

namespace halvane::apprt::embedded {

// Leaves the application first, so messages still queued for this id find nothing by the time the
// core is taken down. halvane_surface_new also calls this after a failed create(), because the
// surface is registered by then.
void Surface::deinit() {
  if (app) app->core().delete_surface(*app, core.id);
  core.deinit();
}

// Turns a size in points into a face size at the surface's resolution, horizontal and vertical
// separately. A display of 96 DPI at scale 1.25 gives 120.
font::FaceSize Surface::font_size_for(float points) const {
  const auto dpi = [this](float scale) {
    // The clamp comes before the narrowing to 16 bits: 10000 DPI at scale 10 is 100000, which
    // becomes 65535 here but would wrap to 34464 without it.
    return static_cast<uint16_t>(std::clamp(std::lround(display_dpi * scale), 1L, 65535L));
  };
  return {points, dpi(content_scale_x), dpi(content_scale_y)};
}

}  // namespace halvane::apprt::embedded

namespace {

EmbeddedSurface* from(halvane_surface_t handle) { return EmbeddedSurface::from(handle); }

// The host's display DPI; 0, a negative, NaN or absurd value means unknown.
float sane_display_dpi(double dpi) {
  // The range test is negated on purpose: comparisons with NaN are false, so NaN lands here too.
  // Testing for below 1 or above 10000 instead would let it through.
  if (!(dpi >= 1.0 && dpi <= 10000.0)) return EmbeddedSurface::kDefaultDisplayDpi;
  return static_cast<float>(dpi);
}

// The configuration's escaping, so the I/O side decodes exactly this text.
std::string escape_input(std::string_view text) {
  std::string out;
  for (char c : text) {
    // Doubles each backslash and leaves the rest alone. A backslash followed by n goes out as two
    // backslashes and n, which decodes to the same two characters instead of a line break.
    if (c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// The requested start directory, when it is one.
void apply_working_directory(config::Config& cfg, const char* dir) {
  // Whatever check fails, the configuration keeps the directory it had, inherited or configured,
  // and the surface is still created. The problem is only logged.
  const std::string path(dir);
  if (path.size() >= 1024) {
    hlog::warn("embedded_window", "error opening requested working directory dir=%s err=error.%s", dir,
              error_name(Error::NameTooLong));
    return;
  }
  // O_DIRECTORY makes opening a plain file fail with ENOTDIR, which gets its own message below.
  // O_CLOEXEC keeps the descriptor out of a child process started meanwhile on another thread.
  const int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOTDIR) {
      hlog::warn("embedded_window", "requested working directory is not a directory dir=%s", dir);
    } else {
      hlog::warn("embedded_window", "error opening requested working directory dir=%s err=error.%s", dir,
                halvane::termio::errno_error_name(errno));
    }
    return;
  }
  struct stat st {};
  const int stat_result = fstat(fd, &st);
  // Saved before close(), which may overwrite errno.
  const int stat_errno = errno;
  close(fd);
  if (stat_result != 0) {
    hlog::warn("embedded_window", "failed to stat requested working directory dir=%s err=error.%s", dir,
              halvane::termio::errno_error_name(stat_errno));
    return;
  }
  if (!S_ISDIR(st.st_mode)) {
    hlog::warn("embedded_window", "requested working directory is not a directory dir=%s", dir);
    return;
  }
  config::WorkingDirectory wd;
  wd.tag = config::WorkingDirectory::Tag::path;
  wd.path = path;
  config::finalize_working_directory(wd);
  cfg.working_directory = wd;
}

// The focused surface's current directory, when the context's setting asks
// for it.
void inherit_working_directory(EmbeddedApp& app, config::Config& cfg, int32_t context) {
  // Stays false for a context other than window, tab or split, so such a surface keeps the
  // configured directory.
  bool inherit = false;
  switch (context) {
    case HALVANE_SURFACE_CONTEXT_WINDOW: inherit = cfg.window_inherit_working_directory; break;
    case HALVANE_SURFACE_CONTEXT_TAB: inherit = cfg.tab_inherit_working_directory; break;
    case HALVANE_SURFACE_CONTEXT_SPLIT: inherit = cfg.split_inherit_working_directory; break;
    default: break;
  }
  if (!inherit) return;
  // The application knows surfaces only by their interface, while the terminal belongs to the full
  // Surface. The cast gives null both when no surface was found and when it is of another kind.
  auto* focused = dynamic_cast<halvane::Surface*>(app.core().find_surface(app.core().focused_surface()));
  if (!focused || !focused->io) return;
  std::string pwd;
  {
    // The other surface's terminal may be changing on its own threads, so its directory is copied
    // out under that surface's mutex, and the lock is gone before the configuration is touched.
    std::lock_guard lock(*focused->mutex);
    const auto& bytes = focused->io->terminal.pwd;
    // The stored bytes may end in a NUL or not: the copy stops at the first one, or at the end of
    // the buffer when there is none.
    if (!bytes.empty()) pwd.assign(bytes.data(), strnlen(bytes.data(), bytes.size()));
  }
  if (pwd.empty()) return;
  config::WorkingDirectory wd;
  wd.tag = config::WorkingDirectory::Tag::path;
  wd.path = pwd;
  cfg.working_directory = wd;
}

// Registers the surface, builds its own configuration from the application's and the host's
// options, then starts it. On failure it undoes nothing: the caller has to call deinit(), which
// takes the surface out of the application again.
halvane::Status create(EmbeddedApp& app, EmbeddedSurface& surface, const halvane_surface_options& options) {
  halvane::App& core = app.core();
  core.add_surface(surface.core);
  // A count of 1 right after adding means this is the first surface, so the host hears that
  // surfaces are present. The opposite message is sent when the last one leaves.
  if (core.surface_count() == 1) app.perform_action(nullptr, halvane::apprt::action::surfaces_present(true));

  // Works on a clone, so the options of one surface do not leak into the application's
  // configuration or into later surfaces.
  config::Config cfg = config::clone(app.config());
  // The order decides who wins: a directory requested in the options is applied second and
  // replaces the inherited one.
  inherit_working_directory(app, cfg, options.context);
  if (options.working_directory && options.working_directory[0]) apply_working_directory(cfg, options.working_directory);
  if (options.command && options.command[0]) {
    config::Command command;
    command.tag = config::Command::Tag::shell;
    command.shell = options.command;
    cfg.command = command;
    // A command given by the host switches waiting on by itself. The option further down can also
    // switch it on, but a false there does not switch it off.
    cfg.wait_after_command = true;
  }
  // A null array counts as empty, and entries lacking a key or a value are skipped. A key already
  // present is overwritten, so a configured A=1 followed by A=2 from the host leaves one entry,
  // A=2.
  for (size_t i = 0; options.env && i < options.env_count; ++i) {
    const halvane_env_var& var = options.env[i];
    if (!var.key || !var.value) continue;
    auto& entries = cfg.env.entries;
    auto existing = std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == var.key; });
    if (existing != entries.end()) {
      existing->second = var.value;
    } else {
      entries.emplace_back(var.key, var.value);
    }
  }
  if (options.input) {
    // Appended, so input from the configuration stays ahead of the host's.
    cfg.input.list.push_back({config::ReadableIO::Tag::raw, escape_input(options.input)});
  }
  if (options.wait_after_command) cfg.wait_after_command = true;

  if (halvane::Status s = surface.core.init(cfg, core, app, surface); !s) return s;
  // 0 keeps the configured size. The change waits until after init because it replaces just the
  // points and keeps the resolution init worked out.
  if (options.font_size != 0) {
    halvane::font::FaceSize size = surface.core.font_size;
    size.points = options.font_size;
    if (halvane::Status s = surface.core.set_font_size(size); !s) return s;
  }
  return {};
}

}  // namespace

// Zero stands for not given in the other fields: null pointers, no font size, unknown DPI. The
// scale is the exception, as 0 would not be a usable factor. A platform and a view still have to
// be filled in before halvane_surface_new accepts the record.
extern "C" halvane_surface_options halvane_surface_config_new(void) {
  halvane_surface_options options;
  std::memset(&options, 0, sizeof options);
  options.scale_factor = 1.0;
  return options;
}

extern "C" halvane_surface_t halvane_surface_new(halvane_app_t app_handle, const halvane_surface_options* options) {
  if (!app_handle || !options) {
    hlog::err("embedded_window", "error initializing surface err=error.%s", error_name(Error::InvalidArgument));
    return nullptr;
  }
  EmbeddedApp& app = *EmbeddedApp::from(app_handle);
  auto* surface = new (std::nothrow) EmbeddedSurface();
  if (!surface) {
    hlog::err("embedded_window", "error initializing surface err=error.%s", error_name(Error::OutOfMemory));
    return nullptr;
  }
  surface->app = &app;
  Error early = Error::None;
  if (options->platform != HALVANE_PLATFORM_GTK) {
    early = Error::InvalidEnumTag;
  } else if (!options->view) {
    early = Error::GtkViewMustBeSet;
  }
  // At this point the surface is not registered and its core not started, so deleting it is
  // enough. After create() it needs deinit() first.
  if (early != Error::None) {
    delete surface;
    hlog::err("embedded_window", "error initializing surface err=error.%s", error_name(early));
    return nullptr;
  }
  // The view record is copied, so the host's may go once this returns. What its userdata points to
  // must last as long as the surface.
  surface->view = *static_cast<const halvane_gtk_view*>(options->view);
  surface->userdata = options->userdata;
  surface->content_scale_x = static_cast<float>(options->scale_factor);
  surface->content_scale_y = static_cast<float>(options->scale_factor);
  surface->display_dpi = sane_display_dpi(options->display_dpi);

  if (halvane::Status s = create(app, *surface, *options); !s) {
    surface->deinit();
    delete surface;
    hlog::err("embedded_window", "error initializing surface err=error.%s", error_name(s.error()));
    return nullptr;
  }
  return surface->handle();
}

extern "C" void halvane_surface_hang_up(halvane_surface_t handle) {
  if (!handle) return;
  // Only queues the request for the I/O side; the hang-up need not have happened when this
  // returns.
  from(handle)->core.queue_io(halvane::termio::Message::make(halvane::termio::Message::Tag::hang_up), false);
}

extern "C" void halvane_surface_free(halvane_surface_t handle) {
  if (!handle) return;
  EmbeddedSurface* surface = from(handle);
  surface->deinit();
  delete surface;
  // Its scrollback, images and frames were heap memory the process would
  // otherwise keep for good.
  halvane::heap::give_back_freed();
}

// Wakes the renderer thread without sending it a message. The handle must not be null, here and in
// the other functions that do not check it.
extern "C" void halvane_surface_refresh(halvane_surface_t handle) {
  from(handle)->core.renderer_thread->mailbox().notify();
}

extern "C" void halvane_surface_set_size(halvane_surface_t handle, uint32_t width, uint32_t height) {
  EmbeddedSurface& s = *from(handle);
  // A repeated size costs nothing, so the host may report it on each layout pass.
  if (s.width == width && s.height == height) return;
  s.width = width;
  s.height = height;
  s.core.graphics->layer().set_bounds(width, height);
  // The core can already have this size even though the host never reported it, and then only the
  // layer needed its bounds.
  const auto& screen = s.core.size.screen;
  if (screen.width != width || screen.height != height) s.core.resize(width, height);
}

namespace {

// Takes the surface's font to the resolution its content scale and display
// DPI give; the size in points stays.
void apply_font_resolution(EmbeddedSurface& s, bool scale_changed, const char* context) {
  halvane::Surface& core = s.core;
  const halvane::font::FaceSize size = s.font_size_for(core.font_size.points);
  // A scale can change without changing the font: from 1.0 to 1.001 at 96 DPI both round to 96.
  // Such a change still goes on to the padding and the resize below.
  if (size == core.font_size && !scale_changed) return;
  if (size != core.font_size) {
    if (halvane::Status r = core.set_font_size(size); !r) {
      hlog::err("embedded_window", "error in %s err=error.%s", context, error_name(r.error()));
      return;
    }
  }
  // Without balancing, the padding follows from the settings and the current resolution, so it is
  // worked out again before the resize uses it.
  if (core.config.window_padding_balance == config::WindowPaddingBalance::false_) {
    core.size.padding = core.explicit_padding();
  }
  // The pixel size is the same as before, but cells of a new size change how many columns and rows
  // fit.
  core.resize(core.size.screen.width, core.size.screen.height);
}

}  // namespace

extern "C" void halvane_surface_set_content_scale(halvane_surface_t handle, double x, double y) {
  EmbeddedSurface& s = *from(handle);
  // NaN and factors below 1 count as 1. The functions that divide by the scale rely on it not
  // being zero.
  const auto sane = [](double v) { return std::isnan(v) || v < 1.0 ? 1.0f : static_cast<float>(v); };
  const float sx = sane(x), sy = sane(y);
  // Compared before the new values are stored, as afterwards there would be no difference to see.
  const bool changed = sx != s.content_scale_x || sy != s.content_scale_y;
  s.content_scale_x = sx;
  s.content_scale_y = sy;
  apply_font_resolution(s, changed, "content scale callback");
}

extern "C" void halvane_surface_set_display_dpi(halvane_surface_t handle, double dpi) {
  EmbeddedSurface& s = *from(handle);
  s.display_dpi = sane_display_dpi(dpi);
  // Passes false because the scale is untouched: a DPI that rounds to the same face size then does
  // nothing.
  apply_font_resolution(s, false, "display resolution change");
}

extern "C" void halvane_surface_set_focus(halvane_surface_t handle, bool focused) {
  EmbeddedSurface& s = *from(handle);
  halvane::Surface& core = s.core;
  halvane::App& app = s.app->core();
  // Done before the early return below, so the application learns of the focus even when the
  // surface already counts as focused. Losing focus does not clear it there, which lets a new
  // surface still inherit the directory of the last focused one.
  if (focused && app.find_surface(core.id)) app.set_focused_surface(core.id);
  if (focused == core.focused) return;
  core.focused = focused;

  core.renderer_thread->mailbox().send(halvane::renderer::Message::make(halvane::renderer::Message::Tag::focus, focused));
  core.renderer_thread->mailbox().notify();
  // Keys still held now will be released in some other window, so their releases would not arrive
  // here.
  if (!focused) core.keys.release_keys_on_focus_loss();

  // A pointer hidden earlier is shown again on a focus change in either direction.
  if (core.mouse.hidden) {
    core.mouse.hidden = false;
    s.app->perform_action(&core, halvane::apprt::action::mouse_visibility(HALVANE_MOUSE_VISIBLE));
  }
  {
    // The flag is set under the mutex shared with the I/O side, and before the message below, so
    // whoever handles that message finds the new state.
    std::lock_guard lock(*core.mutex);
    auto& flags = core.io->terminal.flags;
    flags = focused ? (flags | halvane::terminal::Terminal::kFocused) : (flags & ~halvane::terminal::Terminal::kFocused);
  }
  core.io->mailbox->send(halvane::termio::Message::make(halvane::termio::Message::Tag::focused, focused));
  core.io->mailbox->notify();
}

// Despite the name, true means the surface can be seen.
extern "C" void halvane_surface_set_occlusion(halvane_surface_t handle, bool visible) {
  halvane::Surface& core = from(handle)->core;
  core.renderer_thread->mailbox().send(halvane::renderer::Message::make(halvane::renderer::Message::Tag::visible, visible));
  core.renderer_thread->mailbox().notify();
}

// Replaces the whole preedit text; length 0 removes it. The lock is held throughout, so the
// renderer cannot read a half-built state.
extern "C" void halvane_surface_preedit(halvane_surface_t handle, const char* text, uintptr_t len) {
  halvane::Surface& core = from(handle)->core;
  std::lock_guard lock(*core.mutex);
  auto& state = core.renderer_state;
  if (!state.preedit && len == 0) {
    core.renderer_thread->mailbox().notify();
    return;
  }
  // The old text goes before the new one is checked, so invalid UTF-8 leaves no preedit rather
  // than a stale one.
  state.preedit.reset();
  if (len > 0) {
    const std::string_view bytes(text, len);
    if (!config::valid_utf8(bytes)) {
      hlog::err("embedded_window", "error in preedit callback err=error.%s", error_name(Error::InvalidUtf8));
      core.renderer_thread->mailbox().notify();
      return;
    }
    std::vector<halvane::renderer::PreeditCodepoint> cells;
    size_t i = 0;
    uint32_t cp = 0;
    while (i < bytes.size() && config::decode_utf8(bytes, i, cp)) {
      const int width = halvane::terminal::unicode::properties(cp).width();
      // Codepoints that take no cell of their own, such as combining marks, are left out. If
      // nothing else remains, the preedit stays unset instead of becoming an empty list.
      if (width <= 0) continue;
      cells.push_back({cp, width == 2});
    }
    if (!cells.empty()) state.preedit = std::move(cells);
  }
  core.renderer_thread->mailbox().notify();
}

// Says where an input method should put its window: x at the middle of the cursor's cell, y at the
// bottom edge of its row. Results are divided by the content scale, so they are in the host's
// units rather than pixels.
extern "C" void halvane_surface_ime_point(halvane_surface_t handle, double* x, double* y, double* width,
                                          double* height) {
  EmbeddedSurface& s = *from(handle);
  halvane::Surface& core = s.core;
  uint32_t column = 0, row = 0, preedit_cells = 0;
  {
    std::lock_guard lock(*core.mutex);
    const auto& cursor = core.io->terminal.screen().cursor;
    column = cursor.x;
    row = cursor.y;
    if (core.renderer_state.preedit) {
      // Counted in cells, not codepoints: one wide and one narrow codepoint make 3.
      for (const auto& cell : *core.renderer_state.preedit) preedit_cells += cell.wide ? 2 : 1;
    }
  }
  const auto& size = core.size;
  const double cw = size.cell.width, ch = size.cell.height;
  const double sx = s.content_scale_x, sy = s.content_scale_y;
  // With cells of 10 by 20, padding 5 on each side, scale 2, a screen 800 wide and the cursor at
  // column 3 of row 0, x is (5 + 5 + 30) / 2 = 20 and y is (20 + 5) / 2 = 12.5. Four preedit cells
  // want 40 pixels and 790 - 40 = 750 are left in the row, so the width is 40 / 2 = 20. Near the
  // right edge, the room left is the limit.
  const double usable = std::max(0.0, double(size.screen.width) - size.padding.right - size.padding.left);
  *x = (cw / 2 + size.padding.left + cw * column) / sx;
  *y = (ch + size.padding.top + ch * row) / sy;
  *width = std::min(preedit_cells * cw, usable - cw * (column + 1)) / sx;
  *height = ch / sy;
}

extern "C" void halvane_frame_copy_rows(const halvane_frame* frame, uint8_t* picture, uintptr_t stride) {
  // A missing frame or picture copies nothing. The two strides are independent: one belongs to the
  // frame's pixels, the other to the host's picture.
  if (frame == nullptr || picture == nullptr) return;
  halvane::renderer::gl::copy_rows({frame->width, frame->height, frame->top, frame->rows, frame->pixels, frame->stride},
                                   picture, stride);
}

extern "C" void halvane_surface_display_tick(halvane_surface_t handle) {
  if (!handle) return;
  // A back end without a display link has nothing to tick.
  if (auto* link = from(handle)->core.graphics->display_link()) link->refresh();
}

extern "C" size_t halvane_surface_screen_text(halvane_surface_t handle, char* buffer, size_t capacity) {
  halvane::Surface& core = from(handle)->core;
  std::string text;
  {
    // Held only while the text is taken; the copy to the host needs no lock.
    std::lock_guard lock(*core.mutex);
    text = halvane::vt::plain_text(core.io->terminal, false);
  }
  if (buffer && capacity > 0) {
    // One byte is kept for the terminating NUL: "hello" in a buffer of 4 becomes "hel". The cut
    // counts bytes, so it can fall inside a multi-byte character.
    const size_t n = std::min(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  // The full length without the NUL, even when the copy was cut short. A host can pass a null
  // buffer to learn the size, though the screen may change before its next call.
  return text.size();
}
