#include "commands/files/secret_masking.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace kavel::files {
namespace {

struct Case {
  const char* input;
  const char* output;
  bool changed;
};

TEST(MaskSensitiveValues, Table) {
  const Case cases[] = {
      // assignment rule: key part kept, value quoted marker, trailing comma kept
      {"api_key: abc", "api_key: \"[MASKED]\"", true},
      {"  \"Token\": \"abc123\",", "  \"Token\": \"[MASKED]\",", true},
      {"CLIENT_SECRET=xyz", "CLIENT_SECRET=\"[MASKED]\"", true},
      {"PASSWORD : hunter2", "PASSWORD : \"[MASKED]\"", true},
      {"token = \"a b\",  ", "token = \"[MASKED]\",  ", true},
      {"Authorization: Bearer abc.def", "Authorization: \"[MASKED]\"", true},
      {"export API_KEY=abc", "export API_KEY=abc", false},
      {"the password is: abc", "the password is: abc", false},
      {"name: demo", "name: demo", false},
      {"token:", "token:", false},  // no value to mask
      // flag rule: every match, quoted or bare values, "=" form untouched
      {"cli --api-key sk-123 run", "cli --api-key \"[MASKED]\" run", true},
      {"cli --API_KEY=sk-123", "cli --API_KEY=sk-123", false},
      {"x --password 'my pass' --token \"a b\" --secret c",
       "x --password \"[MASKED]\" --token \"[MASKED]\" --secret \"[MASKED]\"", true},
      {"x --token\xC2\xA0" "abc", "x --token\xC2\xA0\"[MASKED]\"", true},  // Unicode white space
      // bearer rule: every match, marker without quotes
      {"curl -H \"Authorization: Bearer abc123\" https://x",
       "curl -H \"Authorization: Bearer [MASKED]\" https://x", true},
      {"say bearer a then BEARER b", "say bearer [MASKED] then BEARER [MASKED]", true},
      // a replacement equal to what it replaced is no change
      {"token: \"[MASKED]\"", "token: \"[MASKED]\"", false},
  };
  for (const auto& c : cases) {
    const MaskedText masked = mask_sensitive_values(c.input);
    EXPECT_EQ(masked.text, c.output) << c.input;
    EXPECT_EQ(masked.changed, c.changed) << c.input;
  }
}

TEST(MaskSensitiveValues, LineEndings) {
  const Case cases[] = {
      {"", "", false},
      {"\n", "", false},
      {"a\r\nb\n", "a\nb", false},
      {"a\n\nb", "a\n\nb", false},
      {"a\r", "a\r", false},  // a carriage return not before a line feed stays
      {"x\r\nsecret: s\r\ny", "x\nsecret: \"[MASKED]\"\ny", true},
  };
  for (const auto& c : cases) {
    const MaskedText masked = mask_sensitive_values(c.input);
    EXPECT_EQ(masked.text, c.output) << c.input;
    EXPECT_EQ(masked.changed, c.changed) << c.input;
  }
}

TEST(MaskSensitiveValues, LongLinesStayBounded) {
  // A long line that keeps the matcher backtracking is answered, masked or not.
  const std::string line = std::string(200'000, 't') + "token";
  EXPECT_EQ(mask_sensitive_values(line).text.size(), line.size());
  const std::string assignment = "token: " + std::string(200'000, 'v');
  EXPECT_EQ(mask_sensitive_values(assignment).text, "token: \"[MASKED]\"");
}

TEST(MaskSensitiveValues, LineTheMatcherGivesUpOnIsHiddenWhole) {
  // Spaces between the value and more text drive the assignment rule into its
  // backtracking limit; the secret must not come out in the clear.
  const std::string line = "password: hunter2" + std::string(20'000, ' ') + "x";
  const MaskedText masked = mask_sensitive_values("ok\n" + line);
  EXPECT_EQ(masked.text, "ok\n\"[MASKED]\"");
  EXPECT_TRUE(masked.changed);
}

TEST(MaskSensitiveValues, SafeFromManyThreads) {
  std::vector<std::thread> threads;
  std::vector<int> ok(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &ok] {
      for (int i = 0; i < 200; ++i) ok[t] += mask_sensitive_values("secret=" + std::to_string(i)).changed;
    });
  }
  for (auto& th : threads) th.join();
  for (int n : ok) EXPECT_EQ(n, 200);
}

}  // namespace
}  // namespace kavel::files
