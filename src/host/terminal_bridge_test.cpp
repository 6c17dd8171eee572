/*
 * Runs TerminalBridge against a fake engine and fake views that need no display, and checks
 * view_frame as a plain function. The fakes write a line into one shared log for most calls they
 * get, so a test can compare both which calls the bridge made and in what order. A test drives the
 * bridge as the commands and the engine would, then takes the log, which also empties it for the
 * next step. Fields on the fakes make a start, a view or a next shell fail. The view_frame tests
 * go through tables of boxes, first for the rounded frame and then for the unrounded one.
 */
#include "host/terminal_bridge.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace kavel::host {
namespace {

// Records what the bridge does, one line per call, in order.
struct Log {
  std::vector<std::string> lines;
  void add(std::string line) { lines.push_back(std::move(line)); }
  // Empties the log as it returns it, so the next check sees only the calls made since. Tests also
  // call it just to drop the lines of their setup.
  std::vector<std::string> take() { return std::exchange(lines, {}); }
};

// Only the rounded frame is written, as in "10,20 300x200"; a difference in the box fields would
// not show in the log.
std::string str(const ViewFrame& f) {
  return std::to_string(f.x) + "," + std::to_string(f.y) + " " + std::to_string(f.width) + "x" +
         std::to_string(f.height);
}

// Keeps the parent and frame it was last given and logs the calls that change something. The
// bridge owns it, so the "freed" line from its destructor shows when the bridge let it go.
struct FakeView : BridgeView {
  Log& log;
  std::string name;
  void* parent_;
  ViewFrame frame_;
  bool hidden = false;
  FakeView(Log& l, std::string n, void* p, ViewFrame f) : log(l), name(std::move(n)), parent_(p), frame_(f) {}
  ~FakeView() override { log.add(name + " freed"); }
  void* parent() const override { return parent_; }
  const ViewFrame& frame() const override { return frame_; }
  void place(void* parent, const ViewFrame& f) override {
    // Logged before the new position, so a move is the first line of a show that changes the
    // parent.
    if (parent != parent_) log.add(name + " moved to another parent");
    parent_ = parent;
    frame_ = f;
    log.add(name + " at " + str(f));
  }
  void remove_from_parent() override { log.add(name + " removed"); }
  void set_hidden(bool h) override {
    hidden = h;
    log.add(name + (h ? " hidden" : " unhidden"));
  }
  void set_surface_focus(bool f) override { log.add(name + " focus " + (f ? "on" : "off")); }
  void set_surface_visible(bool v) override { log.add(name + (v ? " visible" : " occluded")); }
  void sync_surface_size() override { log.add(name + " size synced"); }
  void take_keyboard_focus() override { log.add(name + " takes keyboard focus"); }
  void hang_up() override { log.add(name + " hung up"); }
  // The bridge stores the opposite of this answer as ShellExit::at_once: false here means that
  // keys start no next shell.
  bool typed_into = true;  // a key reached the shell before it ended
  bool shell_ended() override {
    log.add(name + " ended");
    return typed_into;
  }
  bool next_fails = false;
  bool start_next_shell(const char* wd) override {
    log.add(name + " next shell in " + wd);
    return !next_fails;
  }
};

// Counts its starts and hands out fake views. The pointers in `views` own nothing: the bridge
// frees a view while its entry here stays, so after a destroy the entry must not be followed.
struct FakeEngine : BridgeEngine {
  Log& log;
  int starts = 0;
  bool start_fails = false, create_fails = false, main_thread = true;
  std::vector<FakeView*> views;
  explicit FakeEngine(Log& l) : log(l) {}
  bool on_main_thread() override { return main_thread; }
  bool start() override {
    ++starts;
    log.add("engine start");
    return !start_fails;
  }
  void update_app_focus() override { log.add("app focus"); }
  // The bridge asks for this on each show, so a test can resize the parent between two shows. The
  // page zoom stays at its default of 1.
  ParentSize parent = {1280, 800};
  ParentSize parent_size(void*) override { return parent; }
  std::unique_ptr<BridgeView> create_view(void* parent, const ViewFrame& frame, const char* wd) override {
    log.add(std::string("create in ") + wd + " at " + str(frame));
    if (create_fails) return nullptr;
    // The number counts the views ever made, as `views` is never shortened: the view after a reset
    // is "view2" even for the same project. A failed creation returns earlier and uses up no
    // number.
    auto v = std::make_unique<FakeView>(log, "view" + std::to_string(views.size() + 1), parent, frame);
    views.push_back(v.get());
    return v;
  }
};

// Only their addresses matter, as two distinct parents; the fakes never read through them.
int parent_a, parent_b;

// The order of the members matters: they are destroyed from the last to the first, so the bridge
// frees its views while the log they write to still exists.
struct TerminalBridgeTest : ::testing::Test {
  Log log;
  FakeEngine engine{log};
  TerminalBridge bridge{engine};
};

TEST_F(TerminalBridgeTest, FirstShowStartsTheEngineAndCreatesTheView) {
  ASSERT_TRUE(bridge.show(&parent_a, 1, "/p", 10, 20, 300, 200));
  // The new view gets its frame through create_view, so no separate placing is logged. The last
  // five lines are present(), which runs in full on every successful show.
  EXPECT_EQ(log.take(), (std::vector<std::string>{"engine start", "create in /p at 10,20 300x200", "view1 unhidden",
                                                  "app focus", "view1 visible", "view1 size synced",
                                                  "view1 takes keyboard focus"}));
  // The page reports the box again as it moves: the same view is placed anew.
  ASSERT_TRUE(bridge.show(&parent_a, 1, "/elsewhere", 15, 25, 310, 210));
  EXPECT_EQ(log.take(), (std::vector<std::string>{"view1 at 15,25 310x210", "view1 unhidden", "app focus",
                                                  "view1 visible", "view1 size synced", "view1 takes keyboard focus"}));
  // A second project gets only its own view.
  ASSERT_TRUE(bridge.show(&parent_a, 2, "/q", 0, 0, 5, 5));
  EXPECT_EQ(engine.starts, 1);
  EXPECT_EQ(engine.views.size(), 2u);
}

TEST_F(TerminalBridgeTest, AViewInAnotherParentMovesOver) {
  ASSERT_TRUE(bridge.show(&parent_a, 1, "/p", 0, 0, 10, 10));
  log.take();
  ASSERT_TRUE(bridge.show(&parent_b, 1, "/p", 0, 0, 10, 10));
  EXPECT_EQ(log.take().front(), "view1 moved to another parent");
  EXPECT_EQ(engine.views[0]->parent(), &parent_b);
}

TEST_F(TerminalBridgeTest, HideKeepsTheViewAndShowBringsItBack) {
  bridge.hide(1);  // before the engine started: nothing
  EXPECT_TRUE(log.take().empty());
  ASSERT_TRUE(bridge.show(&parent_a, 1, "/p", 0, 0, 10, 10));
  log.take();
  bridge.hide(1);
  // The surface gives up the focus as well, which hiding the widget alone would not show here.
  EXPECT_EQ(log.take(), (std::vector<std::string>{"view1 hidden", "view1 focus off", "view1 occluded"}));
  ASSERT_TRUE(bridge.show(&parent_a, 1, "/p", 0, 0, 10, 10));
  EXPECT_EQ(engine.views.size(), 1u);
  EXPECT_FALSE(engine.views[0]->hidden);
  EXPECT_EQ(log.take().back(), "view1 takes keyboard focus");
}

TEST_F(TerminalBridgeTest, ResetEndsTheViewAndTheNextShowStartsAnew) {
  ASSERT_TRUE(bridge.show(&parent_a, 1, "/p", 0, 0, 10, 10));
  log.take();
  bridge.destroy(1);
  // The view leaves its parent before it is freed; the other order would call into a view that is
  // gone.
  EXPECT_EQ(log.take(), (std::vector<std::string>{"view1 removed", "view1 freed"}));
  EXPECT_EQ(bridge.view(1), nullptr);
  bridge.destroy(1);  // no view: nothing
  EXPECT_TRUE(log.take().empty());
  ASSERT_TRUE(bridge.show(&parent_a, 1, "/new", 0, 0, 10, 10));
  EXPECT_EQ(log.take()[0], "create in /new at 0,0 10x10");
  EXPECT_EQ(engine.starts, 1);
}

TEST_F(TerminalBridgeTest, HideAllHidesEveryViewAlsoHiddenOnes) {
  ASSERT_TRUE(bridge.show(&parent_a, 1, "/p", 0, 0, 10, 10));
  ASSERT_TRUE(bridge.show(&parent_a, 2, "/q", 0, 0, 10, 10));
  bridge.hide(1);
  log.take();
  bridge.hide_all();
  // The bridge does not check whether a view is hidden already, so view1 gets its three calls
  // again. The order is that of the project ids, the map's keys.
  EXPECT_EQ(log.take(), (std::vector<std::string>{"view1 hidden", "view1 focus off", "view1 occluded", "view2 hidden",
                                                  "view2 focus off", "view2 occluded"}));
}

TEST_F(TerminalBridgeTest, RefusedShows) {
  engine.start_fails = true;
  EXPECT_FALSE(bridge.show(&parent_a, 1, "/p", 0, 0, 10, 10));
  EXPECT_FALSE(bridge.show(&parent_a, 1, "/p", 0, 0, 10, 10));
  EXPECT_EQ(engine.starts, 2);  // a failed start is run again in full
  EXPECT_FALSE(bridge.started());
  engine.start_fails = false;
  engine.create_fails = true;
  // The engine starts this time and stays started, but a view that could not be created is not
  // entered in the map.
  EXPECT_FALSE(bridge.show(&parent_a, 1, "/p", 0, 0, 10, 10));
  EXPECT_EQ(bridge.view(1), nullptr);
  engine.create_fails = false;
  log.take();
  // The fakes would let a show succeed again from here on, so the refusals come from the bridge's
  // own checks. These run before any call that logs, hence the empty log below.
  EXPECT_FALSE(bridge.show(nullptr, 1, "/p", 0, 0, 10, 10));
  EXPECT_FALSE(bridge.show(&parent_a, 1, nullptr, 0, 0, 10, 10));
  engine.main_thread = false;
  EXPECT_FALSE(bridge.show(&parent_a, 1, "/p", 0, 0, 10, 10));
  EXPECT_TRUE(log.take().empty());
}

TEST_F(TerminalBridgeTest, AnEndedShellIsToldAndTheNextKeyStartsANewOneInItsPlace) {
  std::vector<std::string> told;
  bridge.on_shell_exited = [&](int64_t id, const ShellExit& e) {
    told.push_back("exited " + std::to_string(id) + " status " + std::to_string(e.status) +
                   (e.closed ? " closed" : ""));
  };
  bridge.on_shell_restarted = [&](int64_t id) { told.push_back("restarted " + std::to_string(id)); };
  ASSERT_TRUE(bridge.show(&parent_a, 1, "/p", 10, 20, 300, 200));
  ASSERT_TRUE(bridge.show(&parent_a, 1, "/q", 15, 25, 310, 210));  // a later directory is not used
  FakeView* view = engine.views[0];

  // A shell that ends by itself is told as an exit.
  log.take();
  bridge.shell_exited(view, 3);
  EXPECT_EQ(told, std::vector<std::string>{"exited 1 status 3"});
  // The third field, at_once, is left at false, because the fake says a key had reached the shell.
  EXPECT_EQ(bridge.shell_exit(1), (ShellExit{3, false}));
  EXPECT_EQ(log.take(), std::vector<std::string>{"view1 ended"}) << "the ended shell's message stays on screen";

  // A key there: the next shell, in the same view, which keeps its place and the keyboard.
  bridge.next_shell_wanted(view);
  // The directory is the one from the show that created the view, not the "/q" of the later show.
  EXPECT_EQ(log.take(), std::vector<std::string>{"view1 next shell in /p"});
  EXPECT_EQ(engine.views.size(), 1u);
  EXPECT_EQ(bridge.view(1), view);
  EXPECT_EQ(bridge.shell_exit(1), std::nullopt);
  EXPECT_EQ(told.back(), "restarted 1");
  bridge.next_shell_wanted(view);  // it runs: nothing more
  EXPECT_TRUE(log.take().empty());

  // A close hangs up on the running shell; its end is told as the close it was.
  bridge.close_requested(view);
  EXPECT_EQ(log.take(), (std::vector<std::string>{"view1 hung up"}));
  // 129 is 128 plus 1, the number of SIGHUP. The project was noted as closing by the request
  // above, and this exit uses that note up.
  bridge.shell_exited(view, 129);
  EXPECT_EQ(told.back(), "exited 1 status 129 closed");
  EXPECT_EQ(bridge.shell_exit(1), (ShellExit{129, true}));
  bridge.close_requested(view);  // a close of the ended shell starts the next too
  // The first line was logged by the exit above, the second by the close request.
  EXPECT_EQ(log.take(), (std::vector<std::string>{"view1 ended", "view1 next shell in /p"}));
  bridge.shell_exited(view, 0);
  EXPECT_EQ(told.back(), "exited 1 status 0") << "the next shell's own end is no close";

  // Reports about a view that is gone change nothing.
  bridge.destroy(1);
  log.take();
  const size_t count = told.size();
  // The bridge holds no view now, so the lookup finds no project and returns before the pointer is
  // followed.
  bridge.shell_exited(view, 0);
  EXPECT_TRUE(log.take().empty());
  EXPECT_EQ(told.size(), count);
}

TEST_F(TerminalBridgeTest, WhenTheNewShellCannotStartTheEndedOneStays) {
  ASSERT_TRUE(bridge.show(&parent_a, 1, "/p", 0, 0, 10, 10));
  bridge.shell_exited(engine.views[0], 0);
  engine.views[0]->next_fails = true;
  log.take();
  bridge.next_shell_wanted(engine.views[0]);
  EXPECT_EQ(log.take(), std::vector<std::string>{"view1 next shell in /p"});
  EXPECT_EQ(bridge.view(1), engine.views[0]);
  // The exit is erased only after a successful start, so another key can try again.
  EXPECT_TRUE(bridge.shell_exit(1).has_value());
  // A reset forgets the ended shell.
  bridge.destroy(1);
  EXPECT_EQ(bridge.shell_exit(1), std::nullopt);
}

// A shell that ends before any key reached it (nologin) is told once: keys
// there start no other, only a new session does.
TEST_F(TerminalBridgeTest, AShellThatEndsBeforeTakingAKeyIsNotStartedAgainByKeys) {
  std::vector<ShellExit> told;
  bridge.on_shell_exited = [&](int64_t, const ShellExit& e) { told.push_back(e); };
  ASSERT_TRUE(bridge.show(&parent_a, 1, "/p", 0, 0, 10, 10));
  FakeView* view = engine.views[0];
  view->typed_into = false;
  bridge.shell_exited(view, 1);
  // Status 1, not closed, ended at once. The last value is what makes both key requests below do
  // nothing.
  EXPECT_EQ(told, (std::vector<ShellExit>{{1, false, true}}));
  log.take();
  bridge.next_shell_wanted(view);
  bridge.next_shell_wanted(view);
  EXPECT_TRUE(log.take().empty());
  EXPECT_EQ(told.size(), 1u);
  bridge.destroy(1);
  ASSERT_TRUE(bridge.show(&parent_a, 1, "/p", 0, 0, 10, 10));
  EXPECT_EQ(engine.views.size(), 2u) << "a new session starts one";
}

TEST(ViewFrame, AtLeastOnePixelAndWithinTheParent) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // A parent extent of 0 counts as not known yet, and 8192 becomes the limit on that axis.
  const ParentSize window{1280, 800}, unsized{};
  struct Case {
    double x, y, w, h;
    ParentSize parent;
    ViewFrame frame;
  };
  // Both edges are rounded and the size is their difference. With x 10.2, width 10.2 and zoom 1.5
  // the edges are 15.3 and 30.6, so 15 and 31, a width of 16; rounding the width of 15.3 by itself
  // would give 15 and could leave a gap to the next box. A start that is not finite is replaced by
  // its clamped edge before the length is added: -inf becomes -800, and an infinite height is then
  // cut to 800.
  const Case cases[] = {
      {10, 20, 300, 200, window, {10, 20, 300, 200}},
      {10, 20, 0, 0, window, {10, 20, 1, 1}},
      {0.4, 0.6, 10.5, 0.5, window, {0, 1, 11, 1}},
      {1, 2, nan, nan, window, {1, 2, 1, 1}},
      // Half above the window's top: kept as it is.
      {10, -150, 640, 300, window, {10, -150, 640, 300}},
      {nan, -inf, -5, inf, window, {0, -800, 1, 800}},
      {1e300, -1e300, 1e308, 1e308, window, {1280, -800, 1280, 800}},
      {0, 0, 5000, 5000, unsized, {0, 0, 5000, 5000}},
      {0, 0, 1e308, 1e308, unsized, {0, 0, 8192, 8192}},
      // A zoomed page: its CSS pixels are the parent's times the zoom, and
      // each edge goes to its nearest pixel.
      {10, 20, 300, 200, {1280, 800, 2}, {20, 40, 600, 400}},
      {10.2, 0.3, 10.2, 10.2, {1280, 800, 1.5}, {15, 0, 16, 16}},
      {100, 100, 2000, 2000, {1280, 800, 0.5}, {50, 50, 1000, 800}},
      {10, 20, 300, 200, {1280, 800, std::numeric_limits<double>::quiet_NaN()}, {10, 20, 300, 200}},
  };
  for (const auto& c : cases) {
    const ViewFrame f = view_frame(c.x, c.y, c.w, c.h, c.parent);
    // Rebuilt from the four integers so that the box fields have their defaults on both sides and
    // only the rounded frame is compared.
    EXPECT_EQ((ViewFrame{f.x, f.y, f.width, f.height}), c.frame) << c.x << " " << c.y;
  }
}

