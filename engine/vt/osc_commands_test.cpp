/*
 * Checks the non-colour OSC commands from input string to described result. Rows given to
 * testing::check hold the string, a text describing the command ("none" if there is none) and the
 * expected log lines, so a {} at the end demands silence. The prompt option reader and the pointer
 * shape lookup take plain text and are called directly, without a parser.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vt/osc.h"
#include "vt/testing/osc_strings.h"

namespace halvane::vt {
namespace {

using testing::check;

// Only the first semicolon separates number and text. The pointer name stays "hand" as received,
// and nothing is decoded in the directory URL.
TEST(OscCommands, TitlesIconAndWorkingDirectory) {
  check({
      {"0;a;b", "title 'a;b'", {}},
      {"2;", "title ''", {}},
      {"2;Caf\xc3\xa9", "title 'Caf\xc3\xa9'", {}},
      {"1;icon", "icon 'icon'", {}},
      {"7;file://host/home/me/My%20Files", "pwd 'file://host/home/me/My%20Files'", {}},
      {"22;hand", "mouse_shape 'hand'", {}},
  });
}

// The selection is a single letter, so "pc" is refused, and so is a letter with no semicolon after
// it.
TEST(OscCommands, Clipboard) {
  check({
      {"52;;aGk=", "clipboard c 'aGk='", {}},
      {"52;c;aGk=", "clipboard c 'aGk='", {}},
      {"52;p;?", "clipboard p '?'", {}},
      {"52;s;", "clipboard s ''", {}},
      {"52;pc;x", "none", {}},
      {"52;", "none", {}},
      {"52;c", "none", {}},
  });
}

// The last rows fix how option errors differ: an unknown key is logged and skipped, while an entry
// without "=", or an empty one, silently hides the id after it.
TEST(OscCommands, Hyperlinks) {
  check({
      {"8;;x", "link - 'x'", {}},
      {"8;;http://example.com/a;b:c", "link - 'http://example.com/a;b:c'", {}},
      {"8;id=x1;http://example.com", "link 'x1' 'http://example.com'", {}},
      {"8;id=a:id=b;u", "link 'b' 'u'", {}},
      {"8;id=a:id=;u", "link 'a' 'u'", {}},
      {"8;;", "link_end", {}},
      {"8;id=;", "link_end", {}},
      {"8;id=x;", "none", {}},
      {"8;nosemicolon", "none", {}},
      {"8;foo=1:id=a;u", "link 'a' 'u'", {"osc_hyperlink: unknown hyperlink option: 'foo'"}},
      {"8;bar:id=a;u", "link - 'u'", {}},
      {"8;:id=a;u", "link - 'u'", {}},
  });
}

// The digit after "prompt" is the value of Action, so reordering that enum breaks these rows: L is
// 0, A is 1 and D is 7.
TEST(OscCommands, SemanticPrompts) {
  check({
      {"133;A", "prompt 1 ''", {}},
      {"133;A;k=s", "prompt 1 'k=s'", {}},
      {"133;B", "prompt 4 ''", {}},
      {"133;C", "prompt 6 ''", {}},
      {"133;D;0", "prompt 7 '0'", {}},
      {"133;I", "prompt 5 ''", {}},
      {"133;N;aid=1", "prompt 2 'aid=1'", {}},
      {"133;P;k=r", "prompt 3 'k=r'", {}},
      {"133;L", "prompt 0 ''", {}},
      {"133;L;x", "none", {}},
      {"133;Ax", "none", {}},
      {"133;Z", "none", {}},
      {"133;", "none", {}},
  });
}

TEST(OscCommands, ReadOptionOfSemanticPrompt) {
  using K = osc::parsers::semantic_prompt::PromptKind;
  const auto read = osc::parsers::semantic_prompt::Command::read_option;
  EXPECT_EQ(read("aid=1;k=c"), K::continuation);
  EXPECT_EQ(read("k=cc;k=i"), std::nullopt);
  EXPECT_EQ(read("x;k=r"), K::right);
  EXPECT_EQ(read("k=i"), K::initial);
  EXPECT_EQ(read(";;k=s"), K::secondary);
  EXPECT_EQ(read("k=z;k=i"), std::nullopt);
  EXPECT_EQ(read("kk=i"), std::nullopt);
  EXPECT_EQ(read(""), std::nullopt);
}

// A bare "notify" fails at the missing semicolon without a message; "notify;T" gets further and is
// logged.
TEST(OscCommands, RxvtNotifications) {
  check({
      {"777;notify;T;B;C", "notify 'T' 'B;C'", {}},
      {"777;notify;;", "notify '' ''", {}},
      {"777;notify;T", "none", {"osc_rxvt_extension: rxvt notify extension is missing the title"}},
      {"777;notify", "none", {}},
      {"777;", "none", {}},
      {"777;foo;x", "none", {"osc_rxvt_extension: unknown rxvt extension: foo"}},
  });
}

// Keys ignore case but must match whole, so CopyToClipboard is not taken for Copy.
TEST(OscCommands, Iterm2Properties) {
  check({
      {"1337;copy=:aGk=", "clipboard c 'aGk='", {}},
      {"1337;Copy=:?", "none", {}},
      {"1337;Copy=:", "none", {}},
      {"1337;Copy=abc", "none", {}},
      {"1337;Copy", "none", {}},
      {"1337;CurrentDir=/tmp", "pwd '/tmp'", {}},
      {"1337;currentdir=/a=b", "pwd '/a=b'", {}},
      {"1337;CurrentDir", "none", {}},
      {"1337;CurrentDir=", "none", {}},
      {"1337;SetMark", "none", {}},
      {"1337;CopyToClipboard=:aGk=", "none", {}},
  });
}

TEST(OscCommands, PointerShapeNames) {
  using mouse::Shape;
  const std::pair<const char*, std::optional<Shape>> cases[] = {
      {"hand", Shape::pointer},
      {"Pointer", std::nullopt},
      {"top_right_corner", Shape::ne_resize},
      {"default", Shape::default_},
      {"left_ptr", Shape::default_},
      {"zoom-out", Shape::zoom_out},
      {"bottom_right_corner", Shape::se_resize},
      {"xterm", Shape::text},
      {"", std::nullopt},
      {"not-a-shape", std::nullopt},
  };
  // A failure prints the name looked up. The loop after it goes through name() and back, and so
  // would catch a duplicate among the CSS names.
  for (const auto& [name, shape] : cases) EXPECT_EQ(mouse::from_string(name), shape) << name;
  // Every CSS name finds its own shape.
  for (int i = 0; i <= static_cast<int>(Shape::zoom_out); ++i)
    EXPECT_EQ(mouse::from_string(mouse::name(static_cast<Shape>(i))), static_cast<Shape>(i));
}

}  // namespace
}  // namespace halvane::vt
