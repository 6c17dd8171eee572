// Building a surface, tearing it down, and asking the host to close it.
#include "surface/surface.h"

#include <sys/random.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "config/finalize.h"
#include "platform/global.h"
#include "platform/log.h"
#include "renderer/gl/graphics.h"
#include "renderer/thread.h"
#include "surface/action.h"
#include "surface/app.h"
#include "surface/embedded_app.h"
#include "surface/embedded_surface.h"
#include "surface/mailbox.h"
#include "terminal/terminal.h"
#include "termio/derived_config.h"
#include "termio/termio.h"
#include "termio/thread.h"

namespace halvane {

namespace msg = apprt::surface;

// How the I/O side reaches the main thread about this surface: through the
// application mailbox, by the surface's id. Once the surface closes, no
// sender waits for room any more, since the main thread no longer drains
// while it joins the threads.
struct Surface::Links final : termio::SurfaceLink {
  Links(apprt::embedded::App& app, SurfaceId id) : mailbox(app, id) {}

  // Tries once without waiting. False means the mailbox took nothing and the caller still has the
  // message; a message that converts to nothing counts as delivered, so the caller has no reason
  // to try it again.
  bool try_push(const termio::SurfaceMessage& m) override {
    auto converted = convert(m);
    if (!converted) return true;  // nothing to say to the main thread
    return mailbox.push(*converted, datastruct::PushTimeout::instant()) != 0;
  }
  // Waits for room, but gives up once `closing` is set. Otherwise deinit() could join a thread
  // that is itself waiting for the main thread to drain the mailbox.
  void push(const termio::SurfaceMessage& m) override {
    if (auto converted = convert(m)) mailbox.push_until(*converted, closing);
  }
  // Turns a wait status into the exit code a shell would report: a normal exit with 3 gives 3, and
  // death by signal 9 gives 128 + 9 = 137. A status of neither kind goes through unchanged.
  void child_exited(uint32_t status, uint64_t runtime_ms) override {
    uint32_t code = status;
    if (WIFEXITED(status)) {
      code = static_cast<uint32_t>(WEXITSTATUS(status));
    } else if (WIFSIGNALED(status)) {
      code = 128 + static_cast<uint32_t>(WTERMSIG(status));
    }
    mailbox.push_until(msg::ChildExited{code, runtime_ms}, closing);
  }
  void password_input(bool on) override { mailbox.push_until(msg::PasswordInput{on}, closing); }
  // A tick that finds the mailbox full is dropped, and the sending thread does not wait.
  void selection_scroll_tick(bool active) override {
    (void)mailbox.push(msg::SelectionScrollTick{active}, datastruct::PushTimeout::instant());
  }

