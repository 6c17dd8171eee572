// Real surfaces: the OpenGL back end on Mesa's headless context, a real pty
// and child, the renderer and I/O threads, driven through the C functions.
#include "surface/surface.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "config/config.h"
#include "platform/regex.h"
#include "platform/testing/process_state.h"
#include "renderer/thread.h"
#include "surface/embedded_app.h"
#include "surface/embedded_surface.h"
#include "surface/testing/recording_host.h"
#include "terminal/terminal.h"
#include "termio/termio.h"
#include "termio/testing/pty_session.h"
#include "test_wait.h"

namespace halvane::testing {
namespace {

using namespace std::chrono_literals;

// The predicate runs on the calling thread, so it may also drive the work it waits for, such as an
// application or display tick. It is tested before the clock: a condition that already holds
// succeeds even with a zero deadline, and one that turns true during the last sleep still counts.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline = test_wait::kHangLimit) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The iterator leaves out "." and "..". When the directory is /proc/self/fd, the iterator's own
// open descriptor is listed too, so a count means something only next to another count taken the
// same way.
size_t count_entries(const char* dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) n += 1;
  return n;
}

size_t thread_count() { return count_entries("/proc/self/task"); }
size_t fd_count() { return count_entries("/proc/self/fd"); }

// Live (not yet reaped or zombie) children of this process.
size_t child_count() {
  const std::string self = std::to_string(getpid());
  size_t n = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Processes are the entries whose names are all digits; "self", "meminfo" and the like are
    // passed over.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat("/proc/" + name + "/stat");
    std::string line;
    // A process can end between the listing and this read, so a file that does not open or gives
    // no line is skipped instead of failing the count.
    if (!std::getline(stat, line)) continue;
    // The line reads "pid (name) state ppid ...", and the name may itself hold spaces and
    // parentheses. Searching from the end finds the real closing one: in "42 (a) b) S 7", the
    // fields after the last ")" are S and 7.
    const size_t paren = line.rfind(')');
    if (paren == std::string::npos) continue;
    char state = 0;
    long ppid = 0;
    if (std::sscanf(line.c_str() + paren + 1, " %c %ld", &state, &ppid) != 2) continue;
    if (std::to_string(ppid) == self) n += 1;
  }
  return n;
}

// Works on a clone, so the shared defaults stay as they are for later tests. Values go through the
// field parser as text; one it rejects marks the test failed with its key, and the remaining
// entries are still applied.
config::Config config_with(std::initializer_list<std::pair<const char*, const char*>> values) {
  config::Config c = config::clone(config::default_config());
  for (const auto& [key, value] : values) {
    EXPECT_EQ(config::parse_into_field(c, key, value), config::Err::None) << key;
  }
  return c;
}

// Holds one recording host, the application made from it and a view whose callback counts frames.
// A test calls start() first, then make() or options(), and frees its surfaces before it ends.
class SurfaceTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(regex::initialize_library()); }

  // A failed assertion here returns from start() alone, not from the test that called it. On a
  // second call the new application is built before the old one is destroyed, unless the test has
  // reset app first.
  void start(const config::Config& c = config::default_config()) {
    app = host.make_app(c);
    ASSERT_TRUE(app);
  }

  // The command is stored as a bare pointer, so the string must live until halvane_surface_new has
  // been called. A null command leaves the choice to the configuration. The userdata is the
  // fixture itself, which a close request hands back.
  halvane_surface_options options(const char* command) {
    halvane_surface_options o = halvane_surface_config_new();
    o.platform = HALVANE_PLATFORM_GTK;
    o.view = &view;
    o.userdata = this;
    o.command = command;
    return o;
  }

  halvane_surface_t make(const char* command) {
    halvane_surface_options o = options(command);
    return halvane_surface_new(app->handle(), &o);
  }

  // Asks for the length with a null buffer, then fetches the text. The extra byte is room for the
  // terminator and is cut off again. Output may arrive between the two calls; the size passed the
  // second time bounds the copy to what was allocated.
  static std::string text(halvane_surface_t s) {
    const size_t n = halvane_surface_screen_text(s, nullptr, 0);
    std::string out(n + 1, '\0');
    halvane_surface_screen_text(s, out.data(), out.size());
    out.resize(n);
    return out;
  }

  bool wait_for_text(halvane_surface_t s, const std::string& needle) {
    return wait_until([&] { return text(s).find(needle) != std::string::npos; });
  }

  // The reference points into the surface and dies with halvane_surface_free. Tests reach through
  // it for state the C functions do not show; the terminal behind it is shared with other threads
  // and is used under the surface's mutex.
  static Surface& core(halvane_surface_t s) { return apprt::embedded::Surface::from(s)->core; }

  void expect_surfaces_leave_nothing(int surfaces);

  // The stride may be negative, hence the absolute value: a row takes at least four bytes a pixel,
  // so 3200 for a width of 800. The counter goes up last, so a waiter that sees a new frame count
  // also sees that frame's size.
  static void on_frame(void* userdata, const halvane_frame* frame) {
    auto* self = static_cast<SurfaceTest*>(userdata);
    self->last_frame_width.store(frame->width);
    self->last_frame_height.store(frame->height);
    EXPECT_GE(std::abs(frame->stride), intptr_t(frame->width) * 4);
    EXPECT_LE(frame->top + frame->rows, frame->height);
    self->frames.fetch_add(1);
  }

  // Members are destroyed from the bottom up: the counters and the view go before the application,
  // and the application before the host it reports to. A surface left alive past the test body
  // could therefore draw into a view that is gone.
  RecordingHost host;
  std::unique_ptr<apprt::embedded::App> app;
  halvane_gtk_view view{this, on_frame, nullptr};
  std::atomic<int> frames{0};
  std::atomic<uint32_t> last_frame_width{0}, last_frame_height{0};
};

