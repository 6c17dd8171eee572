#include "platform/open_url.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/testing/process_state.h"
#include "test_wait.h"

namespace halvane::os {
namespace {

// Runs open_url with a small script as the opener, which records what it was given, and checks
// that unusable URLs are refused.
TEST(OpenUrl, HandsTheUrlToTheOpenerAsOneArgument) {
  halvane::testing::ScratchDir dir;
  const std::string opener = dir.path().string() + "/opener";
  const std::string seen = dir.path().string() + "/seen";
  // The script writes to a temporary name and renames it, so once "seen" exists its text is
  // complete.
  dir.write("opener", "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > " + seen + ".tmp && mv " + seen + ".tmp " + seen + "\n");
  chmod(opener.c_str(), 0755);

  // A shell would split this at the space and run the rest. The expected "1|" is the script's
  // argument count.
  const std::string url = "https://example.com/a b;$(touch x)";
  ASSERT_TRUE(open_url(url, opener.c_str()).ok());
  auto deadline = std::chrono::steady_clock::now() + test_wait::kHangLimit;
  while (!std::ifstream(seen) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ostringstream text;
  text << std::ifstream(seen).rdbuf();
  EXPECT_EQ(text.str(), "1|" + url);
}

TEST(OpenUrl, OptionLookingUrlsAreRefused) {
  EXPECT_EQ(open_url("--help", "/bin/false").error(), Error::InvalidArgument);
  EXPECT_EQ(open_url("", "/bin/false").error(), Error::InvalidArgument);
}

}  // namespace
}  // namespace halvane::os
