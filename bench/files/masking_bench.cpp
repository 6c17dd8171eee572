// Time to mask a 512 KiB agent configuration file (the preview limit) of
// contents chosen to make a backtracking matcher slow, beside ordinary text.
// Every one must stay under 100 ms.
//
// The peer is the masking rules as PCRE2 regular expressions, the way
// masking was first written; on the hostile contents it needs seconds to
// minutes at 512 KiB, so it is timed there on the first 16 KiB only.

#define PCRE2_CODE_UNIT_WIDTH 8
#include <benchmark/benchmark.h>
#include <pcre2.h>

#include <random>
#include <string>
#include <vector>

#include "commands/files/secret_masking.h"
#include "common/utf8.h"

namespace {

constexpr size_t kFileBytes = 512 * 1024;
constexpr size_t kPeerHostileBytes = 16 * 1024;

// Whole units are appended until the size is reached, then the last is cut: "token" to 12 bytes
// gives "tokentokento". The unit must not be empty, or the loop would not end.
std::string repeat_to(const std::string& unit, size_t bytes) {
  std::string out;
  while (out.size() < bytes) out += unit;
  out.resize(bytes);
  return out;
}

std::string random_bytes(size_t bytes) {
  // A fixed seed gives the same input on every run, so timings can be compared.
  std::mt19937 random(7);
  std::string out(bytes, '\0');
  for (char& c : out) c = static_cast<char>(random() % 256);
  return kavel::utf8_lossy(out);  // the preview's text is always UTF-8
}

std::string random_config_characters(size_t bytes) {
  // Separators, quotes and the letters of words such as token, secret and password, so that near
  // matches of the rules are frequent. All are ASCII, so the text is valid UTF-8 without
  // conversion.
  const std::string alphabet = " \t,:=\"'-_.ktoensecrpwad\n";
  std::mt19937 random(11);
  std::string out(bytes, '\0');
  for (char& c : out) c = alphabet[random() % alphabet.size()];
  return out;
}

struct Input {
  const char* name;
  std::string text;
  // Makes BM_PeerPcre2 cut the text to kPeerHostileBytes; BM_Masking takes the whole text either
  // way.
  bool hostile;
};

const std::vector<Input>& inputs() {
  // Built once, on the first call, which each_input makes while the benchmarks are registered, so
  // building is not timed. Single-line entries subtract the length of their prefix and suffix:
  // "token:" is 6 bytes and "x" is 1, hence kFileBytes - 7.
  static const std::vector<Input> all = {
      {"config", repeat_to("{\n  \"name\": \"demo\",\n  \"apiKey\": \"sk-123\",\n  \"args\": [\"--token\", \"x\"]\n}\n", kFileBytes), false},
      {"random_bytes", random_bytes(kFileBytes), false},
      {"random_config_characters", random_config_characters(kFileBytes), false},
      {"password_100_blanks", repeat_to("password: x" + std::string(100, ' ') + "\n", kFileBytes), true},
      {"password_400_blanks_then_text", repeat_to("password: x" + std::string(400, ' ') + "y\n", kFileBytes), true},
      {"one_line_of_blanks", "token:" + repeat_to(" ", kFileBytes - 7) + "x", true},
      {"one_line_of_token_words", repeat_to("token", kFileBytes), true},
      {"one_line_of_flags", repeat_to("--token ", kFileBytes), true},
      {"one_line_of_bearers", repeat_to("bearer ", kFileBytes), true},
      {"one_line_of_commas_and_blanks", "secret: " + repeat_to(" ,", kFileBytes - 9) + "x", true},
      {"one_line_of_open_members", repeat_to("{\"token\":[{\"a\":\"", kFileBytes), true},
      {"one_line_of_members", repeat_to("{api_key: x, token = \"y\", ", kFileBytes), true},
      {"one_line_of_addresses", repeat_to("db://u:p@h:1 x://:", kFileBytes), true},
      {"one_line_of_list_marks", repeat_to("- ", kFileBytes - 20) + "export token: x", true},
  };
  return all;
}

void BM_Masking(benchmark::State& state) {
  const Input& input = inputs()[state.range(0)];
  state.SetLabel(std::string(input.name) + " 512 KiB");
  for (auto _ : state) benchmark::DoNotOptimize(kavel::files::mask_sensitive_values(input.text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.text.size()));
}

// --- the peer -------------------------------------------------------------

pcre2_code* compile(const char* pattern) {
  int error = 0;
  PCRE2_SIZE offset = 0;
  // DOLLAR_ENDONLY makes $ match only at the very end of the subject, not also before a final
  // newline. The compiled codes are held in function statics and reused for every line.
  return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern), PCRE2_ZERO_TERMINATED,
                       PCRE2_UTF | PCRE2_UCP | PCRE2_DOLLAR_ENDONLY, &error, &offset, nullptr);
}