TEST_F(SurfaceTest, RunsTheCommandAndDrawsFramesForTheHost) {
  start();
  halvane_surface_t s = make("printf 'hello\\n'");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(wait_for_text(s, "hello"));
  // With window-vsync the host's frame clock paces the frames.
  EXPECT_TRUE(wait_until([&] {
    // Ticking inside the predicate matters: waiting without it would give the renderer no frame
    // clock to follow.
    halvane_surface_display_tick(s);
    return frames.load() > 0;
  }));
  EXPECT_EQ(last_frame_width.load(), 800u);
  EXPECT_EQ(last_frame_height.load(), 600u);

  // The host heard of the cell size, the size limits and that a surface exists.
  const auto cells = host.of(HALVANE_ACTION_CELL_SIZE_CHANGE);
  ASSERT_FALSE(cells.empty());
  const Surface& c = core(s);
  EXPECT_EQ(cells[0].action.action.cell_size.width, c.size.cell.width);
  EXPECT_EQ(cells[0].target.surface, s);
  const auto limits = host.of(HALVANE_ACTION_SIZE_LIMIT);
  ASSERT_EQ(limits.size(), 1u);
  // The smallest window is 10 columns by 4 rows of cells, so the limits follow from the font and
  // are not fixed pixel numbers.
  EXPECT_EQ(limits[0].action.action.size_limit.min_width, 10 * c.size.cell.width);
  EXPECT_EQ(limits[0].action.action.size_limit.min_height, 4 * c.size.cell.height);
  ASSERT_EQ(host.of(HALVANE_ACTION_SURFACES_PRESENT).size(), 1u);
  EXPECT_EQ(host.of(HALVANE_ACTION_SURFACES_PRESENT)[0].action.action.surfaces_present.present, 1u);

  // Freeing the last surface sends a second presence message, now with 0. It is there as soon as
  // the call returns, with no tick in between.
  halvane_surface_free(s);
  const auto present = host.of(HALVANE_ACTION_SURFACES_PRESENT);
  ASSERT_EQ(present.size(), 2u);
  EXPECT_EQ(present[1].action.action.surfaces_present.present, 0u);
  EXPECT_EQ(app->core().surface_count(), 0u);
}

TEST_F(SurfaceTest, OptionsWithoutPlatformOrViewAreRefused) {
  // Runs in a child process because it initializes the library and sends its log to stderr, which
  // the parent then reads. The exit code tells which check failed: 10 and 11 are the setup, 1 to 4
  // the refusals and what they leave behind.
  const ChildRun run = run_in_child([&] {
    set_env("HALVANE_LOG", "stderr");
    const char* args[] = {"host", nullptr};
    if (halvane_init(1, const_cast<char**>(args)) != 0) return 10;
    start();
    halvane_surface_options o = halvane_surface_config_new();
    if (o.scale_factor != 1.0 || o.platform != 0 || o.view != nullptr || o.command != nullptr) return 11;
    if (halvane_surface_new(app->handle(), &o) != nullptr) return 1;
    // With a platform set, the view is the one thing still lacking, so this second attempt reaches
    // the next check and logs a different error from the first.
    o.platform = HALVANE_PLATFORM_GTK;
    if (halvane_surface_new(app->handle(), &o) != nullptr) return 2;
    if (app->core().surface_count() != 0) return 3;
    if (!host.of(HALVANE_ACTION_SURFACES_PRESENT).empty()) return 4;
    return 0;
  });
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.err.find("error initializing surface err=error.InvalidEnumTag"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("error initializing surface err=error.GtkViewMustBeSet"), std::string::npos) << run.err;
}

TEST_F(SurfaceTest, TheChildSeesTheSurfaceIdButNotTheEngineLogSetting) {
  start();
  set_env("HALVANE_LOG", "stderr");
  // The form ${NAME-unset} prints "unset" only when the variable does not exist; one that was
  // merely emptied would print nothing. The test thus shows that the setting is removed from the
  // child's environment, not blanked.
  halvane_surface_t s = make("printf '<%s|%s>\\n' \"$HALVANE_SURFACE_ID\" \"${HALVANE_LOG-unset}\"");
  set_env("HALVANE_LOG", std::nullopt);
  ASSERT_NE(s, nullptr);
  const std::string expected = "<" + surface_id_text(core(s).random_id) + "|unset>";
  EXPECT_TRUE(wait_for_text(s, expected)) << text(s);
  EXPECT_NE(core(s).random_id, 0u);
  halvane_surface_free(s);
}

TEST(SurfaceIdText, IsZeroPaddedLowercaseHex) {
  // 6699 is 0x1a2b, padded here to sixteen digits. The second value has its top bit set, so a
  // signed or 32-bit conversion would show up as a wrong result.
  EXPECT_EQ(surface_id_text(6699), "0x0000000000001a2b");
  EXPECT_EQ(surface_id_text(0xFEDCBA9876543210ull), "0xfedcba9876543210");
}

