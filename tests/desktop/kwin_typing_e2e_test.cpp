// Typing into a project's terminal on KWin: the real dovrin on a headless
// kwin_wayland at scale 1 and 2, bash in the embedded terminal, keys pressed
// through KWin's fake input as a person presses them on the layout KWin was
// given (Shift and AltGr held where the layout needs them), and bash's
// prompt line on the screen text seam showing exactly what was typed: every
// printable ASCII character on the US layout, a German layout's own letters
// and its AltGr characters on the German one. One KWin and one app start for
// each scale and layout.

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "desktop_session.h"
#include "kwin_desktop.h"
#include "test_support.h"

namespace desktop_test {
namespace {

struct TypingCase {
  double scale;
  std::string layout;
  std::vector<std::string> texts;  // each typed at an empty prompt
};

std::string printable_ascii(char first, char last) {
  std::string text;
  for (char c = first; c <= last; ++c) text += c;
  return text;
}

// A third of the printable ASCII set at a time: with the prompt it fits the
// terminal's width at scale 2.
const TypingCase kCases[] = {
    {1, "us", {printable_ascii(0x20, 0x3F), printable_ascii(0x40, 0x5F), printable_ascii(0x60, 0x7E)}},
    {2, "us", {printable_ascii(0x20, 0x3F), printable_ascii(0x40, 0x5F), printable_ascii(0x60, 0x7E)}},
    // z and y swapped, umlauts and ß on their own keys, @ and € with AltGr.
    {1, "de", {"zyäöüß@€"}},
    {2, "de", {"zyäöüß@€"}},
};

struct KwinSession {
  KwinDesktop desktop;
  dovrin_test::TempDir project;
  dovrin_test::TempDir screens;
  std::unique_ptr<DovrinDesktop> dovrin;
  Rect window;

  explicit KwinSession(const TypingCase& c) : desktop(DesktopOptions{1280, 800, c.scale, c.layout}) {
    auto env = desktop.client_env();
    env["SHELL"] = "/bin/bash";
    // bash shows what is not ASCII only in a UTF-8 locale.
    env["LANG"] = "C.UTF-8";
    env["DOVRIN_TEST_TERMINAL_SCREENS"] = screens.path().string();
    dovrin = std::make_unique<DovrinDesktop>(env);
    std::ofstream(dovrin->engine_config()) << "command = /bin/bash --norc --noprofile\n";
    if (!dovrin->wait_started()) throw std::runtime_error("dovrin did not start: " + dovrin->error_output());
    std::optional<Rect> found;
    if (!eventually([&] { return (found = desktop.window_rect("Dovrin")) && found->width > 0; }))
      throw std::runtime_error("the main window never showed: " + dovrin->error_output() + desktop.log());
    window = *found;
    const std::string box = R"({"projectId":1,"workingDirectory":")" + project.path().string() +
                            R"(","x":20,"y":40,"width":580,"height":300})";
    Reply shown = dovrin->call(dovrin->main_token(), "show_embedded_terminal", box);
    if (shown.status != 200) throw std::runtime_error("no terminal: " + shown.body);
    if (!eventually([&] { return typed().has_value(); }))
      throw std::runtime_error("no prompt: [" + screen() + "] " + dovrin->error_output());
    if (!eventually([&] { return desktop.focused("Dovrin"); }))
      throw std::runtime_error("the main window never had the keyboard");
  }

  std::string screen() const { return terminal_screen(screens.path(), 1); }
  // What stands after bash's prompt on the screen's last prompt line;
  // nothing before the first prompt.
  std::optional<std::string> typed() const {
    static const std::regex prompt("^bash-[0-9.]+# (.*)$");
    std::optional<std::string> last;
    std::istringstream rows(screen());
    std::smatch match;
    for (std::string row; std::getline(rows, row);)
      if (std::regex_match(row, match, prompt)) last = match[1];
      else if (row.starts_with("bash-") && row.ends_with("#")) last = "";  // its space trimmed
    return last;
  }
};

class KwinTyping : public ::testing::TestWithParam<TypingCase> {};

TEST_P(KwinTyping, ThePromptShowsExactlyWhatWasTyped) {
  const TypingCase& c = GetParam();
  KwinSession s(c);

  // The output runs at the case's scale: a capture of the window has the
  // scale's pixels for each of its logical ones.
  const auto image = s.desktop.pixels(s.window);
  ASSERT_TRUE(image.has_value()) << "no capture of the window\n" << s.desktop.log();
  EXPECT_EQ(image->width, int(s.window.width * c.scale));
  EXPECT_EQ(image->height, int(s.window.height * c.scale));

  for (const std::string& text : c.texts) {
    ASSERT_TRUE(s.desktop.key("u", kCtrl));  // readline: the line emptied
    ASSERT_TRUE(eventually([&] { return s.typed() == ""; })) << s.screen();
    // A last character the text lacks: once the prompt ends with it, every
    // key before it has been read, the lost and the wrong ones too.
    const std::string last = text.find('x') == std::string::npos ? "x" : "1";
    ASSERT_TRUE(s.desktop.type(text + last)) << "not typed on " << c.layout << ": " << text;
    std::optional<std::string> shown;
    EXPECT_TRUE(eventually([&] { return (shown = s.typed()) && shown->ends_with(last); }))
        << "typed [" << text << last << "], the prompt shows [" << shown.value_or("") << "]\n"
        << s.screen();
    EXPECT_EQ(shown.value_or(""), text + last) << s.screen();
  }
}

std::string case_name(const ::testing::TestParamInfo<TypingCase>& info) {
  return info.param.layout + "_scale" + std::to_string(int(info.param.scale));
}

INSTANTIATE_TEST_SUITE_P(ScalesAndLayouts, KwinTyping, ::testing::ValuesIn(kCases), case_name);

}  // namespace
}  // namespace desktop_test
