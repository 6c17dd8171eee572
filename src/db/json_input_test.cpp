// Readers of command arguments: each case is a JSON text, the reader, and
// either the record read (as compact JSON) or the exact refusal text.

#include "db/json_input.h"

#include <gtest/gtest.h>

#include <functional>

#include "db/record_fields.h"

namespace kavel {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Input records have no writer of their own; show them through their field table.
template <class T>
ordered_json show(const T& value) {
  // The first branch that fits T decides the form. Records, optionals and vectors call show again
  // on what they hold, so a DockerConfig inside a ProjectAnalysis is shown down to its last field.
  if constexpr (Record<T>) {
    // ordered_json keeps insertion order where plain json would sort the keys, so fields come out
    // in the order of the field table and the expected texts must list them that way.
    ordered_json out = ordered_json::object();
    std::apply([&](const auto&... f) { (out.emplace(std::string(f.key), show(value.*(f.member))), ...); },
               RecordInfo<T>::fields);
    return out;
  } else if constexpr (detail::is_optional<T>::value) {
    // An empty optional is written as null rather than left out, so an absent key and an explicit
    // null give the same text.
    return value ? show(*value) : ordered_json(nullptr);
  } else if constexpr (detail::is_vector<T>::value) {
    // Starting from an explicit array makes an empty vector show as []; a default-constructed
    // ordered_json would dump as null.
    ordered_json out = ordered_json::array();
    for (const auto& v : value) out.push_back(show(v));
    return out;
  } else {
    return ordered_json(value);
  }
}

using Reader = std::function<ordered_json(const json&)>;

// Ties read_value<T> to show behind one signature, so readers of different types fit the same Case
// table. A refusal thrown by read_value passes through to run_cases.
template <class T>
Reader reader() {
  return [](const json& v) { return show(read_value<T>(v)); };
}

// The texts are held as bare pointers, so a string built at run time must outlive the run_cases
// call that uses it. reader_name serves the failure message alone.
struct Case {
  const char* reader_name;
  Reader read;
  const char* input;
  const char* expected;  // the record read, or "!" followed by the refusal
};

void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    std::string got;
    try {
      // Only InputError is turned into text. Input that is not JSON makes json::parse throw its
      // own exception, which leaves the loop and fails the test, so each input has to be
      // well-formed.
      got = c.read(json::parse(c.input)).dump();
    } catch (const InputError& e) {
      got = "!" + e.message;
    }
    EXPECT_EQ(got, c.expected) << c.reader_name << " of " << c.input;
  }
}

TEST(JsonInputTest, Scalars) {
  auto text = reader<std::string>();
  auto boolean = reader<bool>();
  auto i64 = reader<int64_t>();
  auto u16 = reader<uint16_t>();
  auto u32 = reader<uint32_t>();
  auto f64 = reader<double>();
  auto opt_text = reader<std::optional<std::string>>();
  // The refusal an integer gets depends on how the parser stored it. 9223372036854775808 is one
  // above the i64 maximum but fits unsigned 64 bits, so it is an integer with an invalid value.
  // -9223372036854775809 fits neither integer form and becomes a double, rounded to
  // -9223372036854775808.0, so its type is refused. 3.0 and 1e2 are whole numbers but are stored
  // as doubles too. An optional takes null and reports any other mismatch in the words of its
  // inner type.
  run_cases({
      {"text", text, R"("héllo")", R"("héllo")"},
      {"text", text, "true", "!invalid type: boolean `true`, expected a string"},
      {"text", text, "false", "!invalid type: boolean `false`, expected a string"},
      {"text", text, "5", "!invalid type: integer `5`, expected a string"},
      {"text", text, "-5", "!invalid type: integer `-5`, expected a string"},
      {"text", text, "2.5", "!invalid type: floating point `2.5`, expected a string"},
      {"text", text, "null", "!invalid type: null, expected a string"},
      {"text", text, "[]", "!invalid type: sequence, expected a string"},
      {"text", text, "{}", "!invalid type: map, expected a string"},
      {"optional text", opt_text, "null", "null"},
      {"optional text", opt_text, R"("")", R"("")"},
      {"optional text", opt_text, "1", "!invalid type: integer `1`, expected a string"},
      {"boolean", boolean, "true", "true"},
      {"boolean", boolean, "1", "!invalid type: integer `1`, expected a boolean"},
      {"boolean", boolean, R"("true")", R"(!invalid type: string "true", expected a boolean)"},
      {"boolean", boolean, "null", "!invalid type: null, expected a boolean"},
      {"i64", i64, "9223372036854775807", "9223372036854775807"},
      {"i64", i64, "-9223372036854775808", "-9223372036854775808"},
      {"i64", i64, "9223372036854775808", "!invalid value: integer `9223372036854775808`, expected i64"},
      {"i64", i64, "18446744073709551615", "!invalid value: integer `18446744073709551615`, expected i64"},
      {"i64", i64, "-9223372036854775809", "!invalid type: floating point `-9223372036854775808.0`, expected i64"},
      {"i64", i64, "3.0", "!invalid type: floating point `3.0`, expected i64"},
      {"i64", i64, "1e2", "!invalid type: floating point `100.0`, expected i64"},
      {"i64", i64, R"("3")", R"(!invalid type: string "3", expected i64)"},
      {"i64", i64, "null", "!invalid type: null, expected i64"},
      {"u16", u16, "0", "0"},
      {"u16", u16, "65535", "65535"},
      {"u16", u16, "65536", "!invalid value: integer `65536`, expected u16"},
      {"u16", u16, "70000", "!invalid value: integer `70000`, expected u16"},
      {"u16", u16, "-1", "!invalid value: integer `-1`, expected u16"},
      {"u16", u16, "80.0", "!invalid type: floating point `80.0`, expected u16"},
      {"u16", u16, R"("80")", R"(!invalid type: string "80", expected u16)"},
      {"u32", u32, "4294967295", "4294967295"},
      {"u32", u32, "4294967296", "!invalid value: integer `4294967296`, expected u32"},
      {"u32", u32, "-1", "!invalid value: integer `-1`, expected u32"},
      {"u32", u32, "true", "!invalid type: boolean `true`, expected u32"},
      {"f64", f64, "3", "3.0"},
      {"f64", f64, "-2.5", "-2.5"},
      {"f64", f64, R"("x")", R"(!invalid type: string "x", expected f64)"},
      {"f64", f64, "null", "!invalid type: null, expected f64"},
  });
}