TEST_F(SurfaceTest, InputTextReachesTheChildAsGivenAndEnvEntriesAreAdded) {
  start();
  halvane_surface_options o = options("cat");
  // These are five bytes: a, backslash, t, b and a newline. The newline completes the line, so a
  // terminal in its usual line mode hands it to cat.
  o.input = "a\\tb\n";
  // The same name is given twice on purpose. The later entry wins, which is why the last surface
  // of this test prints "[two]".
  const halvane_env_var env[] = {{"SURFACE_TEST_VAR", "one"}, {"SURFACE_TEST_VAR", "two"}};
  o.env = env;
  o.env_count = 2;
  halvane_surface_t s = halvane_surface_new(app->handle(), &o);
  ASSERT_NE(s, nullptr);
  // A backslash the host typed is no escape.
  EXPECT_TRUE(wait_for_text(s, "a\\tb")) << text(s);
  halvane_surface_free(s);

  s = make("printf '[%s]\\n' \"$SURFACE_TEST_VAR\"");
  ASSERT_NE(s, nullptr);
  halvane_surface_free(s);
  o = options("printf '[%s]\\n' \"$SURFACE_TEST_VAR\"");
  o.env = env;
  o.env_count = 2;
  s = halvane_surface_new(app->handle(), &o);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(wait_for_text(s, "[two]")) << text(s);
  halvane_surface_free(s);
}

// The configured directory "/" is the fallback. A plain file, a missing path and a name of 1100
// bytes, far over the 255 Linux allows, all end up there, and the surface is still created in each
// case.
TEST_F(SurfaceTest, WorkingDirectoryIsUsedOnlyWhenItIsADirectory) {
  ScratchDir dir;
  dir.write("file", "x");
  start(config_with({{"working-directory", "/"}}));
  struct Case {
    std::string requested;
    std::string expected;
  } cases[] = {
      {dir.path(), dir.path()},
      {dir.path().string() + "/file", "/"},
      {dir.path().string() + "/missing", "/"},
      {std::string(1100, 'a'), "/"},
  };
  for (const Case& c : cases) {
    halvane_surface_options o = options("printf '<%s>\\n' \"$PWD\"");
    o.working_directory = c.requested.c_str();
    halvane_surface_t s = halvane_surface_new(app->handle(), &o);
    ASSERT_NE(s, nullptr) << c.requested;
    EXPECT_TRUE(wait_for_text(s, "<" + c.expected + ">")) << c.requested << "\n" << text(s);
    halvane_surface_free(s);
  }
}

TEST_F(SurfaceTest, ANewTabStartsInTheFocusedSurfacesDirectory) {
  ScratchDir dir;
  start();
  halvane_surface_t first = make("sleep 1000");
  ASSERT_NE(first, nullptr);
  // The new tab looks to the focused surface for its directory, so without this call there would
  // be nothing to inherit from.
  halvane_surface_set_focus(first, true);
  {
    // The I/O thread works on the same terminal, so the directory is set under the surface's
    // mutex. Setting it directly stands in for a shell that reports where it is.
    std::lock_guard lock(*core(first).mutex);
    ASSERT_TRUE(core(first).io->terminal.set_pwd(dir.path().string()));
  }
  halvane_surface_options o = options("printf '<%s>\\n' \"$PWD\"");
  o.context = HALVANE_SURFACE_CONTEXT_TAB;
  halvane_surface_t second = halvane_surface_new(app->handle(), &o);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(wait_for_text(second, "<" + dir.path().string() + ">")) << text(second);
  // An explicit directory wins.
  o.working_directory = "/";
  halvane_surface_t third = halvane_surface_new(app->handle(), &o);
  ASSERT_NE(third, nullptr);
  EXPECT_TRUE(wait_for_text(third, "</>")) << text(third);
  halvane_surface_free(third);
  halvane_surface_free(second);
  halvane_surface_free(first);
}

TEST_F(SurfaceTest, ResizeReachesTheTerminalAndTheFrames) {
  // Without padding the grid is simply the screen size divided by the cell size, rounded down,
  // which lets the test compute the expected columns and rows itself.
  start(config_with({{"window-padding-x", "0"}, {"window-padding-y", "0"}}));
  halvane_surface_t s = make("sleep 1000");
  ASSERT_NE(s, nullptr);
  Surface& c = core(s);
  const uint32_t cw = c.size.cell.width, ch = c.size.cell.height;
  const auto grid = [&] {
    std::lock_guard lock(*c.mutex);
    return std::pair<uint32_t, uint32_t>(c.io->terminal.cols, c.io->terminal.rows);
  };
  EXPECT_TRUE(wait_until([&] { return grid() == std::pair<uint32_t, uint32_t>(800 / cw, 600 / ch); }));
  // The spare 3 and 1 pixels are too few for another column or row, but the frame must still cover
  // them. With a cell of 9 by 18, a size of 183 by 127 gives a grid of 20 by 7 and a frame of 183
  // by 127.
  halvane_surface_set_size(s, 20 * cw + 3, 7 * ch + 1);
  EXPECT_TRUE(wait_until([&] { return grid() == std::pair<uint32_t, uint32_t>(20, 7); }));
  EXPECT_TRUE(wait_until([&] {
    halvane_surface_display_tick(s);
    return last_frame_width.load() == 20 * cw + 3;
  }));
  EXPECT_EQ(last_frame_height.load(), 7 * ch + 1);
  EXPECT_EQ(c.size.screen.width, 20 * cw + 3);
  halvane_surface_free(s);
}

