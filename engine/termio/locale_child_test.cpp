// The locale start-up leaves is what the shells get: with LANG unset, a
// child in the engine's pty still runs in a UTF-8 locale, whatever the
// system's locale settings name.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/global.h"
#include "platform/testing/process_state.h"
#include "termio/env_map.h"
#include "termio/testing/pty_session.h"

namespace halvane::termio {
namespace {

using testing::direct;
using testing::Session;
using testing::SessionOptions;

TEST(LocaleChild, WithoutLangTheShellStillGetsAUtf8Locale) {
  const auto run = halvane::testing::run_in_child([] {
    for (const char* name : {"LANG", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANGUAGE"}) unsetenv(name);
    const char* args[] = {"halvane"};
    if (!global::state.init(args)) return 2;
    SessionOptions o;
    o.cols = 120;
    o.command = direct({"/bin/sh", "-c", "locale; printf 'charmap=%s\\n' \"$(locale charmap)\"; sleep 30"});
    o.env = process_env();  // as a surface starts its shell
    Session s(o);
    if (!s.wait_for_text("charmap=")) return 3;
    printf("%s", s.screen().c_str());
    return 0;
  });
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("charmap=UTF-8\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("LANG="), std::string::npos) << run.out;
  const size_t ctype = run.out.find("LC_CTYPE=");
  ASSERT_NE(ctype, std::string::npos) << run.out;
  const std::string line = run.out.substr(ctype, run.out.find('\n', ctype) - ctype);
  EXPECT_TRUE(line.find("UTF-8") != std::string::npos || line.find("utf8") != std::string::npos) << line;
}

}  // namespace
}  // namespace halvane::termio
