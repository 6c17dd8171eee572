/*
 * Tests the conversion of language tags by direct calls, and ensure_locale by the environment,
 * locale and log lines it ends with. The latter runs through ensure_in_child, because the
 * environment and the C locale belong to the whole process and changes would leak into other
 * tests. Settings come from a scratch file, so the machine's own files play no part.
 */
#include "platform/locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

#include "platform/global.h"
#include "platform/test_support.h"

namespace halvane::locale {
namespace {

using halvane::testing::run_in_child;
using halvane::testing::ScratchDir;
using halvane::testing::set_env;

TEST(Locale, PreferredLanguagesBecomeTheLanguageList) {
  struct Case {
    std::vector<std::string> tags;
    std::string expected;
  } cases[] = {
      {{"en-US", "ja-JP"}, "en_US.UTF-8:ja_JP.UTF-8"},
      {{"zh-Hans-SG", "zh-Hant-HK", "zh-Hant-CN"}, "zh_SG.UTF-8:zh_HK.UTF-8:zh_TW.UTF-8"},
      {{"zh-Hans-CN"}, "zh_CN.UTF-8"},
      {{"zh-Hant-MO"}, "zh_MO.UTF-8"},
      {{"zh-Hans"}, "zh_CN.UTF-8"},
      {{"de"}, "de.UTF-8"},
      {{"sr-Latn-RS"}, "sr_RS@latin.UTF-8"},
      {{"pt_BR"}, "pt_BR.UTF-8"},
      {{}, ""},
  };
  // The last case has no tags: that is a success with an empty string, not an error.
  for (const auto& c : cases) {
    auto list = language_list(c.tags);
    ASSERT_TRUE(list.ok());
    EXPECT_EQ(*list, c.expected);
  }
}

TEST(Locale, TooLongALanguageListIsNoSpaceLeft) {
  // The first entry "en_US.UTF-8" takes 11 bytes and each later one 12 with its colon. After 85
  // entries the list has 1,019 bytes; the next would make 1,031, beyond the limit of 1,024.
  std::vector<std::string> tags(200, "en-US");
  auto list = language_list(tags);
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error(), Error::NoSpaceLeft);
}

// ensure_locale in a child with LANG given and a system settings file; prints
// the environment and locale it ended with.
testing::ChildRun ensure_in_child(std::optional<std::string> lang, const std::string& settings_file) {
  return run_in_child([&] {
    // An inherited LC_ALL or LC_CTYPE would count as the user's choice and change the path taken,
    // and an inherited LANGUAGE would show up in the output.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANGUAGE"}) unsetenv(name);
    set_env("LANG", lang);
    // Log lines must go to standard error, where the tests compare them.
    global::state.log_sinks = {.stderr = true, .syslog = false};
    ensure_locale(SystemSources{{settings_file}});
    const char* now = getenv("LANG");
    const char* language = getenv("LANGUAGE");
    // With a null name setlocale only reports the current locale and changes nothing.
    printf("LANG=%s\nLANGUAGE=%s\nlocale=%s\n", now ? now : "(unset)", language ? language : "(unset)",
           setlocale(LC_ALL, nullptr));
    return 0;
  });
}

TEST(Locale, ValidLangIsUsedWithoutAskingTheSystem) {
  ScratchDir dir;
  // The file deliberately disagrees with LANG: had it been read, LANGUAGE would be set in the
  // output.
  dir.write("locale", "LANG=de_CH.UTF-8\nLANGUAGE=de_CH:de\n");
  auto run = ensure_in_child("C.UTF-8", dir.path() + "/locale");
  EXPECT_EQ(run.out, "LANG=C.UTF-8\nLANGUAGE=(unset)\nlocale=C.UTF-8\n");
  // Comparing the entire text also shows that no warning was logged.
  EXPECT_EQ(run.err, "info(os_locale): setlocale from env result=C.UTF-8\n");
}

TEST(Locale, MissingLocaleFallsBackAndStillStarts) {
  ScratchDir dir;
  // LANG is given, so the settings are not consulted. The unknown name makes the first setlocale
  // fail, and LANG is then removed.
  auto run = ensure_in_child("xx_YY.UTF-8", dir.path() + "/none");
  // No LANG, no system default: the C locale, so the fallback applies.
  EXPECT_NE(run.err.find("setlocale after unset lang result=C\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("warning(os_locale): setlocale failed with LANG and system default. "
                         "Falling back to en_US.UTF-8\n"),
            std::string::npos);
  EXPECT_NE(run.err.find("setlocale default result="), std::string::npos) << run.err;
  // Whichever fallback the machine has (en_US.UTF-8, else C.UTF-8) is in LANG.
  EXPECT_TRUE(run.out.starts_with("LANG=en_US.UTF-8\n") || run.out.starts_with("LANG=C.UTF-8\n")) << run.out;
}

TEST(Locale, EmptyLangIsDerivedFromTheSystemSettings) {
  ScratchDir dir;
  // Covers a comment line, a quoted value, and an entry with its own codeset, which must come out
  // with a single ".UTF-8".
  dir.write("locale", "# generated\nLANG=\"de_CH.UTF-8\"\nLANGUAGE=de_CH:fr_CH.UTF-8:en\n");
  auto run = ensure_in_child("", dir.path() + "/locale");
  EXPECT_NE(run.err.find("info(os_locale): detected system locale=de_CH.UTF-8\n"), std::string::npos) << run.err;
  // Only LANGUAGE and the log are checked. Where de_CH.UTF-8 is not installed, ensure_locale
  // replaces LANG with a fallback but leaves LANGUAGE alone.
  EXPECT_NE(run.out.find("LANGUAGE=de_CH.UTF-8:fr_CH.UTF-8:en.UTF-8\n"), std::string::npos) << run.out;
}

TEST(Locale, SystemLocaleWithoutCountryOnlyWarns) {
  ScratchDir dir;
  dir.write("locale", "LANG=C.UTF-8\n");
  auto run = ensure_in_child(std::nullopt, dir.path() + "/locale");
  EXPECT_NE(run.err.find("warning(os_locale): languageCode or countryCode not found. Locale may be incorrect.\n"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find("LANGUAGE=(unset)\n"), std::string::npos);
}

}  // namespace
}  // namespace halvane::locale