TEST_F(SurfaceTest, ContentScaleChangesTheDpiOnceAndRecomputesPadding) {
  start(config_with({{"window-padding-x", "2"}, {"window-padding-y", "2"}}));
  halvane_surface_t s = make("sleep 1000");
  ASSERT_NE(s, nullptr);
  Surface& c = core(s);
  EXPECT_EQ(c.font_size.xdpi, 96);
  const uint32_t cell_before = c.size.cell.height;
  const size_t changes = host.of(HALVANE_ACTION_CELL_SIZE_CHANGE).size();
  // Twice the default 96 gives 192 DPI, and the 2 points of padding become 4 pixels. The checks
  // follow without a wait, so the change has to be complete when the call returns.
  halvane_surface_set_content_scale(s, 2.0, 2.0);
  EXPECT_EQ(c.font_size.xdpi, 192);
  EXPECT_EQ(c.font_size.ydpi, 192);
  EXPECT_EQ(c.size.padding.left, 4u);
  EXPECT_EQ(c.size.padding.top, 4u);
  EXPECT_GT(c.size.cell.height, cell_before);
  EXPECT_EQ(host.of(HALVANE_ACTION_CELL_SIZE_CHANGE).size(), changes + 1);
  // The same DPI again changes nothing.
  halvane_surface_set_content_scale(s, 2.0, 2.0);
  EXPECT_EQ(host.of(HALVANE_ACTION_CELL_SIZE_CHANGE).size(), changes + 1);
  // Below 1 or NaN counts as 1.
  halvane_surface_set_content_scale(s, 0.5, NAN);
  EXPECT_EQ(apprt::embedded::Surface::from(s)->content_scale_x, 1.0f);
  EXPECT_EQ(apprt::embedded::Surface::from(s)->content_scale_y, 1.0f);
  EXPECT_EQ(c.font_size.xdpi, 96);
  EXPECT_EQ(c.size.padding.left, 2u);
  halvane_surface_free(s);
}

// Points are counted at the display's DPI (96 when the host does not know
// it) times the content scale; the font size in points and the padding in
// the host's points stay as they are.
TEST_F(SurfaceTest, FontSizeIsInPointsAtTheDisplaysDpi) {
  start(config_with({{"window-padding-x", "2"}, {"font-size", "11"}}));
  halvane_surface_options o = options("sleep 1000");
  o.display_dpi = 120;
  halvane_surface_t s = halvane_surface_new(app->handle(), &o);
  ASSERT_NE(s, nullptr);
  Surface& c = core(s);
  EXPECT_EQ(c.font_size, (font::FaceSize{11, 120, 120}));
  const uint32_t at_120 = c.size.cell.height;
  struct Case {
    double dpi;
    uint16_t expected;
  };
  // Zero, NaN and a negative DPI all count as unknown and give 96. The order matters: 144 comes
  // last and stays in force for the checks after the loop, where the cell is taller than at 120
  // and a scale of 2 gives 288.
  for (const Case& k : {Case{96, 96}, Case{0, 96}, Case{NAN, 96}, Case{-5, 96}, Case{144, 144}}) {
    halvane_surface_set_display_dpi(s, k.dpi);
    EXPECT_EQ(c.font_size, (font::FaceSize{11, k.expected, k.expected})) << k.dpi;
    EXPECT_EQ(c.size.padding.left, 2u) << k.dpi;
  }
  EXPECT_GT(c.size.cell.height, at_120);
  // The content scale multiplies the display's DPI.
  halvane_surface_set_content_scale(s, 2.0, 2.0);
  EXPECT_EQ(c.font_size, (font::FaceSize{11, 288, 288}));
  EXPECT_EQ(c.size.padding.left, 4u);
  // Font size actions change points at that resolution.
  config::Action bigger;
  bigger.tag = config::ActionTag::increase_font_size;
  // The amount is in points, so 11 becomes 12 while the resolution stays at 288. The reset goes
  // back to the configured 11, again without touching the resolution.
  bigger.f32 = 1;
  ASSERT_TRUE(c.perform_binding_action(bigger).ok());
  EXPECT_EQ(c.font_size, (font::FaceSize{12, 288, 288}));
  config::Action reset;
  reset.tag = config::ActionTag::reset_font_size;
  ASSERT_TRUE(c.perform_binding_action(reset).ok());
  EXPECT_EQ(c.font_size, (font::FaceSize{11, 288, 288}));
  halvane_surface_free(s);
}

// freetype-load-flags reaches the surface's grid, which hints accordingly.
TEST_F(SurfaceTest, HintingSettingReachesTheFontGrid) {
  // A "no-" entry clears that one flag and leaves the others at their defaults, which is why the
  // light flag is still expected.
  start(config_with({{"freetype-load-flags", "no-hinting"}}));
  halvane_surface_t s = make("sleep 1000");
  ASSERT_NE(s, nullptr);
  const Surface& c = core(s);
  ASSERT_NE(c.font_grid_key, nullptr);
  EXPECT_FALSE(c.font_grid_key->load_flags.has(config::FreetypeLoadFlags::hinting));
  EXPECT_TRUE(c.font_grid_key->load_flags.has(config::FreetypeLoadFlags::light));
  halvane_surface_free(s);
}

