/*
 * Runs plan_paste over a table of pastes and compares the result and the exact writes. Each row
 * sets the text, the user's confirmation, the bracketed mode and the settings; a refused or empty
 * paste must produce no writes.
 */
#include "surface/paste.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace halvane::surface {
namespace {

struct Case {
  const char* name;
  std::string text;
  bool confirmed;
  bool bracketed_mode;
  PasteSettings settings;
  PasteResult result;
  std::vector<std::string> writes;
};

void PrintTo(const Case& row, std::ostream* os) { *os << row.name; }

class Paste : public ::testing::TestWithParam<Case> {};

TEST_P(Paste, ChecksAndWrites) {
  const Case& c = GetParam();
  const PastePlan plan = plan_paste(c.text, c.confirmed, c.bracketed_mode, c.settings);
  EXPECT_EQ(plan.result, c.result);
  // Compared as a list, so the bracket markers must be entries of their own around the text.
  EXPECT_EQ(plan.writes, c.writes);
}

const PasteSettings kDefaults{};
const PasteSettings kNoProtection{.protection = false, .bracketed_safe = true};
const PasteSettings kBracketedUnsafe{.protection = true, .bracketed_safe = false};

// The row with control bytes is joined from pieces because a hex escape would swallow a following
// b or c as another digit, and a NUL would end a plain literal. Its three control bytes each
// become one blank.
const Case kCases[] = {
    {"line_feed_refused", "ls\n", false, false, kDefaults, PasteResult::unsafe, {}},
    {"line_feed_confirmed_is_enter", "ls\n", true, false, kDefaults, PasteResult::written, {"ls\r"}},
    {"carriage_return_refused", "ls\r", false, false, kDefaults, PasteResult::unsafe, {}},
    {"escape_refused", "a\x1b[Ab", false, false, kDefaults, PasteResult::unsafe, {}},
    {"tab_is_safe_and_kept", "a\tb", false, false, kDefaults, PasteResult::written, {"a\tb"}},
    {"plain_text_unchanged", "echo hi", false, false, kDefaults, PasteResult::written, {"echo hi"}},
    {"confirmed_escape_and_interrupt_become_spaces", std::string("a\x1b") + "b\x03" + std::string(1, '\0') + "c",
     true, false, kDefaults, PasteResult::written, {"a b  c"}},
    {"bracketed_safe_multi_line", "a\nb", false, true, kDefaults, PasteResult::written,
     {"\x1b[200~", "a\nb", "\x1b[201~"}},
    {"bracketed_end_marker_refused_even_when_bracketed", "x\x1b[201~rm -rf ~\n", false, true, kDefaults,
     PasteResult::unsafe, {}},
    {"bracketed_without_safe_setting_refused", "a\nb", false, true, kBracketedUnsafe, PasteResult::unsafe, {}},
    {"protection_off_writes_enter", "ls\n", false, false, kNoProtection, PasteResult::written, {"ls\r"}},
    {"empty_does_nothing", "", false, false, kDefaults, PasteResult::empty, {}},
};

// Test names are built from these, so they must stay unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, Paste, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace halvane::surface
