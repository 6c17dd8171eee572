/*
 * Checks the window definitions as they arrive from the context thread, which covers both the
 * fixed values and their hand-over to the caller.
 */
#include "framework/desktop/app_context.h"

#include <gtest/gtest.h>
#include <pthread.h>

namespace kavel::desktop {
namespace {

TEST(AppContext, TheTwoWindowsInCreationOrder) {
  AppContext context = app_context_on_own_thread();
  // A wrong count ends the test here, since the indexing below would read past the end of a
  // shorter list.
  ASSERT_EQ(context.windows.size(), 2u);
  const WindowDefinition& main = context.windows[0];
  const WindowDefinition& launcher = context.windows[1];
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Dovrin");
  EXPECT_EQ(std::make_pair(main.width, main.height), std::make_pair(1280, 820));
  EXPECT_EQ(std::make_pair(main.min_width, main.min_height), std::make_pair(640, 480));
  EXPECT_TRUE(main.visible && main.resizable && main.decorated);
  // Joined with "or", so one set flag is enough to fail the check.
  EXPECT_FALSE(main.always_on_top || main.centred);

  EXPECT_EQ(launcher.label, "launcher");
  EXPECT_EQ(std::make_pair(launcher.width, launcher.height), std::make_pair(720, 520));
  EXPECT_EQ(std::make_pair(launcher.min_width, launcher.min_height), std::make_pair(620, 420));
  EXPECT_FALSE(launcher.visible || launcher.decorated || launcher.resizable);
  EXPECT_TRUE(launcher.centred && launcher.always_on_top && launcher.skip_taskbar);
}

}  // namespace
}  // namespace kavel::desktop