// A grid of 3 by 2 is raised to the minimum of 10 by 4, and a zero in one dimension means no size
// is sent. The added 8 is 4 pixels of padding on both sides: 80 columns of 9 pixels would give
// 728.
TEST_F(SurfaceTest, InitialSizeFitsTheConfiguredGrid) {
  struct Case {
    const char* width;
    const char* height;
    uint32_t columns, rows;
    bool sent;
  } cases[] = {{"80", "24", 80, 24, true}, {"3", "2", 10, 4, true}, {"80", "0", 0, 0, false}};
  for (const Case& k : cases) {
    // The host outlives the loop's applications, so messages from the round before would otherwise
    // be counted in this one.
    host.actions.clear();
    start(config_with({{"window-width", k.width}, {"window-height", k.height}, {"window-padding-x", "4"},
                       {"window-padding-y", "4"}}));
    halvane_surface_t s = make("sleep 1000");
    ASSERT_NE(s, nullptr);
    const Surface& c = core(s);
    const auto sizes = host.of(HALVANE_ACTION_INITIAL_SIZE);
    if (!k.sent) {
      EXPECT_TRUE(sizes.empty());
    } else {
      ASSERT_EQ(sizes.size(), 1u) << k.width;
      EXPECT_EQ(sizes[0].action.action.initial_size.width, k.columns * c.size.cell.width + 8);
      EXPECT_EQ(sizes[0].action.action.initial_size.height, k.rows * c.size.cell.height + 8);
    }
    halvane_surface_free(s);
    app.reset();
  }
}

TEST_F(SurfaceTest, TitleComesFromTheSettingOrADirectCommand) {
  start(config_with({{"title", "fixed"}}));
  halvane_surface_t s = make("sleep 1000");
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(host.of(HALVANE_ACTION_SET_TITLE).size(), 1u);
  EXPECT_EQ(host.of(HALVANE_ACTION_SET_TITLE)[0].text, "fixed");
  halvane_surface_free(s);
  app.reset();
  host.actions.clear();

  // A direct command is known as a program and its arguments, so its first word, "/bin/sleep", can
  // serve as the title. The options carry no command here, so that the configured one is used.
  start(config_with({{"command", "direct:/bin/sleep 1000"}}));
  halvane_surface_options o = options(nullptr);
  s = halvane_surface_new(app->handle(), &o);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(host.of(HALVANE_ACTION_SET_TITLE).size(), 1u);
  EXPECT_EQ(host.of(HALVANE_ACTION_SET_TITLE)[0].text, "/bin/sleep");
  halvane_surface_free(s);
  host.actions.clear();

  // A shell command sets none.
  s = make("sleep 1000");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(host.of(HALVANE_ACTION_SET_TITLE).empty());
  halvane_surface_free(s);
}

// ESC [ 21 t puts the surface's title into the program's input, where output
// could otherwise type: answered only while the setting allows it.
TEST_F(SurfaceTest, TheTitleReportAnswersWithTheSurfacesTitleOnlyWhenTheSettingAllowsIt) {
  // Each program asks, reads the reply's bytes as they come and prints them in hex.
  const struct {
    const char* what;
    const char* script;
    const char* reply;
  } cases[] = {
      {"a title with a separator in it",
       "stty -icanon -echo\nprintf '\\033]2;a;b\\033\\\\\\033[21t'\nhead -c 8 | od -An -tx1\necho END\nsleep 1000\n",
       "1b 5d 6c 61 3b 62 1b 5c"},
      {"no title", "stty -icanon -echo\nprintf '\\033[21t'\nhead -c 5 | od -An -tx1\necho END\nsleep 1000\n",
       "1b 5d 6c 1b 5c"},
  };
  ScratchDir dir;
  start(config_with({{"title-report", "true"}}));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The script goes into a file so that its escapes pass through one shell only, the one that
    // runs it.
    dir.write("ask.sh", c.script);
    const std::string command = "sh " + (dir / "ask.sh").string();
    halvane_surface_t s = make(command.c_str());
    ASSERT_NE(s, nullptr);
    // Once the program has shown what it read (END), the bytes are there or wrong.
    EXPECT_TRUE(wait_until([&] {
      // The title and the request for it need the application's tick to be handled; without it the
      // program would wait for its reply until the deadline.
      halvane_app_tick(app->handle());
      return text(s).find("END") != std::string::npos;
    })) << text(s);
    EXPECT_NE(text(s).find(c.reply), std::string::npos) << text(s);
    halvane_surface_free(s);
  }
  app.reset();

  // A missing reply could also mean a slow one. The log line is positive proof that the request
  // arrived and was turned down.
  LogCapture log;
  start();  // off by default
  dir.write("ask.sh", cases[0].script);
  const std::string command = "sh " + (dir / "ask.sh").string();
  halvane_surface_t s = make(command.c_str());
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(wait_until([&] {
    halvane_app_tick(app->handle());
    return log.contains("surface: report_title requested, but disabled via config");
  }));
  halvane_surface_free(s);
}

TEST_F(SurfaceTest, InitialCommandRunsOnlyInTheFirstSurface) {
  // Both commands are set, so the second surface shows that the first command is used up and not
  // merely preferred. The sleeps keep both children alive while their text is read.
  start(config_with({{"initial-command", "sh -c 'echo first; sleep 1000'"}, {"command", "sh -c 'echo later; sleep 1000'"}}));
  halvane_surface_options o = options(nullptr);
  halvane_surface_t a = halvane_surface_new(app->handle(), &o);
  ASSERT_NE(a, nullptr);
  halvane_surface_t b = halvane_surface_new(app->handle(), &o);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(wait_for_text(a, "first")) << text(a);
  EXPECT_TRUE(wait_for_text(b, "later")) << text(b);
  halvane_surface_free(b);
  halvane_surface_free(a);
}