bool substitute(pcre2_code* code, std::string& line, const char* replacement, bool global) {
  std::vector<PCRE2_UCHAR> out(line.size() * 2 + 64);
  // Goes in as the buffer's capacity and comes back as the length written, without the closing
  // zero.
  PCRE2_SIZE length = out.size();
  const int rc = pcre2_substitute(code, reinterpret_cast<PCRE2_SPTR>(line.data()), line.size(), 0,
                                  global ? PCRE2_SUBSTITUTE_GLOBAL : 0u, nullptr, nullptr,
                                  reinterpret_cast<PCRE2_SPTR>(replacement), PCRE2_ZERO_TERMINATED,
                                  out.data(), &length);
  // A negative result is an error, such as a match limit reached or a full output buffer, and
  // leaves the line as it was. Zero means no match and still counts as success.
  if (rc < 0) return false;
  line.assign(reinterpret_cast<const char*>(out.data()), length);
  return true;
}

// Any name containing one of the words, such as my_api-key. It has no capturing group, because the
// replacements refer to groups of the surrounding patterns by number.
#define KEY R"([a-z0-9_.-]*(?:api[_-]?key|token|secret|password|passwd|authorization|private[_-]?key|access[_-]?key|client[_-]?secret)[a-z0-9_.-]*)"
#define QUOTED R"("(?:[^"\\]|\\.)*")"

std::string peer_mask(const std::string& text) {
  // Handles a line that is one assignment: group 1 runs up to the value and group 3 keeps a
  // trailing comma, so "apiKey": "sk-123", becomes "apiKey": "[MASKED]",. The lazy value and the
  // blanks after it can split a run of blanks in many ways, which is what the password inputs
  // exercise.
  static pcre2_code* assignment =
      compile(R"((?i)^(\s*(?:-\s+)*(?-i:export\s+)?["']?)" KEY R"(["']?\s*[:=]\s*)(.+?)(\s*,?\s*)$)");
  // Finds members after a brace or comma within a line. Group c recurses to take a nested object
  // or array whole; an opening quote or bracket that is never closed masks the rest of the line.
  // {api_key: x, token = "y" becomes {api_key: "[MASKED]", token = "[MASKED]".
  static pcre2_code* member = compile(
      R"((?i)([{,]\s*["']?)" KEY R"(["']?\s*[:=]\s*)(?:)" QUOTED R"(|'[^']*'|(?<c>\{(?:[^{}\[\]"]|)" QUOTED
      R"(|(?&c))*\}|\[(?:[^{}\[\]"]|)" QUOTED R"(|(?&c))*\])|["'{\[].*|[^,}\]\s](?:[^,}\]]*[^,}\]\s])?))");
  static pcre2_code* address =
      compile(R"(((?-i:[a-zA-Z0-9+.-])://[^\s/?#@:"']*:)[^\s/?#"']+(?=@[^\s/?#@"']*(?![^\s/?#"'])))");
  static pcre2_code* flag =
      compile(R"((?i)(--(?:api[-_]?key|token|secret|password)\s+)(?:"[^"]*"|'[^']*'|\S+))");
  // The replacement adds no quotes here, because a bearer value often sits inside a quoted string
  // already.
  static pcre2_code* bearer = compile(R"((?i)(bearer\s+)[a-z0-9._~+/=-]+)");
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // The rules run in order on the same line, each seeing the previous one's output. The first
    // error stops the chain and the whole line is masked, so a half-processed line is never
    // emitted.
    if (!(substitute(assignment, line, "${1}\"[MASKED]\"${3}", false) &&
          substitute(member, line, "${1}\"[MASKED]\"", true) && substitute(flag, line, "${1}\"[MASKED]\"", true) &&
          substitute(bearer, line, "${1}[MASKED]", true) && substitute(address, line, "${1}[MASKED]", true))) {
      line = "\"[MASKED]\"";
    }
    out += line;
    // Added after every line, so text without a final newline gains one.
    out += '\n';
    start = end + 1;
  }
  return out;
}

void BM_PeerPcre2(benchmark::State& state) {
  const Input& input = inputs()[state.range(0)];
  const size_t bytes = input.hostile ? kPeerHostileBytes : input.text.size();
  const std::string text = input.text.substr(0, bytes);
  state.SetLabel(std::string(input.name) + (input.hostile ? " 16 KiB" : " 512 KiB"));
  for (auto _ : state) benchmark::DoNotOptimize(peer_mask(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void each_input(benchmark::internal::Benchmark* b) {
  // The argument is an index into inputs(), read back through state.range(0).
  for (size_t i = 0; i < inputs().size(); ++i) b->Arg(static_cast<int64_t>(i));
}

BENCHMARK(BM_Masking)->Apply(each_input)->Unit(benchmark::kMillisecond);
// One iteration only, since a single pass over a hostile input can already take very long.
BENCHMARK(BM_PeerPcre2)->Apply(each_input)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