// The box unrounded, where it is within the parent: a view at a finer scale
// than the parent's pixels covers it to the device pixel.
TEST(ViewFrame, KeepsTheBoxUnroundedWhereItIsInRange) {
  const ParentSize window{1280, 800};
  struct Case {
    double x, y, w, h;
    ParentSize parent;
    double box_x, box_y, box_width, box_height;
  };
  // Each axis is decided by itself: in the third case the width is cut from 5000 to 1280 and the
  // rounded frame is used, while the height keeps its 300.5. A start of 264.5 rounds to 265,
  // exactly the half pixel that is still accepted.
  const Case cases[] = {
      {264.5, 60.25, 976, 400.5, window, 264.5, 60.25, 976, 400.5},
      {10.2, 0.3, 10.2, 10.2, {1280, 800, 1.5}, 15.3, 0.45, 15.3, 15.3},
      // Clamped to the parent, or less than a pixel: the rounded frame.
      {0, 0, 5000, 300.5, window, 0, 0, 1280, 300.5},
      {10, 20, 0.5, 0.25, window, 10, 20, 1, 1},
  };
  for (const auto& c : cases) {
    const ViewFrame f = view_frame(c.x, c.y, c.w, c.h, c.parent);
    // Compared with a tolerance, since products such as 10.2 * 1.5 are not exact in binary.
    EXPECT_NEAR(f.box_x, c.box_x, 1e-9) << c.x;
    EXPECT_NEAR(f.box_y, c.box_y, 1e-9) << c.y;
    EXPECT_NEAR(f.box_width, c.box_width, 1e-9) << c.w;
    EXPECT_NEAR(f.box_height, c.box_height, 1e-9) << c.h;
  }
}

TEST_F(TerminalBridgeTest, AViewIsNeverLargerThanItsWindow) {
  ASSERT_TRUE(bridge.show(&parent_a, 1, "/p", 0, 0, 1e308, 1e308));
  // Index 1, because the engine's start is logged first.
  EXPECT_EQ(log.take()[1], "create in /p at 0,0 1280x800");
  engine.parent = {640, 480};
  ASSERT_TRUE(bridge.show(&parent_a, 1, "/p", 100, 50, 2000, 2000));
  // The limit is on the size, not on the far edge: the view keeps its start at 100,50 and so
  // reaches past the 640x480 parent.
  EXPECT_EQ(log.take()[0], "view1 at 100,50 640x480");
}

}  // namespace
}  // namespace kavel::host