TEST_F(SurfaceTest, CloseAsksForConfirmationUnlessTheChildIsGone) {
  start();
  halvane_surface_t s = make("sleep 1000");
  ASSERT_NE(s, nullptr);
  Surface& c = core(s);
  // The sleeping child counts as running work, so the first request asks for confirmation. The
  // steps below change one condition at a time on the same surface and look at the newest request.
  c.close();
  ASSERT_EQ(host.close_requests.size(), 1u);
  EXPECT_EQ(host.close_requests[0].userdata, this);
  EXPECT_TRUE(host.close_requests[0].confirm);

  // On a prompt row the shell is idle.
  {
    std::lock_guard lock(*c.mutex);
    c.io->terminal.screen().cursor.semantic_content = terminal::Cell::SemanticContent::prompt;
  }
  c.close();
  EXPECT_FALSE(host.close_requests.back().confirm);

  c.child_exited = true;
  c.close();
  EXPECT_FALSE(host.close_requests.back().confirm);
  // Read-only outweighs the exited child: confirmation is asked for again although nothing is
  // running any more.
  c.readonly = true;
  c.close();
  EXPECT_TRUE(host.close_requests.back().confirm);
  halvane_surface_free(s);
}

TEST_F(SurfaceTest, AnExitedChildClosesTheSurfaceThroughTheHost) {
  // A runtime threshold of 0 keeps this child, which ends after 50 ms, from being treated as an
  // abnormal exit.
  start(config_with({{"abnormal-command-exit-runtime", "0"}, {"command", "sleep 0.05"}}));
  halvane_surface_options o = options(nullptr);
  halvane_surface_t s = halvane_surface_new(app->handle(), &o);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(wait_until([&] {
    // The exit reaches the host through the application's tick, so the loop has to keep ticking
    // until the close request appears.
    halvane_app_tick(app->handle());
    return !host.close_requests.empty();
  }));
  EXPECT_FALSE(host.close_requests.at(0).confirm);
  EXPECT_EQ(host.of(HALVANE_ACTION_SHOW_CHILD_EXITED).size(), 1u);
  EXPECT_TRUE(wait_for_text(s, "Process exited with status 0. Press any key to close the terminal.")) << text(s);
  halvane_surface_free(s);
}

// The line tells the child's status as a shell would; with wait-after-command the surface
// stays until the next key, which asks the host to close it.
TEST_F(SurfaceTest, TheExitLineTellsTheStatusOrTheSignal) {
  struct Case {
    const char* command;
    const char* line;
  };
  // Each child runs for a moment: one that ends within the millisecond counts as a failed launch.
  for (const Case& c :
       {Case{"sh -c 'sleep 0.01; exit 3'", "Process exited with status 3. Press any key to close the terminal."},
        Case{"sh -c 'sleep 0.01; kill -9 $$'",
             "Process exited with status 137. Press any key to close the terminal."}}) {
    SCOPED_TRACE(c.command);
    // The recording host is not cleared between rounds, so the checks compare with the counts
    // taken here.
    const size_t exits = host.of(HALVANE_ACTION_SHOW_CHILD_EXITED).size(), closes = host.close_requests.size();
    start(config_with({{"abnormal-command-exit-runtime", "0"}, {"command", c.command}, {"wait-after-command", "true"}}));
    halvane_surface_options o = options(nullptr);
    halvane_surface_t s = halvane_surface_new(app->handle(), &o);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(wait_until([&] {
      halvane_app_tick(app->handle());
      return host.of(HALVANE_ACTION_SHOW_CHILD_EXITED).size() > exits;
    }));
    EXPECT_TRUE(wait_for_text(s, c.line)) << text(s);
    EXPECT_EQ(host.close_requests.size(), closes);
    halvane_key_event key{};
    key.action = HALVANE_ACTION_PRESS;
    key.text = "x";
    key.base_codepoint = 'x';
    // The key asks for the close within this call: the count is checked right after it, without a
    // tick.
    halvane_surface_key(s, key);
    EXPECT_EQ(host.close_requests.size(), closes + 1);
    halvane_surface_free(s);
  }
}

// A hang-up reaches the shell and its foreground job, in a process group of
// its own, as closing a terminal does: here the shell traps it and lives on
// until the job ended, then exits; the surface stays with the exit line, as
// after any exit.
TEST_F(SurfaceTest, AHangUpEndsTheShellsForegroundJobAndTheSurfaceStays) {
  start(config_with({{"abnormal-command-exit-runtime", "0"},
                     {"command", "bash --norc --noprofile -ic 'trap \"echo HUP-SEEN\" HUP; "
                                 "sh -c \"echo JOB=\\$\\$; exec sleep 1000\"; exit 7'"},
                     {"wait-after-command", "true"}}));
  halvane_surface_options o = options(nullptr);
  halvane_surface_t s = halvane_surface_new(app->handle(), &o);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(wait_for_text(s, "JOB=")) << text(s);
  const std::string shown = text(s);
  // Skips the four characters of "JOB=" and reads digits up to the first other character. The
  // assertion below rejects 0, which is what text without a number would give.
  const pid_t job = pid_t(std::atol(shown.c_str() + shown.find("JOB=") + 4));
  ASSERT_GT(job, 0);
  ASSERT_TRUE(termio::testing::process_alive(job));
  halvane_surface_hang_up(s);
  EXPECT_TRUE(wait_until([&] {
    halvane_app_tick(app->handle());
    return !host.of(HALVANE_ACTION_SHOW_CHILD_EXITED).empty();
  }));
  EXPECT_TRUE(wait_for_text(s, "Process exited with status 7.")) << text(s);
  EXPECT_TRUE(wait_until([&] { return !termio::testing::process_alive(job); })) << "the job outlived the hang-up";
  EXPECT_TRUE(host.close_requests.empty());
  halvane_surface_free(s);
}