  // Translates an I/O message into the main thread's form. An empty result means there is nothing
  // to send, and both push functions then drop the message.
  static std::optional<msg::MailboxMessage> convert(const termio::SurfaceMessage& m) {
    using T = termio::SurfaceMessage::Tag;
    // Gives an empty result when the text cannot be put into a Bytes, which makes the whole
    // clipboard write or directory change disappear rather than arrive cut short.
    const auto bytes = [](const std::string& text) -> std::optional<msg::Bytes> {
      auto data = msg::Bytes::init(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
      if (!data) return std::nullopt;
      return *data;
    };
    switch (m.tag) {
      case T::set_title: return msg::set_title(m.text);
      case T::report_title: return msg::ReportTitle{};
      case T::set_mouse_shape: return msg::SetMouseShape{m.mouse_shape};
      // The cast carries the number over as it is, so the two clipboard enums must keep the same
      // numbering. The clipboard write below depends on this too.
      case T::clipboard_read_request: return msg::ClipboardRead{static_cast<msg::Clipboard>(m.clipboard), m.asker};
      case T::clipboard_write_request: {
        auto data = bytes(m.text);
        if (!data) return std::nullopt;
        return msg::ClipboardWrite{*data, static_cast<msg::Clipboard>(m.clipboard)};
      }
      case T::desktop_notification: return msg::desktop_notification(m.text, m.body);
      case T::color_change: {
        msg::ColorChange c;
        c.r = m.red;
        c.g = m.green;
        c.b = m.blue;
        c.target = m.color_kind == termio::SurfaceMessage::ColorKind::palette ? msg::ColorChange::Target::palette
                                                                                : msg::ColorChange::Target::dynamic;
        // What the number refers to depends on `target`, so the two have to be set together.
        c.value = m.color_target;
        return c;
      }
      case T::pwd_change: {
        auto data = bytes(m.text);
        if (!data) return std::nullopt;
        return msg::PwdChange{*data};
      }
      case T::ring_bell: return msg::RingBell{};
      case T::progress_report: return msg::ProgressReport{static_cast<uint32_t>(m.progress), m.percent};
      case T::start_command: return msg::CommandStarted{};
      case T::stop_command: return msg::CommandFinished{m.exit_code};
    }
    return std::nullopt;
  }

  msg::Mailbox mailbox;
  // Set by deinit() on the main thread before it joins, and read by threads blocked in
  // push_until(), hence atomic.
  std::atomic<bool> closing{false};
};

namespace {

// Draws again when the call fails, returns too few bytes or happens to give 0, so a caller can
// rely on the id being nonzero.
uint64_t draw_random_id() {
  uint64_t id = 0;
  while (id == 0) {
    if (getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) id = 0;
  }
  return id;
}

// The child's environment: the engine's own, without what only concerns
// the engine's launch.
termio::EnvMap child_env(uint64_t id) {
  termio::EnvMap env = termio::process_env();
  // The loader and service variables are removed only when the Xcode marker is present. Without it
  // they may be the user's own settings and are passed on to the child.
  if (env.count("__XCODE_BUILT_PRODUCTS_DIR_PATHS")) {
    for (const char* name : {"__XCODE_BUILT_PRODUCTS_DIR_PATHS", "__XPC_DYLD_LIBRARY_PATH", "DYLD_FRAMEWORK_PATH",
                             "DYLD_INSERT_LIBRARIES", "DYLD_LIBRARY_PATH", "LD_LIBRARY_PATH", "SECURITYSESSIONID",
                             "XPC_SERVICE_NAME"}) {
      env.erase(name);
    }
  }
  const char* launch = std::getenv("HALVANE_MAC_LAUNCH_SOURCE");
  // Either sign is enough: the launch variable says "app", or the parent is process 1. In a
  // desktop launch LANGUAGE is kept from the child; from a terminal it is inherited.
  const bool from_desktop = (launch && std::string_view(launch) == "app") || getppid() == 1;
  env.erase("HALVANE_MAC_LAUNCH_SOURCE");
  if (from_desktop) env.erase("LANGUAGE");
  env.erase("HALVANE_LOG");
  // Written last, so it replaces an id inherited when the engine was itself started from inside
  // another surface.
  env["HALVANE_SURFACE_ID"] = surface_id_text(id);
  return env;
}

}  // namespace

std::string surface_id_text(uint64_t id) {
  // Two characters for "0x", sixteen digits and the terminating NUL make 19. An id of 255 gives
  // 0x00000000000000ff.
  char text[19];
  std::snprintf(text, sizeof text, "0x%016" PRIx64, id);
  return text;
}

Surface::Surface() = default;
Surface::~Surface() { deinit(); }

Status Surface::init(const config::Config& given, App& core, apprt::embedded::App& rt, apprt::embedded::Surface& rts) {
  // Whatever fails below, the members built so far go with deinit().
  app = &core;
  // `app` has to be set before the first step that can fail, because deinit() returns at once
  // while it is null and would then free nothing.
  rt_app = &rt;
  rt_surface = &rts;
  config_conditional_state = core.conditional_state;

  // An empty result means the given configuration already fits the state and is used directly.
  // Otherwise `cfg` refers to a local, so references to it must not be kept after init() returns.
  std::optional<config::Config> conditional = config::change_conditional_state(given, core.conditional_state);
  const config::Config& cfg = conditional ? *conditional : given;

  auto derived = DerivedConfig::init(cfg);
  if (!derived) return derived.error();
  config = std::move(*derived);

  font_size = rts.font_size_for(cfg.font_size);
  // Takes a reference on a shared grid. The key is stored right after success, so that deinit()
  // can give the reference back even if a later step fails.
  auto grid = core.font_grid_set.ref(config.font, font_size);
  if (!grid) return grid.error();
  font_grid_key = grid->key;
  font_metrics = grid->grid->metrics;

  size.screen = {rts.width, rts.height};
  size.cell = {font_metrics.cell_width, font_metrics.cell_height};
  size.padding = explicit_padding();
  // Balancing starts from the screen, cell and explicit padding values set just above, so it has
  // to come after them.
  if (config.window_padding_balance != config::WindowPaddingBalance::false_) {
    renderer::size::balance_padding(size, explicit_padding(), config.window_padding_balance);
  }

  auto renderer_config = renderer::generic::DerivedConfig::init(cfg);
  if (!renderer_config) return renderer_config.error();
  renderer::gl::GraphicsOptions gopts;
  gopts.blending = static_cast<renderer::gl::Blending>(cfg.alpha_blending);
  gopts.vsync = cfg.window_vsync;
  // The host reports its drawable in pixels: the layer's bounds are pixels.
  gopts.content_scale = 1.0;
  if (rts.view.frame) {
    // The callbacks capture their own copy of the view, so they do not reach back into the host
    // surface while frames are being drawn. Lending is set up only for a host that also takes
    // frames.
    const halvane_gtk_view view = rts.view;
    gopts.on_frame = [view](const renderer::gl::FrameRows& rows) {
      const halvane_frame frame{rows.width, rows.height, rows.top, rows.count, rows.first, rows.stride};
      view.frame(view.userdata, &frame);
    };
    if (rts.view.lend) {
      gopts.lend = [view](uint32_t width, uint32_t height, uint32_t top, uint32_t count) {
        uintptr_t stride = 0;
        uint8_t* pixels = view.lend(view.userdata, width, height, top, count, &stride);
        return renderer::gl::LentPicture{pixels, stride};
      };
    }
  }
  auto gfx = renderer::gl::Graphics::create(gopts);
  if (!gfx) return gfx.error();
  graphics = std::move(*gfx);
  graphics->layer().set_bounds(rts.width, rts.height);

  renderer::generic::Renderer::Options ropts;
  ropts.config = std::move(*renderer_config);
  ropts.font_grid = grid->grid;
  ropts.size = size;
  // A plain pointer: the surface keeps ownership, and the graphics object must outlive the
  // renderer. deinit() frees them in that order.
  ropts.api = graphics.get();
  auto made = renderer::generic::Renderer::create(std::move(ropts));
  if (!made) return made.error();
  renderer = std::move(*made);

  // Created before the threads and the I/O object, which are given its address. It must stay in
  // place until both threads are joined.
  mutex = std::make_unique<std::mutex>();
  renderer_state.mutex = mutex.get();

  // The thread object is only built here. The terminal and kitty pointers in renderer_state are
  // filled in further down, before spawn() lets the thread run.
  auto rthread = renderer::Thread::create(*renderer, renderer_state, cfg.custom_shader_animation);
  if (!rthread) return rthread.error();
  renderer_thread = std::move(*rthread);

  auto ithread = termio::Thread::create();
  if (!ithread) return ithread.error();
  io_thread = std::move(*ithread);

  random_id = draw_random_id();

  termio::ExecConfig exec;
  // The initial command serves only the first surface. Later ones, or a first one without an
  // initial command, run the ordinary command.
  if (core.first_surface_pending && cfg.initial_command) {
    exec.command = cfg.initial_command;
  } else {
    exec.command = cfg.command;
  }
  exec.env = child_env(random_id);
  exec.env_pairs = cfg.env.entries;
  // Resolved by halvane_surface_new on the configuration it was given.
  if (given.working_directory && given.working_directory->tag == config::WorkingDirectory::Tag::path) {
    exec.working_directory = given.working_directory->path;
  }
  exec.resources_dir = global::state.resources_path;
  exec.term = cfg.term;
  exec.shell_integration = cfg.shell_integration;
  exec.shell_integration_features = cfg.shell_integration_features;
  exec.cursor_blink = cfg.cursor_style_blink;
  // A copy, because `exec` is moved into the I/O options below while the title still depends on
  // the command at the end.
  const std::optional<config::Command> command = exec.command;

  // Must exist before Termio is created, which receives a pointer to it, and must outlive the I/O
  // object and its thread.
  links_ = std::make_unique<Links>(rt, id);
  termio::Termio::Options topts;
  topts.config = &cfg;
  topts.size = size;
  topts.mutex = mutex.get();
  topts.renderer = &renderer_thread->link();
  topts.surface = links_.get();
  topts.exec = std::move(exec);
  auto made_io = termio::Termio::create(std::move(topts));
  if (!made_io) return made_io.error();
  io = std::move(*made_io);
  // Both pointers lead into the I/O object, so they are set once it exists and cleared in deinit()
  // before the mutex goes.
  renderer_state.terminal = &io->terminal;
  renderer_state.kitty = &io->graphics;
  command_args = io->backend->subprocess.args;

  rt.perform_action(this, apprt::action::cell_size_change(size.cell.width, size.cell.height));
  // Ten cells by four: with cells of 8 by 16 pixels the first two values are 80 and 64.
  rt.perform_action(this, apprt::action::size_limit(10 * size.cell.width, 4 * size.cell.height, 0, 0));

  resize(size.screen.width, size.screen.height);

  if (Status s = renderer_thread->spawn(); !s) return s.error();
  // Set between the two spawns, so a surface whose I/O thread fails to start still logs its
  // closing. The joins in deinit() do not depend on this flag.
  threads_started_ = true;
  if (Status s = io_thread->spawn(*io); !s) return s.error();

  recompute_initial_size();

  // A configured title wins. Otherwise a command given as an argument list lends its first
  // argument, and any other kind of command sets no title here.
  if (cfg.title) {
    rt.perform_action(this, apprt::action::set_title(cfg.title->c_str()));
  } else if (command && command->tag == config::Command::Tag::direct && !command->argv.empty()) {
    rt.perform_action(this, apprt::action::set_title(command->argv.front().c_str()));
  }

  // Cleared only once everything has succeeded, so when the first surface fails to build, the next
  // one still gets the initial command.
  core.first_surface_pending = false;
  return {};
}

// Safe to call twice, since `app` is nulled at the end. The order is what matters: release blocked
// senders, join the threads, free what they used, and only then drop the mutex and the links.
void Surface::deinit() {
  if (!app) return;
  search.stop();
  // From here no engine thread waits for the main thread to drain.
  if (links_) links_->closing.store(true);
  if (renderer_thread) {
    renderer_thread->request_stop();
    renderer_thread->join();
    // A font change the renderer never applied still holds the reference
    // of the grid it replaces.
    while (auto m = renderer_thread->mailbox().pop()) {
      if (m->tag == renderer::Message::Tag::font_grid && m->font_grid.old_key) {
        app->font_grid_set.deref(m->font_grid.old_key);
      }
      // Messages left in the queue may own memory, and with the renderer thread joined nobody else
      // will take them out.
      renderer::release(*m);
    }
  }
  if (io_thread) {
    io_thread->request_stop();
    io_thread->join();
  }
  // Users go before what they use: the renderer thread before the renderer, the renderer before
  // its graphics, and the I/O thread before the I/O object.
  renderer_thread.reset();
  renderer.reset();
  graphics.reset();
  io_thread.reset();
  io.reset();
  keys.keyboard.drop_queue();
  // The entries point at binding sets inside `config`, so the stack is emptied before `config` is
  // reset below.
  keys.keyboard.table_stack.clear();
  // Given back only after the renderer, which was created with this grid, is gone.
  if (font_grid_key) app->font_grid_set.deref(font_grid_key);
  font_grid_key = nullptr;
  // Drops the raw pointers to the mutex and the terminal before the mutex itself is freed.
  renderer_state = {};
  mutex.reset();
  links_.reset();
  config = {};
  if (threads_started_) log::info("surface", "surface closed addr=%" PRIxPTR, reinterpret_cast<uintptr_t>(this));
  threads_started_ = false;
  app = nullptr;
}

// The order of the tests decides. A read-only surface asks even after its child has ended, and an
// ended child means no question even when the setting is `always`.
bool Surface::needs_confirm_quit() {
  if (readonly) return true;
  if (child_exited) return false;
  switch (config.confirm_close) {
    case config::ConfirmCloseSurface::always: return true;
    case config::ConfirmCloseSurface::false_: return false;
    case config::ConfirmCloseSurface::true_: break;
  }
  // From here the terminal is read, which the I/O thread changes under this mutex. The cheaper
  // answers above need no lock.
  std::lock_guard lock(*mutex);
  terminal::Terminal& t = io->terminal;
  // Being off the primary screen counts as a running program, as with a full-screen editor, so the
  // prompt marks are not consulted.
  if (t.screens.active_key != terminal::ScreenKey::primary) return true;
  const terminal::Screen& screen = t.screen();
  // Either sign means the shell is waiting for input: the cursor's row carries a prompt mark, or
  // the content at the cursor is not command output. Then closing needs no question.
  const bool prompt_row =
      screen.cursor.cached_row && screen.cursor.cached_row->semantic_prompt() != terminal::Row::SemanticPrompt::none;
  const bool at_prompt = prompt_row || screen.cursor.semantic_content != terminal::Cell::SemanticContent::output;
  return !at_prompt;
}

void Surface::close() {
  // Worked out before the callback, so the terminal mutex is already released when the host's code
  // runs.
  const bool confirm = needs_confirm_quit();
  const auto& callbacks = rt_app->callbacks();
  if (callbacks.close_surface) {
    callbacks.close_surface(rt_surface->userdata, confirm);
  } else {
    log::info("embedded_window", "runtime embedder does not support closing a surface");
  }
}

Status Surface::wake_renderer() {
  if (!renderer_thread) return {};
  return renderer_thread->mailbox().wakeup().notify();
}

void Surface::wake_renderer_or_log() {
  if (Status woken = wake_renderer(); !woken) {
    log::warn("surface", "error waking the renderer err=error.%s", error_name(woken.error()));
  }
}

void Surface::queue_io(termio::Message message, bool locked) {
  const bool write = message.tag == termio::Message::Tag::write_small ||
                     message.tag == termio::Message::Tag::write_stable ||
                     message.tag == termio::Message::Tag::write_alloc;
  // Only bytes for the child are held back; scrolling, clearing and other messages still pass. A
  // dropped write must be released here because it may own an allocation and will not reach the
  // I/O thread.
  if (write && readonly) {
    termio::release(message);
    return;
  }
  // Passing the mutex lets send() release it while waiting for room. Without that the I/O thread
  // could need the lock to drain the very mailbox the caller waits on.
  io->mailbox->send(message, locked ? mutex.get() : nullptr);
  io->mailbox->notify();
}

halvane_surface_t Surface::handle() { return rt_surface->handle(); }

void Surface::destroy() {
  // The application is going away with this surface still alive; its
  // list is already empty.
  apprt::embedded::Surface* rts = rt_surface;
  // Works through the local pointer from here on, so no member of this object is read after the
  // host surface starts tearing down.
  rts->app = nullptr;
  rts->deinit();
  delete rts;
}

}  // namespace halvane