TEST(JsonInputTest, DescribesStringsWithQuotesAndBackslashesEscaped) {
  // The parser decodes the escapes into a quote, a backslash and a line feed, and the refusal
  // escapes them again, so the message shows the same characters as the input text.
  run_cases({{"i64", reader<int64_t>(), R"("a\"b\\c\nd")", R"(!invalid type: string "a\"b\\c\nd", expected i64)"}});
}

// Covers both forms of a record. By key, unknown or differently cased keys are ignored whatever
// their value. By position, all 11 places must be filled, with null for an optional field that has
// no value.
TEST(JsonInputTest, ProjectInput) {
  auto read = reader<ProjectInput>();
  // Only name and localPath are required; the other nine fields are optional and show as null.
  // Objects with and without the nulls and the full array must all give this one text.
  const char* minimal =
      R"({"name":"a","description":null,"localPath":"/p","status":null,"primaryLanguage":null,"framework":null,"packageManager":null,"githubUrl":null,"productionUrl":null,"stagingUrl":null,"adminUrl":null})";
  // {} lacks two required fields and names the first in table order, not in key order. The array
  // ["a",null,5] is too short, yet its third element is refused first, because elements are read
  // before the shortfall is noticed. A 12th element is refused in other words than a short array.
  // The repeated name gives b because the parser has already dropped the earlier one.
  run_cases({
      {"ProjectInput", read, R"({"name":"a","localPath":"/p"})", minimal},
      {"ProjectInput", read, R"({"name":"a","localPath":"/p","description":null})", minimal},
      {"ProjectInput", read, R"({"localPath":"/p","name":"a","isFavorite":true,"local_path":5,"Name":[]})", minimal},
      {"ProjectInput", read, R"({"name":"a","localPath":"/p","name":"b"})",
       R"({"name":"b","description":null,"localPath":"/p","status":null,"primaryLanguage":null,"framework":null,"packageManager":null,"githubUrl":null,"productionUrl":null,"stagingUrl":null,"adminUrl":null})"},
      {"ProjectInput", read, R"({"name":"a","localPath":"/p","description":"","adminUrl":"x"})",
       R"({"name":"a","description":"","localPath":"/p","status":null,"primaryLanguage":null,"framework":null,"packageManager":null,"githubUrl":null,"productionUrl":null,"stagingUrl":null,"adminUrl":"x"})"},
      {"ProjectInput", read, R"({"name":"a"})", "!missing field `localPath`"},
      {"ProjectInput", read, R"({"name":"a","LocalPath":"/p"})", "!missing field `localPath`"},
      {"ProjectInput", read, "{}", "!missing field `name`"},
      {"ProjectInput", read, R"({"name":5,"localPath":"/p"})", "!invalid type: integer `5`, expected a string"},
      {"ProjectInput", read, R"({"name":null,"localPath":"/p"})", "!invalid type: null, expected a string"},
      // Members are visited in key order: "description" comes before "name".
      {"ProjectInput", read, R"({"name":5,"description":true,"localPath":"/p"})",
       "!invalid type: boolean `true`, expected a string"},
      {"ProjectInput", read, R"(["a"])", "!invalid length 1, expected struct ProjectInput with 11 elements"},
      {"ProjectInput", read, "[]", "!invalid length 0, expected struct ProjectInput with 11 elements"},
      {"ProjectInput", read, R"(["a",null,"/p",null,null,null,null,null,null,null,null])", minimal},
      {"ProjectInput", read, R"(["a",null,"/p",null,null,null,null,null,null,null,null,1])",
       "!invalid length 12, expected fewer elements in array"},
      {"ProjectInput", read, R"(["a",null,5])", "!invalid type: integer `5`, expected a string"},
      {"ProjectInput", read, R"("a")", R"(!invalid type: string "a", expected struct ProjectInput)"},
      {"ProjectInput", read, "null", "!invalid type: null, expected struct ProjectInput"},
  });
}

// A refusal inside a field is passed on without the field's name: sortOrder 2.0 gives the same
// words as a bare i64 would.
TEST(JsonInputTest, CommandAndDeploymentInput) {
  auto command = reader<CommandInput>();
  auto deployment = reader<DeploymentInput>();
  // ["a","b"] fills both required fields of CommandInput and is still refused, since by position
  // the seven optional ones need their nulls as well. False and the empty string count as values:
  // isDefault and notes come back as given, not as null.
  run_cases({
      {"CommandInput", command, R"({"name":"dev","command":"npm run dev","sortOrder":-2,"isDefault":false})",
       R"({"name":"dev","command":"npm run dev","workingDirectory":null,"commandType":null,"description":null,"sortOrder":-2,"isDefault":false,"stopOnFailure":null,"requireConfirmation":null})"},
      {"CommandInput", command, R"({"name":"dev","command":"x","sortOrder":2.0})",
       "!invalid type: floating point `2.0`, expected i64"},
      {"CommandInput", command, R"({"name":"dev","command":"x","sortOrder":9223372036854775808})",
       "!invalid value: integer `9223372036854775808`, expected i64"},
      {"CommandInput", command, R"({"name":"dev","command":"x","sortOrder":"2"})",
       R"(!invalid type: string "2", expected i64)"},
      {"CommandInput", command, R"({"name":"dev","command":"x","isDefault":1})",
       "!invalid type: integer `1`, expected a boolean"},
      {"CommandInput", command, "{}", "!missing field `name`"},
      {"CommandInput", command, R"({"name":"dev"})", "!missing field `command`"},
      {"CommandInput", command, R"(["a","b"])", "!invalid length 2, expected struct CommandInput with 9 elements"},
      {"CommandInput", command, "true", "!invalid type: boolean `true`, expected struct CommandInput"},
      {"DeploymentInput", deployment, R"({"provider":"fly","notes":""})",
       R"({"provider":"fly","productionUrl":null,"stagingUrl":null,"dashboardUrl":null,"deployCommand":null,"notes":""})"},
      {"DeploymentInput", deployment, R"(["fly",null,null,null,null,"n"])",
       R"({"provider":"fly","productionUrl":null,"stagingUrl":null,"dashboardUrl":null,"deployCommand":null,"notes":"n"})"},
      {"DeploymentInput", deployment, "{}", "!missing field `provider`"},
      {"DeploymentInput", deployment, R"(["fly"])", "!invalid length 1, expected struct DeploymentInput with 6 elements"},
      {"DeploymentInput", deployment, R"(["fly",null,null,null,null,null,null])",
       "!invalid length 7, expected fewer elements in array"},
  });
}

// Follows refusals up through nested records and lists: the innermost reader's message reaches the
// top unchanged, with no path to the value.
TEST(JsonInputTest, AnalysisAndEnvVarList) {
  auto analysis = reader<ProjectAnalysis>();
  auto docker = reader<DockerConfig>();
  auto vars = reader<std::vector<DetectedEnvVar>>();
  // Eleven of the fourteen members, without braces, so that each text below can vary the last
  // three: ports, docker and databases. What is appended has to start with a comma.
  const char* base =
      R"("name":"a","localPath":"/p","primaryLanguage":"","framework":"","packageManager":"","githubUrl":"","description":"","hasReadme":false,"techStacks":[],"suggestedCommands":[],"envVars":[])";
  auto with = [&](const char* rest) { return std::string("{") + base + rest + "}"; };
  // Named locals keep the buffers behind c_str() alive while run_cases reads them. 0 and 65535 are
  // the two ends of the u16 range, and composeFile is left out so that it comes back as null.
  std::string ok = with(R"(,"ports":[0,65535],"docker":{"hasDockerfile":true,"services":[],"dbServices":[]},"databases":[])");
  std::string too_big = with(R"(,"ports":[70000],"docker":{"hasDockerfile":true,"services":[],"dbServices":[]},"databases":[])");
  // docker is a plain record here, not an optional, so null is refused as the wrong type rather
  // than read as absent.
  std::string null_docker = with(R"(,"ports":[],"docker":null,"databases":[])");
  std::string no_databases = with(R"(,"ports":[],"docker":{"hasDockerfile":true,"services":[],"dbServices":[]})");
  // The service is given by position inside an object read by key, so the two forms can mix in one
  // document. Its third element is a list of strings, and the 1 in it is refused.
  std::string bad_service = with(R"(,"ports":[],"docker":{"hasDockerfile":true,"services":[["db","img",[1]]],"dbServices":[]},"databases":[])");
  // [{}] gets as far as the record and names its first required field, while ["K"] fails sooner,
  // as a string where a record must stand. SuggestedCommand has three fields, so four elements are
  // one too many.
  run_cases({
      {"ProjectAnalysis", analysis, ok.c_str(),
       R"({"name":"a","localPath":"/p","primaryLanguage":"","framework":"","packageManager":"","githubUrl":"","description":"","hasReadme":false,"techStacks":[],"suggestedCommands":[],"envVars":[],"ports":[0,65535],"docker":{"hasDockerfile":true,"composeFile":null,"services":[],"dbServices":[]},"databases":[]})"},
      {"ProjectAnalysis", analysis, too_big.c_str(), "!invalid value: integer `70000`, expected u16"},
      {"ProjectAnalysis", analysis, null_docker.c_str(), "!invalid type: null, expected struct DockerConfig"},
      {"ProjectAnalysis", analysis, no_databases.c_str(), "!missing field `databases`"},
      {"ProjectAnalysis", analysis, bad_service.c_str(), "!invalid type: integer `1`, expected a string"},
      {"ProjectAnalysis", analysis, "{}", "!missing field `name`"},
      {"ProjectAnalysis", analysis, R"(["a"])", "!invalid length 1, expected struct ProjectAnalysis with 14 elements"},
      {"DockerConfig", docker, R"({"hasDockerfile":false,"services":[],"dbServices":["db"]})",
       R"({"hasDockerfile":false,"composeFile":null,"services":[],"dbServices":["db"]})"},
      {"DockerConfig", docker, R"({"hasDockerfile":false,"services":{},"dbServices":[]})",
       "!invalid type: map, expected a sequence"},
      {"DockerConfig", docker, R"([false,null,[]])", "!invalid length 3, expected struct DockerConfig with 4 elements"},
      {"DockerConfig", docker, R"({"hasDockerfile":false,"services":[5],"dbServices":[]})",
       "!invalid type: integer `5`, expected struct DockerService"},
      {"env vars", vars, "{}", "!invalid type: map, expected a sequence"},
      {"env vars", vars, "null", "!invalid type: null, expected a sequence"},
      {"env vars", vars, "[]", "[]"},
      {"env vars", vars, R"([["K",true,".env",false]])", R"([{"key":"K","required":true,"source":".env","isSet":false}])"},
      {"env vars", vars, R"([{"key":"K","required":true,"source":".env","isSet":1}])",
       "!invalid type: integer `1`, expected a boolean"},
      {"env vars", vars, R"([{}])", "!missing field `key`"},
      {"env vars", vars, R"([{"key":"K","required":true,"source":".env"}])", "!missing field `isSet`"},
      {"env vars", vars, R"(["K"])", R"(!invalid type: string "K", expected struct DetectedEnvVar)"},
      {"env vars", vars, R"([["K",true]])", "!invalid length 2, expected struct DetectedEnvVar with 4 elements"},
      {"DetectedTech", reader<DetectedTech>(), "{}", "!missing field `name`"},
      {"SuggestedCommand", reader<SuggestedCommand>(), R"(["a","b","c","d"])",
       "!invalid length 4, expected fewer elements in array"},
  });
}

}  // namespace
}  // namespace kavel