TEST_F(SurfaceTest, ABadLinkPatternFailsCreationAndLeavesNothingBehind) {
  config::Config c = config::clone(config::default_config());
  // The pattern opens a group and a character class and closes neither, so it cannot compile.
  c.link.links.push_back({"([a-z", 0, 0, {}});
  start(c);
  // Taken after the application exists, so its own threads and descriptors are part of the
  // baseline. The counts are compared again without waiting: a failed creation has to end what it
  // started before it returns.
  const size_t threads = thread_count(), fds = fd_count();
  halvane_surface_t s = make("sleep 1000");
  EXPECT_EQ(s, nullptr);
  EXPECT_EQ(app->core().surface_count(), 0u);
  EXPECT_EQ(app->core().font_grid_set.count(), 0u);
  EXPECT_EQ(thread_count(), threads);
  EXPECT_EQ(fd_count(), fds);
  // The host heard the surface come and go again.
  const auto present = host.of(HALVANE_ACTION_SURFACES_PRESENT);
  ASSERT_EQ(present.size(), 2u);
  EXPECT_EQ(present[1].action.action.surfaces_present.present, 0u);
}

// Surfaces with output made and freed one after another leave nothing
// behind: a leak of one thread, descriptor or child per surface shows after
// the first; more surfaces give a leak that only some teardowns make its chance.
void SurfaceTest::expect_surfaces_leave_nothing(int surfaces) {
  // A surface kept open holds the font grid the loop's surfaces share and
  // warms the process-wide parts (EGL display, loggers).
  halvane_surface_t keep = make("sleep 1000");
  ASSERT_NE(keep, nullptr);
  // The child may not have been started yet when creation returns. Waiting for it keeps the
  // baseline from being taken halfway through.
  ASSERT_TRUE(wait_until([&] { return child_count() == 1; }));
  const size_t threads = thread_count(), fds = fd_count();
  for (int i = 0; i < surfaces; ++i) {
    // The output never stops, so each surface is torn down while its reader still has data coming
    // in.
    halvane_surface_t s = make("sh -c 'while :; do echo flowing; done'");
    ASSERT_NE(s, nullptr) << i;
    ASSERT_TRUE(wait_for_text(s, "flowing")) << i << text(s);
    halvane_surface_free(s);
    halvane_app_tick(app->handle());
  }
  // A finished thread can stay listed under /proc for a moment, so this count is waited for.
  // Descriptors and children are checked at once: the free must have closed and reaped them by the
  // time it returns.
  EXPECT_TRUE(wait_until([&] { return thread_count() == threads; })) << thread_count() << " vs " << threads;
  EXPECT_EQ(fd_count(), fds);
  EXPECT_EQ(child_count(), 1u);
  halvane_surface_free(keep);
  EXPECT_EQ(child_count(), 0u);
}

TEST_F(SurfaceTest, TenSurfacesWithOutputLeaveNoThreadDescriptorOrChild) {
  start();
  expect_surfaces_leave_nothing(10);
}

// `make test-long`.
TEST_F(SurfaceTest, FiftySurfacesWithOutputLeaveNoThreadDescriptorOrChild) {
  start();
  expect_surfaces_leave_nothing(50);
}

TEST_F(SurfaceTest, TeardownFinishesWhileTheChildFloodsBellsAndTitles) {
  start();
  // Neither the host nor the test drains the application mailbox meanwhile,
  // so the pty reader ends up waiting for room in it.
  halvane_surface_t s = make("sh -c \"while :; do printf '\\a\\033]0;t\\007x'; done\"");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(wait_until([&] { return app->core().mailbox.size() >= 64; })) << app->core().mailbox.size() << text(s);
  // This must return although the reader may be stuck waiting for room in the mailbox and nobody
  // is emptying it; a teardown that simply joined that thread would hang here.
  halvane_surface_free(s);
  // What it posted is dropped with the surface.
  halvane_app_tick(app->handle());
  EXPECT_EQ(app->core().surface_count(), 0u);
}

}  // namespace
}  // namespace halvane::testing

