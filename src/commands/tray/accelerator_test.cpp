#include "commands/tray/accelerator.h"

#include <gtest/gtest.h>

namespace kavel {
namespace {

TEST(Accelerator, InGtkSyntax) {
  struct Case {
    const char* from;
    std::optional<std::string> to;
  } cases[] = {
      {"Alt+Space", "<Alt>space"},
      {"CommandOrControl+Shift+D", "<Control><Shift>d"},
      {"CmdOrCtrl+Q", "<Control>q"},
      {"Q", "q"},
      {"Hyper+Q", std::nullopt},
      {"Alt+", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(gtk_accelerator(c.from), c.to) << c.from;
}

}  // namespace
}  // namespace kavel
