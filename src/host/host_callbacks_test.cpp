#include "host/host_callbacks.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "host/engine.h"
#include "test_support.h"

namespace kavel::host {
namespace {

TEST(HostCallbacks, OnlyWebMailAndExistingFilesMayBeOpened) {
  dovrin_test::TempDir dir;
  std::string file = (dir.path() / "notes.txt").string();
  dovrin_test::write_file(dir.path() / "notes.txt", "x");
  struct Case {
    std::string url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://example.org/a?b=c", true},
      {"HTTP://example.org", true},
      {"mailto:someone@example.org", true},
      {"file://" + file, true},
      {"file://" + file + ".missing", false},
      {"javascript:alert(1)", false},
      {"smb://host/share", false},
      {"-e", false},
      {"--help", false},
      {"not a url", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(may_open_url(c.url.c_str()), c.allowed) << c.url;
  EXPECT_FALSE(may_open_url(nullptr));
}

TEST(HostCallbacks, ActionsOtherThanOpeningAllowedLinksAreNotHandled) {
  halvane_target app_target{HALVANE_TARGET_APP, nullptr};
  halvane_action bell{};
  bell.kind = HALVANE_ACTION_RING_BELL;
  EXPECT_FALSE(kavel_action(nullptr, app_target, bell));
  halvane_action open{};
  open.kind = HALVANE_ACTION_OPEN_URL;
  EXPECT_FALSE(kavel_action(nullptr, app_target, open));  // no URL
  const char refused[] = "javascript:alert(1)";
  open.action.open_url = {HALVANE_OPEN_URL_KIND_TEXT, refused, sizeof refused - 1};
  EXPECT_FALSE(kavel_action(nullptr, app_target, open));
  // A NUL inside the length would hide the rest from the checks.
  const char hidden[] = "https://a\0javascript:x";
  open.action.open_url = {HALVANE_OPEN_URL_KIND_TEXT, hidden, sizeof hidden - 1};
  EXPECT_FALSE(kavel_action(nullptr, app_target, open));
}

// Of what key bindings may ask, the host performs only opening a URL.
TEST(HostCallbacks, TheHostPerformsNoTabWindowOrSearchAction) {
  for (uint32_t kind : {HALVANE_ACTION_NEW_TAB, HALVANE_ACTION_GOTO_TAB, HALVANE_ACTION_NEW_WINDOW,
                        HALVANE_ACTION_START_SEARCH, HALVANE_ACTION_NEW_SPLIT, HALVANE_ACTION_QUIT})
    EXPECT_FALSE(kHostCallbacks.performs(nullptr, kind)) << kind;
  EXPECT_TRUE(kHostCallbacks.performs(nullptr, HALVANE_ACTION_OPEN_URL));
}

// An ended shell: the page tells it (what a key does included), so the
// engine writes no line of its own into the terminal.
TEST(HostCallbacks, TheHostTellsOfAnEndedShell) {
  halvane_target target{HALVANE_TARGET_SURFACE, nullptr};
  halvane_action exited{};
  exited.kind = HALVANE_ACTION_SHOW_CHILD_EXITED;
  exited.action.child_exited = {3, 1000};
  EXPECT_TRUE(kavel_action(nullptr, target, exited));
}

TEST(HostCallbacks, WakeUpsFromEngineThreadsEachQueueATick) {
  ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([] { kavel_wakeup(nullptr); });
  for (auto& t : threads) t.join();
  // Before the engine exists the ticks do nothing.
  int dispatched = 0;
  while (g_main_context_iteration(nullptr, FALSE)) ++dispatched;
  EXPECT_GE(dispatched, 1);
  EXPECT_EQ(engine_app(), nullptr);
  g_main_context_release(g_main_context_default());
}

TEST(HostEngine, StartsOnceAndKeepsItsApplication) {
  dovrin_test::TempDir home;
  setenv("XDG_CONFIG_HOME", (home.path() / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home.path() / "data").c_str(), 1);
  ASSERT_TRUE(start_engine());
  halvane_app_t app = engine_app();
  ASSERT_NE(app, nullptr);
  EXPECT_TRUE(start_engine());
  EXPECT_EQ(engine_app(), app);
  kavel_tick(nullptr);  // an empty mailbox: nothing happens
}

}  // namespace
}  // namespace kavel::host
