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
      {"passwd=hunter2", "passwd=\"[MASKED]\"", true},
      {"DB_PASSWD = 'p w'", "DB_PASSWD = \"[MASKED]\"", true},
      {"  \"mysql.passwd\": \"s3cret\",", "  \"mysql.passwd\": \"[MASKED]\",", true},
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

// Secret-named keys wherever a key may stand, in each of the formats that
// agent settings and environment files are written in.
TEST(MaskSensitiveValues, KeysInsideALineAreMaskedInEveryFormat) {
  const Case cases[] = {
      // JSON on one line, as tools write .claude/settings.json and .mcp.json
      {R"({"env":{"ANTHROPIC_API_KEY":"sk-ant-123","API_TOKEN":"tok-456"},"model":"x"})",
       R"({"env":{"ANTHROPIC_API_KEY":"[MASKED]","API_TOKEN":"[MASKED]"},"model":"x"})", true},
      {R"({"mcpServers":{"db":{"command":"npx","env":{"PASSWORD":"p\"w,}"}}}})",
       R"({"mcpServers":{"db":{"command":"npx","env":{"PASSWORD":"[MASKED]"}}}})", true},
      {R"({"headers": {"Authorization": "Bearer abc"}, "url": "https://x"})",
       R"({"headers": {"Authorization": "[MASKED]"}, "url": "https://x"})", true},
      {R"({"tokens": {"github": "ghp_1", "list": [1, "]"]}, "n": 1})", R"({"tokens": "[MASKED]", "n": 1})", true},
      {R"({"apiKey": 12345, "secret": null})", R"({"apiKey": "[MASKED]", "secret": "[MASKED]"})", true},
      {R"({"name":"demo","args":["-y","server"]})", R"({"name":"demo","args":["-y","server"]})", false},
      {R"({"token": "never closed)", R"({"token": "[MASKED]")", true},
      // YAML flow mappings and list items
      {"auth: {token: abc123, user: me}", "auth: {token: \"[MASKED]\", user: me}", true},
      {"- api_key: abc", "- api_key: \"[MASKED]\"", true},
      {"  - - password: 'p w'", "  - - password: \"[MASKED]\"", true},
      // TOML inline tables
      {R"(db = { user = "u", password = "p", port = 5432 })", R"(db = { user = "u", password = "[MASKED]", port = 5432 })",
       true},
      {R"(servers = [{ name = "a", client_secret = 'x' }])", R"(servers = [{ name = "a", client_secret = "[MASKED]" }])",
       true},
      // environment files
      {"export API_KEY=abc", "export API_KEY=\"[MASKED]\"", true},
      {"export  AWS_SECRET_ACCESS_KEY=\"a b\"", "export  AWS_SECRET_ACCESS_KEY=\"[MASKED]\"", true},
      {"exported_token=abc", "exported_token=\"[MASKED]\"", true},
      {"export PATH=/usr/bin", "export PATH=/usr/bin", false},
      // keys that only look like one
      {"{tokenizer: fast}", "{tokenizer: \"[MASKED]\"}", true},  // the words count anywhere in a key
      {"{token: }", "{token: }", false},
      {"{token:,a}", "{token:,a}", false},
      {"say {hello, world}", "say {hello, world}", false},
  };
  for (const auto& c : cases) {
    const MaskedText masked = mask_sensitive_values(c.input);
    EXPECT_EQ(masked.text, c.output) << c.input;
    EXPECT_EQ(masked.changed, c.changed) << c.input;
  }
}

TEST(MaskSensitiveValues, PasswordsInAddressesAreMasked) {
  const Case cases[] = {
      {"DATABASE_URL=postgres://u:pass@db.local:5432/app", "DATABASE_URL=postgres://u:[MASKED]@db.local:5432/app",
       true},
      {R"({"url":"redis://:hunter2@cache:6379/0"})", R"({"url":"redis://:[MASKED]@cache:6379/0"})", true},
      {"mongodb+srv://admin:p@ss:w0rd@cluster0.example.net/db?x=1",
       "mongodb+srv://admin:[MASKED]@cluster0.example.net/db?x=1", true},
      {"a https://u:p@h/x and ftp://v:q@g", "a https://u:[MASKED]@h/x and ftp://v:[MASKED]@g", true},
      {"git clone https://user@github.com/x.git", "git clone https://user@github.com/x.git", false},
      {"https://example.com/path?next=a:b@c", "https://example.com/path?next=a:b@c", false},
      {"http://u:@host", "http://u:@host", false},
      {"see https://host:8080/x", "see https://host:8080/x", false},
      {"://u:p@h", "://u:p@h", false},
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

#define KEY R"([a-z0-9_.-]*(?:api[_-]?key|token|secret|password|passwd|authorization|private[_-]?key|access[_-]?key|client[_-]?secret)[a-z0-9_.-]*)"
#define QUOTED R"("(?:[^"\\]|\\.)*")"

std::string reference_mask_line(const std::string& line) {
  auto masked = reference_substitute(R"((?i)^(\s*(?:-\s+)*(?-i:export\s+)?["']?)" KEY R"(["']?\s*[:=]\s*)(.+?)(\s*,?\s*)$)",
                                     line, "${1}\"[MASKED]\"${3}", false);
  if (masked) {
    masked = reference_substitute(
        R"((?i)([{,]\s*["']?)" KEY R"(["']?\s*[:=]\s*)(?:)" QUOTED R"(|'[^']*'|(?<c>\{(?:[^{}\[\]"]|)" QUOTED
        R"(|(?&c))*\}|\[(?:[^{}\[\]"]|)" QUOTED R"(|(?&c))*\])|["'{\[].*|[^,}\]\s](?:[^,}\]]*[^,}\]\s])?))",
        *masked, "${1}\"[MASKED]\"", true);
  }
  if (masked) {
    masked = reference_substitute(R"((?i)(--(?:api[-_]?key|token|secret|password)\s+)(?:"[^"]*"|'[^']*'|\S+))",
                                  *masked, "${1}\"[MASKED]\"", true);
  }
  if (masked) masked = reference_substitute(R"((?i)(bearer\s+)[a-z0-9._~+/=-]+)", *masked, "${1}[MASKED]", true);
  if (masked) {
    masked = reference_substitute(R"(((?-i:[a-zA-Z0-9+.-])://[^\s/?#@:"']*:)[^\s/?#"']+(?=@[^\s/?#@"']*(?![^\s/?#"'])))",
                                  *masked, "${1}[MASKED]", true);
  }
  return masked.value_or("\"[MASKED]\"");
}

TEST(MaskSensitiveValues, AgreesWithTheRegularExpressionsOnRandomLines) {
  // Pieces that meet at every choice the expressions leave open: quotes,
  // blanks of all kinds, commas, brackets, addresses, the words in all cases
  // and with the Kelvin sign and long s that match "k" and "s" without case.
  const std::vector<std::string> pieces = {
      "token", "PassWord", "api-key", "api_KEY", "apikey", "client_secret", "private-key", "authorization",
      "to\u212Aen", "\u017Fecret", "secre", "--", "--token", "--api_key", "-", "bearer", "Bearer",
      " ", " ", "\t", "\u00A0", "\u3000", "\u2028", "\u0085", "\u180E", "\r", ",", ",", ":", "=",
      "\"", "'", "x", "Z9", ".", "_", "~+/", "\u00E9", "\u212A", "[MASKED]",
      "{", "{", "}", "[", "]", ",", "- ", "export ", "export", "\\", "://", "s://", "@", "@", ":", "/", "?"};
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
