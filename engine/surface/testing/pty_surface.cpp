/*
 * Plays the host for a real engine surface so that a test can type, click and look at what comes
 * back. The constructor puts the command in a temporary script, starts a surface on it and waits
 * until the terminal has the surface's grid. After that the test makes progress by calling
 * eventually(), which ticks the application and the surface, so a result that takes time has to be
 * awaited through it. Callbacks append what they are given to vectors, and drawn frames are copied
 * under frame_mutex_. ChildReads works on top of this, cutting the child's input into pieces at
 * marks it types itself.
 */
#include "surface/testing/pty_surface.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "config/xkb_keyboard.h"
#include "platform/regex.h"
#include "surface/surface.h"
#include "terminal/terminal.h"
#include "termio/termio.h"
#include "test_wait.h"

namespace halvane::testing {
namespace {

// The instance on_action records into, because that callback is given no user data. Only one
// PtySurface may live at a time: a second would take the pointer over, and the destructor of
// either clears it.
PtySurface* current = nullptr;

}  // namespace

bool PtySurface::on_action(halvane_app_t, halvane_target, halvane_action action) {
  Action recorded{static_cast<halvane_action_e>(action.kind)};
  switch (action.kind) {
    case HALVANE_ACTION_SEARCH_TOTAL: recorded.value = action.action.search_total.total; break;
    case HALVANE_ACTION_SEARCH_SELECTED: recorded.value = action.action.search_selected.selected; break;
    case HALVANE_ACTION_MOUSE_SHAPE: recorded.value = action.action.mouse_shape.shape; break;
    case HALVANE_ACTION_MOUSE_OVER_LINK:
      // The URL comes with its length and is copied here, so the record does not depend on the
      // engine's buffer after the call.
      recorded.text.assign(action.action.mouse_over_link.url, action.action.mouse_over_link.len);
      break;
    case HALVANE_ACTION_OPEN_URL: recorded.text.assign(action.action.open_url.url, action.action.open_url.len); break;
    default: break;
  }
  current->actions_.push_back(recorded);
  // Links are the host's to open, as the desktop view's are: nothing is spawned.
  return action.kind == HALVANE_ACTION_OPEN_URL;
}

bool PtySurface::on_read(void* userdata, halvane_clipboard_e clipboard, void* request) {
  auto* self = static_cast<PtySurface*>(userdata);
  // The request pointer is kept untouched, since a test hands it back through answer() to complete
  // the read.
  self->reads.push_back({clipboard, request});
  return self->read_answer;
}

void PtySurface::on_confirm(void* userdata, const char* text, uintptr_t len, void* request,
                            halvane_clipboard_request_e kind) {
  // A null text is recorded as an empty string; otherwise the explicit length keeps any NUL bytes
  // inside it.
  static_cast<PtySurface*>(userdata)->confirms.push_back({text ? std::string(text, len) : "", request, kind});
}

void PtySurface::on_write(void* userdata, halvane_clipboard_e clipboard, const halvane_clipboard_item* items,
                          size_t count, bool confirm) {
  ClipboardWrite write{clipboard, {}, confirm};
  for (size_t i = 0; i < count; ++i) write.items.emplace_back(items[i].mime, items[i].data);
  static_cast<PtySurface*>(userdata)->writes.push_back(std::move(write));
}

void PtySurface::on_frame(void* userdata, const halvane_frame* frame) {
  auto* self = static_cast<PtySurface*>(userdata);
  // cell_color() takes the same lock, so it never pairs the pixels of one frame with the size of
  // another.
  std::lock_guard lock(self->frame_mutex_);
  // Rows are packed at four bytes a pixel with no padding: a frame 800 pixels wide has a stride of
  // 3200.
  self->frame_stride_ = frame->width * 4;
  self->frame_.resize(size_t{self->frame_stride_} * frame->height);
  halvane_frame_copy_rows(frame, self->frame_.data(), self->frame_stride_);
  self->frame_width_ = frame->width;
  self->frame_height_ = frame->height;
}

PtySurface::PtySurface(const char* command, bool selection_clipboard) {
  // Set before the application exists, so that actions raised while it or the surface is being
  // created already have somewhere to go.
  current = this;
  EXPECT_TRUE(regex::initialize_library());
  char name[] = "surface-test";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(halvane_init(1, argv), 0);
  halvane_config_t config = halvane_config_new();
  halvane_config_finalize(config);
  halvane_host_callbacks callbacks{};
  callbacks.userdata = this;
  callbacks.has_selection_clipboard = selection_clipboard;
  callbacks.action = on_action;
  callbacks.read_clipboard = on_read;
  callbacks.confirm_read_clipboard = on_confirm;
  callbacks.write_clipboard = on_write;
  app = halvane_app_new(&callbacks, config);
  halvane_config_free(config);
  EXPECT_NE(app, nullptr);
  // A constructor cannot use the ASSERT macros, so each failed step is reported by EXPECT and then
  // returns. The handles not yet made stay null, which the destructor checks for.
  if (!app) return;

  // The surface runs its command as one program: a script holds the rest.
  char path[] = "/tmp/halvane-surface-test-XXXXXX";
  // mkstemp writes the final name over the X's, which is why path is a writable array and not a
  // literal.
  const int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  if (fd < 0) return;
  // Remembered before anything else can fail, so the destructor removes the script on every later
  // path.
  script_ = path;
  const std::string body = std::string(command) + "\n";
  EXPECT_EQ(write(fd, body.data(), body.size()), static_cast<ssize_t>(body.size()));
  close(fd);
  const std::string run = "/bin/sh " + script_;

  halvane_gtk_view view{this, on_frame, nullptr};
  halvane_surface_options options = halvane_surface_config_new();
  options.platform = HALVANE_PLATFORM_GTK;
  options.view = &view;
  options.userdata = this;
  // Points into run, which therefore has to stay alive until the surface has been created.
  options.command = run.c_str();
  surface = halvane_surface_new(app, &options);
  EXPECT_NE(surface, nullptr);
  if (!surface) return;
  halvane_surface_set_size(surface, 800, 400);
  // Every press of a test is a repeat until it moves away, however slow the machine.
  core().config.click_repeat_interval_ns = 60'000'000'000;
  // The I/O thread takes the new size on its own time: until it has, the
  // child's first output may land on the start's 80 x 24 and move after.
  EXPECT_TRUE(eventually([&] {
    Surface& c = core();
    // Taken anew for each poll and let go between polls, which leaves the I/O thread room to apply
    // the resize.
    std::lock_guard lock(*c.mutex);
    const auto grid = c.size.grid();
    return c.io->terminal.cols == grid.columns && c.io->terminal.rows == grid.rows;
  })) << "the terminal never took the surface's size";
}

PtySurface::~PtySurface() {
  // The surface goes before the application it belongs to, and current is cleared last because
  // freeing either may still raise actions.
  if (surface) halvane_surface_free(surface);
  if (app) halvane_app_free(app);
  if (!script_.empty()) unlink(script_.c_str());
  current = nullptr;
}

// Returns false on timeout without failing the test, so callers must check the result. The
// condition runs on the calling thread after each tick, and at least once.
bool PtySurface::eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + test_wait::kHangLimit;
  while (true) {
    if (app) halvane_app_tick(app);
    // The host's frame clock: drawing is paced by it while vsync is on.
    if (surface) halvane_surface_display_tick(surface);
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string PtySurface::screen() {
  // The first call, with no buffer, only asks for the length. The second fills a buffer one byte
  // longer, and the resize drops that extra byte.
  const size_t n = halvane_surface_screen_text(surface, nullptr, 0);
  std::string text(n + 1, '\0');
  halvane_surface_screen_text(surface, text.data(), text.size());
  text.resize(n);
  return text;
}

bool PtySurface::screen_contains(const std::string& text) {
  return eventually([&] { return screen().find(text) != std::string::npos; });
}

double PtySurface::cell_x(uint16_t column) const {
  const auto& size = const_cast<PtySurface*>(this)->core().size;
  // Columns count from 0 and the half puts the point mid-cell: with a left padding of 4 and cells
  // 10 wide, column 3 gives 4 + 3.5 * 10 = 39.
  return size.padding.left + (column + 0.5) * size.cell.width;
}

double PtySurface::cell_y(uint16_t row) const {
  const auto& size = const_cast<PtySurface*>(this)->core().size;
  return size.padding.top + (row + 0.5) * size.cell.height;
}

void PtySurface::move_to(uint16_t column, uint16_t row, int32_t mods) {
  halvane_surface_mouse_pos(surface, cell_x(column), cell_y(row), mods);
}

void PtySurface::click(uint16_t column, uint16_t row, int32_t button, int32_t mods) {
  // The button calls carry no position, so the pointer has to be moved first.
  move_to(column, row, mods);
  halvane_surface_mouse_button(surface, HALVANE_MOUSE_PRESS, button, mods);
  halvane_surface_mouse_button(surface, HALVANE_MOUSE_RELEASE, button, mods);
}

bool PtySurface::press(config::Key key, int32_t mods, const char* text, uint32_t base) {
  halvane_key_event e{};
  e.action = HALVANE_ACTION_PRESS;
  e.mods = mods;
  // The key must have an evdev code, as the value is taken without a check.
  e.native_keycode = config::evdev_from_key(key).value();
  e.text = text;
  e.base_codepoint = base;
  const bool handled = halvane_surface_key(surface, e);
  // The same event is sent again as the release, without text, and its result is dropped: the
  // caller learns only about the press.
  e.action = HALVANE_ACTION_RELEASE;
  e.text = nullptr;
  halvane_surface_key(surface, e);
  return handled;
}

uint32_t PtySurface::cell_color(uint16_t column, uint16_t row) {
  const auto& size = core().size;
  // One pixel in from the cell's corner, in both directions, rather than on its very edge.
  const uint32_t x = size.padding.left + column * size.cell.width + 1;
  const uint32_t y = size.padding.top + row * size.cell.height + 1;
  std::lock_guard lock(frame_mutex_);
  // Outside the frame, or before the first one when both sizes are 0, the answer is a value rgb()
  // cannot produce, as it fills only the low 24 bits.
  if (x >= frame_width_ || y >= frame_height_) return 0xFFFFFFFF;
  const uint8_t* p = frame_.data() + size_t{y} * frame_stride_ + size_t{x} * 4;
  // Pixels are stored blue first: the bytes 30 20 10 (hex) come back as 0x102030.
  return rgb(p[2], p[1], p[0]);
}

std::vector<PtySurface::Action> PtySurface::actions_of(halvane_action_e kind) {
  std::vector<Action> out;
  for (const Action& a : actions_) {
    if (a.kind == kind) out.push_back(a);
  }
  return out;
}

std::string ChildReads::command(const std::string& before) const {
  // Without echo the marks typed later stay off the screen, and raw mode passes bytes on without
  // line editing. `before` is pasted directly in front of the echo, so it must bring its own
  // separator, as in "printf x; ".
  return "stty raw -echo; " + before + "echo READY; exec cat > '" + (dir_ / "read").string() + "'";
}

std::string ChildReads::next(PtySurface& s) {
  // The number makes each mark distinct, so an earlier mark cannot be mistaken for this one.
  const std::string mark = "<mark " + std::to_string(++marks_) + ">";
  halvane_surface_text(s.surface, mark.data(), mark.size());
  std::string all;
  const bool came = s.eventually([&] {
    std::ifstream in(dir_ / "read", std::ios::binary);
    all.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return all.find(mark, taken_) != std::string::npos;
  });
  EXPECT_TRUE(came) << mark << " never reached the child, which read: " << all;
  // On timeout the unread rest is returned and taken_ stays put, so the next call sees those bytes
  // again. The min keeps substr from throwing when the file is shorter than taken_.
  if (!came) return all.substr(std::min(taken_, all.size()));
  const size_t at = all.find(mark, taken_);
  std::string read = all.substr(taken_, at - taken_);
  // Steps over the mark itself. With "abc<mark 1>de<mark 2>" the first call returns "abc" and
  // leaves taken_ at 3 + 8 = 11; the second finds its mark at 13 and returns "de".
  taken_ = at + mark.size();
  return read;
}

}  // namespace halvane::testing
