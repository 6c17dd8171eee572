// Every record written whole, compared as whole strings: key order,
// null for empty optionals, "" never null, numbers never quoted.

#include "db/records.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "db/json_input.h"
#include "db/record_json.h"

namespace kavel {
namespace {

using nlohmann::ordered_json;

ProjectAnalysis sample_analysis() {
  ProjectAnalysis a;
  a.name = "shop";
  a.local_path = "/p/shop";
  a.primary_language = "TypeScript";
  a.has_readme = true;
  a.tech_stacks = {{"React", "18.2.0", "frontend"}};
  a.suggested_commands = {{"dev", "npm run dev", "dev"}};
  a.env_vars = {{"API_KEY", true, ".env", false}};
  a.ports = {3000, 65535};
  a.docker.compose_file = "compose.yaml";
  a.docker.services = {{"db", "postgres:16", {"5432:5432"}}};
  a.docker.db_services = {"db"};
  a.databases = {"PostgreSQL"};
  return a;
}

// Each record both as its JSON value dumped and as written straight to text.
struct WriteCase {
  template <class T>
  WriteCase(const char* n, const T& record, const char* e) : name(n), written(record), expected(e) {
    if constexpr (DirectJson<T>) {
      append_json_value(direct, record);
    } else {
      direct = written.dump();
    }
  }
  const char* name;
  ordered_json written;
  const char* expected;
  std::string direct;
};

TEST(RecordsTest, WritesEveryRecordWithAllKeysInOrder) {
  Project project;
  project.id = 7;
  project.name = "Shop";
  project.local_path = "/p/shop";
  project.status = "active";
  project.created_at = "2024-01-01 00:00:00";
  project.updated_at = "2024-01-02 00:00:00";
  project.is_favorite = true;
  Project tagged = project;
  tagged.last_worked_at = "2024-02-01 10:00:00";
  tagged.is_git_repository = true;
  tagged.tags = {{1, "Web"}, {2, "api"}};
  CommandRun run;
  run.id = 1;
  run.project_id = 7;
  run.command = "npm test";
  run.status = "failed";
  run.stdout_text = "out\n";
  run.stderr_text = "err \"x\"";
  run.exit_code = -1;
  run.started_at = "s";
  CommandRun with_ids = run;
  with_ids.command_id = 4;
  with_ids.session_id = 5;
  with_ids.exit_code = std::nullopt;
  with_ids.ended_at = "e";

  std::vector<WriteCase> cases = {
      {"Tag", Tag{3, "Web"}, R"({"id":3,"name":"Web"})"},
      {"Project without tags", project,
       R"({"id":7,"name":"Shop","description":"","localPath":"/p/shop","status":"active","primaryLanguage":"","framework":"","packageManager":"","githubUrl":"","productionUrl":"","stagingUrl":"","adminUrl":"","lastWorkedAt":null,"createdAt":"2024-01-01 00:00:00","updatedAt":"2024-01-02 00:00:00","archivedAt":null,"isFavorite":true,"isGitRepository":false,"hasGitRemote":false,"tags":[]})"},
      {"Project with tags", tagged,
       R"({"id":7,"name":"Shop","description":"","localPath":"/p/shop","status":"active","primaryLanguage":"","framework":"","packageManager":"","githubUrl":"","productionUrl":"","stagingUrl":"","adminUrl":"","lastWorkedAt":"2024-02-01 10:00:00","createdAt":"2024-01-01 00:00:00","updatedAt":"2024-01-02 00:00:00","archivedAt":null,"isFavorite":true,"isGitRepository":true,"hasGitRemote":false,"tags":[{"id":1,"name":"Web"},{"id":2,"name":"api"}]})"},
      {"ProjectCommand", ProjectCommand{1, 7, "dev", "npm run dev", "", "custom", "d", -3, true, true, false},
       R"({"id":1,"projectId":7,"name":"dev","command":"npm run dev","workingDirectory":"","commandType":"custom","description":"d","sortOrder":-3,"isDefault":true,"stopOnFailure":true,"requireConfirmation":false})"},
      {"ProjectPort", ProjectPort{2, 7, 65535, "http", "web", "http://localhost:65535", true},
       R"({"id":2,"projectId":7,"port":65535,"protocol":"http","label":"web","url":"http://localhost:65535","required":true})"},
      {"TechStack", TechStack{3, 7, "React", "", "frontend", true},
       R"({"id":3,"projectId":7,"name":"React","version":"","category":"frontend","detected":true})"},
      {"ProjectEnvVar", ProjectEnvVar{4, 7, "API_KEY", "", true, ".env", false},
       R"({"id":4,"projectId":7,"key":"API_KEY","description":"","required":true,"source":".env","isSet":false})"},
      {"ProjectNote", ProjectNote{5, 7, "t", "b", "general", std::nullopt, "c", "u"},
       R"({"id":5,"projectId":7,"title":"t","body":"b","noteType":"general","completedAt":null,"createdAt":"c","updatedAt":"u"})"},
      {"NoteWithProject", NoteWithProject{5, 7, "Shop", "t", "b", "todo", "done", "c", "u"},
       R"({"id":5,"projectId":7,"projectName":"Shop","title":"t","body":"b","noteType":"todo","completedAt":"done","createdAt":"c","updatedAt":"u"})"},
      {"WorkSession", WorkSession{6, 7, "s", std::nullopt, "sum", "next", "diff"},
       R"({"id":6,"projectId":7,"startedAt":"s","endedAt":null,"summary":"sum","nextAction":"next","gitDiffSummary":"diff"})"},
      {"CommandRun without ids", run,
       R"({"id":1,"projectId":7,"commandId":null,"sessionId":null,"command":"npm test","status":"failed","stdout":"out\n","stderr":"err \"x\"","exitCode":-1,"startedAt":"s","endedAt":null})"},
      {"CommandRun with ids", with_ids,
       R"({"id":1,"projectId":7,"commandId":4,"sessionId":5,"command":"npm test","status":"failed","stdout":"out\n","stderr":"err \"x\"","exitCode":null,"startedAt":"s","endedAt":"e"})"},
      {"Deployment", Deployment{8, 7, "vercel", "p", "s", "d", "c", "n", std::nullopt},
       R"({"id":8,"projectId":7,"provider":"vercel","productionUrl":"p","stagingUrl":"s","dashboardUrl":"d","deployCommand":"c","notes":"n","lastDeployedAt":null})"},
      {"ProjectAnalysis", sample_analysis(),
       R"({"name":"shop","localPath":"/p/shop","primaryLanguage":"TypeScript","framework":"","packageManager":"","githubUrl":"","description":"","hasReadme":true,"techStacks":[{"name":"React","version":"18.2.0","category":"frontend"}],"suggestedCommands":[{"name":"dev","command":"npm run dev","commandType":"dev"}],"envVars":[{"key":"API_KEY","required":true,"source":".env","isSet":false}],"ports":[3000,65535],"docker":{"hasDockerfile":false,"composeFile":"compose.yaml","services":[{"name":"db","image":"postgres:16","ports":["5432:5432"]}],"dbServices":["db"]},"databases":["PostgreSQL"]})"},
      {"ProjectAnalysis of an empty folder", ProjectAnalysis{},
       R"({"name":"","localPath":"","primaryLanguage":"","framework":"","packageManager":"","githubUrl":"","description":"","hasReadme":false,"techStacks":[],"suggestedCommands":[],"envVars":[],"ports":[],"docker":{"hasDockerfile":false,"composeFile":null,"services":[],"dbServices":[]},"databases":[]})"},
      {"ScanCandidate", ScanCandidate{"/p/a", "a", true, false, true, false, true, "hint", false},
       R"({"path":"/p/a","name":"a","hasGit":true,"hasPackageJson":false,"hasDocker":true,"hasReadme":false,"alreadyRegistered":true,"hint":"hint","pathNotUtf8":false})"},
      {"DiagnosticItem", DiagnosticItem{"node", "Node", "ok", "v20"},
       R"({"key":"node","label":"Node","level":"ok","detail":"v20"})"},
      {"PortUsage free", PortUsage{3000, false, "", std::nullopt, std::nullopt},
       R"({"port":3000,"inUse":false,"processName":"","pid":null,"cwd":null})"},
      {"PortUsage used", PortUsage{5432, true, "postgres", 99, "/var"},
       R"({"port":5432,"inUse":true,"processName":"postgres","pid":99,"cwd":"/var"})"},
      {"DockerContainer", DockerContainer{"abc", "db-1", "postgres", "Up 2 hours", "running", "5432/tcp"},
       R"({"id":"abc","name":"db-1","image":"postgres","status":"Up 2 hours","state":"running","ports":"5432/tcp"})"},
      {"GitStatus", GitStatus{true, "main", "git@x:y.git", 2, "t", "m", 1, 0, true, {" M a.txt"}},
       R"({"isRepo":true,"branch":"main","remoteUrl":"git@x:y.git","uncommittedCount":2,"lastCommitAt":"t","lastCommitMessage":"m","ahead":1,"behind":0,"hasStash":true,"uncommittedFiles":[" M a.txt"]})"},
      {"RescanSummary", RescanSummary{3, 2, {}}, R"({"scanned":3,"updated":2,"skipped":[]})"},
      {"RestoreSummary", RestoreSummary{16, 0}, R"({"tables":16,"rows":0})"},
      {"all-ports pairs", std::vector<std::pair<ProjectPort, std::string>>{{ProjectPort{1, 2, 80, "http", "", "u", false}, "Shop"}},
       R"([[{"id":1,"projectId":2,"port":80,"protocol":"http","label":"","url":"u","required":false},"Shop"]])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.written.dump(), c.expected) << c.name;
    EXPECT_EQ(c.direct, c.expected) << c.name;
  }
  // Text the writer must escape or mend, and a whole listing.
  Project odd = tagged;
  odd.name = "q\" \\ \x01\x1f\n ✓ bad\xff\xfe end";
  odd.tags = {{-1, "\xc3"}};
  std::vector<Project> listing = {project, odd, tagged};
  std::string direct;
  append_json_value(direct, listing);
  EXPECT_EQ(direct, ordered_json(listing).dump(-1, ' ', false, ordered_json::error_handler_t::replace));
}

// The analysis records are read back from exactly what they write.
template <class T>
std::string round_trip(const T& record) {
  ordered_json written = record;
  return ordered_json(read_record<T>(nlohmann::json::parse(written.dump()))).dump();
}

TEST(RecordsTest, AnalysisRecordsReadBackWhatTheyWrite) {
  ProjectAnalysis a = sample_analysis();
  EXPECT_EQ(round_trip(a), ordered_json(a).dump());
  EXPECT_EQ(round_trip(ProjectAnalysis{}), ordered_json(ProjectAnalysis{}).dump());
  EXPECT_EQ(round_trip(a.docker), ordered_json(a.docker).dump());
  EXPECT_EQ(round_trip(a.docker.services[0]), ordered_json(a.docker.services[0]).dump());
  EXPECT_EQ(round_trip(a.env_vars[0]), ordered_json(a.env_vars[0]).dump());
  EXPECT_EQ(round_trip(a.tech_stacks[0]), ordered_json(a.tech_stacks[0]).dump());
  EXPECT_EQ(round_trip(a.suggested_commands[0]), ordered_json(a.suggested_commands[0]).dump());
}

}  // namespace
}  // namespace kavel
