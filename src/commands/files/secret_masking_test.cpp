#include "commands/files/secret_masking.h"

#include <gtest/gtest.h>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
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

TEST(MaskSensitiveValues, ManyBlanksInALineAreMaskedAsTheRulesSay) {
  // Blanks between the value and more text once drove a backtracking matcher
  // into its limit; the value runs to the last non-blank.
  const std::string blanks(20'000, ' ');
  EXPECT_EQ(mask_sensitive_values("ok\npassword: hunter2" + blanks + "x").text, "ok\npassword: \"[MASKED]\"");
  EXPECT_EQ(mask_sensitive_values("password: x" + blanks + "," + blanks).text,
            "password: \"[MASKED]\"" + blanks + "," + blanks);
  EXPECT_EQ(mask_sensitive_values("password:" + blanks).text,
            "password:" + blanks.substr(1) + "\"[MASKED]\"");  // the last blank is the value
  EXPECT_EQ(mask_sensitive_values("--token" + blanks).text, "--token" + blanks);
  EXPECT_EQ(mask_sensitive_values("bearer" + blanks + "t").text, "bearer" + blanks + "[MASKED]");
}

TEST(MaskSensitiveValues, LineThatIsNotUtf8IsHiddenWhole) {
  const MaskedText masked = mask_sensitive_values("ok\nname: \xff\xfe");
  EXPECT_EQ(masked.text, "ok\n\"[MASKED]\"");
  EXPECT_TRUE(masked.changed);
}

// The rules as regular expressions, matched by PCRE2 the way the masking was
// first written: the reference the hand matcher must agree with.
std::optional<std::string> reference_substitute(const char* pattern, const std::string& line,
                                                const char* replacement, bool global) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  using Code = std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)>;
  static std::map<std::string, Code> compiled;
  auto it = compiled.find(pattern);
  if (it == compiled.end()) {
    Code fresh(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                             PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &error, &offset, nullptr),
               &pcre2_code_free);
    it = compiled.emplace(pattern, std::move(fresh)).first;
  }
  pcre2_code* code = it->second.get();
  std::vector<PCRE2_UCHAR> out(line.size() * 4 + 256);
  PCRE2_SIZE length = out.size();
  const int rc = pcre2_substitute(code, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0,
                                  global ? PCRE2_SUBSTITUTE_GLOBAL : 0u, nullptr, nullptr,
                                  reinterpret_cast<PCRE2_SPTR>(replacement), PCRE2_ZERO_TERMINATED,
                                  out.data(), &length);
  if (rc < 0) return std::nullopt;
  return std::string(reinterpret_cast<const char*>(out.data()), length);
}

std::string reference_mask_line(const std::string& line) {
  auto masked = reference_substitute(
      R"((?i)^(\s*["']?[a-z0-9_.-]*(?:api[_-]?key|token|secret|password|passwd|authorization|private[_-]?key|access[_-]?key|client[_-]?secret)[a-z0-9_.-]*["']?\s*[:=]\s*)(.+?)(\s*,?\s*)$)",
      line, "${1}\"[MASKED]\"${3}", false);
  if (masked) {
    masked = reference_substitute(R"((?i)(--(?:api[-_]?key|token|secret|password)\s+)(?:"[^"]*"|'[^']*'|\S+))",
                                  *masked, "${1}\"[MASKED]\"", true);
  }
  if (masked) masked = reference_substitute(R"((?i)(bearer\s+)[a-z0-9._~+/=-]+)", *masked, "${1}[MASKED]", true);
  return masked.value_or("\"[MASKED]\"");
}

TEST(MaskSensitiveValues, AgreesWithTheRegularExpressionsOnRandomLines) {
  // Pieces that meet at every choice the expressions leave open: quotes,
  // blanks of all kinds, commas, the words in all cases and with the Kelvin
  // sign and long s that match "k" and "s" without case.
  const std::vector<std::string> pieces = {
      "token", "PassWord", "api-key", "api_KEY", "apikey", "client_secret", "private-key", "authorization",
      "to\u212Aen", "\u017Fecret", "secre", "--", "--token", "--api_key", "-", "bearer", "Bearer",
      " ", " ", "\t", "\u00A0", "\u3000", "\u2028", "\u0085", "\u180E", "\r", ",", ",", ":", "=",
      "\"", "'", "x", "Z9", ".", "_", "~+/", "\u00E9", "\u212A", "[MASKED]"};
  std::mt19937 random(21);
  for (int n = 0; n < 20000; ++n) {
    std::string line;
    const int count = 1 + static_cast<int>(random() % 10);
    for (int k = 0; k < count; ++k) line += pieces[random() % pieces.size()];
    const std::string expected = reference_mask_line(line);
    const MaskedText masked = mask_sensitive_values(line);
    ASSERT_EQ(masked.text, expected) << "line: [" << line << "]";
    ASSERT_EQ(masked.changed, expected != line) << "line: [" << line << "]";
  }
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