namespace halvane::testing {
namespace {

TEST_F(SurfaceTest, PreeditKeepsOnlyCodepointsThatTakeCells) {
  start();
  halvane_surface_t s = make("sleep 1000");
  ASSERT_NE(s, nullptr);
  Surface& c = core(s);
  // Returns a copy made under the mutex, so the checks can look at it after the lock is released.
  const auto preedit = [&] {
    std::lock_guard lock(*c.mutex);
    return c.renderer_state.preedit;
  };
  const std::string text = "a\xcc\x81\xe4\xb8\xad";  // a, combining acute, a wide CJK character
  // Of the three codepoints two are kept: "a" with one cell and U+4E2D marked as wide. The accent
  // takes no cell of its own and is left out.
  halvane_surface_preedit(s, text.data(), text.size());
  ASSERT_TRUE(preedit());
  ASSERT_EQ(preedit()->size(), 2u);
  EXPECT_EQ((*preedit())[0], (renderer::PreeditCodepoint{'a', false}));
  EXPECT_EQ((*preedit())[1], (renderer::PreeditCodepoint{0x4E2D, true}));

  // Only combining marks store nothing; bad UTF-8 drops what was there.
  const std::string marks = "\xcc\x81\xcc\x82";
  halvane_surface_preedit(s, marks.data(), marks.size());
  EXPECT_FALSE(preedit());
  halvane_surface_preedit(s, text.data(), text.size());
  // The byte 0xff never occurs in valid UTF-8. The text is stored again before this call, and
  // before the empty one below, so that there is something to drop.
  halvane_surface_preedit(s, "\xff", 1);
  EXPECT_FALSE(preedit());
  halvane_surface_preedit(s, text.data(), text.size());
  halvane_surface_preedit(s, nullptr, 0);
  EXPECT_FALSE(preedit());
  halvane_surface_free(s);
}

TEST_F(SurfaceTest, ImePointSitsBelowTheCursorCellInPoints) {
  start(config_with({{"window-padding-x", "3"}, {"window-padding-y", "5"}}));
  halvane_surface_t s = make("printf 'abcd'");
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(wait_for_text(s, "abcd"));
  // The scale comes before the cursor is placed, because it changes the cell size and with it the
  // grid.
  halvane_surface_set_content_scale(s, 2.0, 2.0);
  Surface& c = core(s);
  {
    std::lock_guard lock(*c.mutex);
    c.io->terminal.set_cursor_pos(3, 5);  // row 2, column 4 zero-based
  }
  const std::string wide = "\xe4\xb8\xad";
  halvane_surface_preedit(s, wide.data(), wide.size());
  double x = 0, y = 0, width = 0, height = 0;
  halvane_surface_ime_point(s, &x, &y, &width, &height);
  const double cw = c.size.cell.width, ch = c.size.cell.height;
  EXPECT_EQ(c.size.padding.left, 6u);
  EXPECT_EQ(c.size.padding.top, 10u);
  // The point is computed in pixels and divided by the scale. With a cell of 10 by 20 and padding
  // of 6 and 10, x is (5 + 6 + 40) / 2 = 25.5 and y is (20 + 10 + 40) / 2 = 35. The wide preedit
  // makes the area two cells across.
  EXPECT_DOUBLE_EQ(x, (cw / 2 + 6 + cw * 4) / 2);
  EXPECT_DOUBLE_EQ(y, (ch + 10 + ch * 2) / 2);
  EXPECT_DOUBLE_EQ(width, 2 * cw / 2);
  EXPECT_DOUBLE_EQ(height, ch / 2);
  halvane_surface_free(s);
}

TEST_F(SurfaceTest, FontSizeChangesRightBeforeTeardownGiveEveryGridBack) {
  start();
  halvane_surface_t keep = make("sleep 1000");
  ASSERT_NE(keep, nullptr);
  const size_t grids = app->core().font_grid_set.count();
  for (int i = 0; i < 3; ++i) {
    halvane_surface_t s = make("sleep 1000");
    ASSERT_NE(s, nullptr);
    font::FaceSize size = core(s).font_size;
    // Three sizes in a row, with the free right behind them, so a grid still being swapped when
    // teardown begins must be released as well.
    for (float points : {20.0f, 21.0f, 22.0f}) {
      size.points = points;
      ASSERT_TRUE(core(s).set_font_size(size));
    }
    halvane_surface_free(s);
    EXPECT_EQ(app->core().font_grid_set.count(), grids) << i;
  }
  // The number of grids would not show an extra reference to the shared one. A count of exactly 1
  // proves that the freed surfaces returned theirs.
  EXPECT_EQ(app->core().font_grid_set.ref_count(core(keep).font_grid_key), 1u);
  halvane_surface_free(keep);
  EXPECT_EQ(app->core().font_grid_set.count(), 0u);
}

TEST_F(SurfaceTest, FocusReachesTheApplicationAndTheTerminal) {
  start();
  halvane_surface_t a = make("sleep 1000");
  halvane_surface_t b = make("sleep 1000");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The terminal keeps its own focus flag, apart from the application's record of the focused
  // surface, so both are checked. The flag is read under the mutex.
  const auto terminal_focused = [&](halvane_surface_t s) {
    std::lock_guard lock(*core(s).mutex);
    return (core(s).io->terminal.flags & terminal::Terminal::kFocused) != 0;
  };
  halvane_surface_set_focus(a, true);
  EXPECT_EQ(app->core().focused_surface(), core(a).id);
  halvane_surface_set_focus(a, false);
  EXPECT_FALSE(terminal_focused(a));
  halvane_surface_set_focus(b, true);
  EXPECT_EQ(app->core().focused_surface(), core(b).id);
  halvane_surface_set_focus(a, true);
  EXPECT_TRUE(terminal_focused(a));
  EXPECT_EQ(app->core().focused_surface(), core(a).id);
  // The focused surface going away leaves none focused.
  halvane_surface_free(a);
  // An id of 0 stands for no focused surface. The other surface does not take over by itself, even
  // though it held the focus before.
  EXPECT_EQ(app->core().focused_surface(), 0u);
  halvane_surface_set_occlusion(b, false);
  halvane_surface_set_occlusion(b, true);
  halvane_surface_free(b);
}

}  // namespace
}  // namespace halvane::testing
