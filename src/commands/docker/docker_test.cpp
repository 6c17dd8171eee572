#include "commands/docker/docker.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "app_error_support.h"
#include "common/app_error.h"
#include "test_support.h"

namespace kavel {
namespace {

namespace fs = std::filesystem;
using dovrin_test::read_file;
using dovrin_test::ScopedEnv;
using dovrin_test::thrown_error;
using dovrin_test::write_file;

class DockerTest : public ::testing::Test {
 protected:
  DockerTest() { fs::create_directories(project); }

  // A docker client of our own on the search path: it records its working
  // folder and arguments, then prints and exits as `body` says.
  void fake_docker(const std::string& body) {
    write_file(tmp / "bin" / "docker",
               "#!/bin/sh\npwd > \"$0.cwd\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n" +
                   body + "\n");
    fs::permissions(tmp / "bin" / "docker", fs::perms::owner_all);
  }
  std::string recorded_args() { return read_file(tmp / "bin" / "docker.args"); }

  dovrin_test::TempDir tmp;
  fs::path project = tmp / "project";
  ScopedEnv path{"PATH", (tmp / "bin").string() + ":/usr/bin:/bin"};
};

TEST_F(DockerTest, EachCommandRunsItsDockerArgumentsInTheProjectFolder) {
  fake_docker("exit 0");
  struct Case {
    std::function<void()> call;
    std::string args;
  };
  const Case cases[] = {
      {[&] { docker_compose_up(project.string()); }, "compose\nup\n-d\n"},
      {[&] { docker_compose_down(project.string()); }, "compose\ndown\n"},
      {[&] { docker_compose_logs(project.string()); }, "compose\nlogs\n--tail\n200\n--no-color\n"},
      {[&] { list_docker_containers(project.string()); },
       "compose\nps\n-a\n--orphans=false\n--format\n"
       "{{.ID}}\t{{.Name}}\t{{.Image}}\t{{.Status}}\t{{.State}}\t{{.Ports}}\n"},
  };
  for (const auto& c : cases) {
    c.call();
    EXPECT_EQ(recorded_args(), c.args);
    EXPECT_EQ(read_file(tmp / "bin" / "docker.cwd"), fs::canonical(project).string() + "\n");
  }
  EXPECT_TRUE(check_docker_status());
  EXPECT_EQ(recorded_args(), "info\n");
}

TEST_F(DockerTest, SuccessJoinsOutputThenErrorWithNothingBetween) {
  fake_docker("printf 'started\\n'; printf 'Container web  Started' >&2");
  EXPECT_EQ(docker_compose_up(project.string()), "started\nContainer web  Started");
  fake_docker("printf 'only error' >&2");
  EXPECT_EQ(docker_compose_down(project.string()), "only error");
}

TEST_F(DockerTest, FailingUpOrDownCarriesDockersErrorTextUnchanged) {
  const std::string plugin = "[ \"$2\" = version ] && exit 0\n";
  fake_docker(plugin + "echo out; printf ' no such service \\n' >&2; exit 1");
  AppError up = thrown_error([&] { docker_compose_up(project.string()); });
  EXPECT_EQ(up.kind(), AppError::Kind::Other);
  EXPECT_EQ(up.text(), " no such service \n");

  fake_docker(plugin + "exit 1");
  AppError down = thrown_error([&] { docker_compose_down(project.string()); });
  EXPECT_EQ(down.kind(), AppError::Kind::Other);
  EXPECT_EQ(down.text(), "");
}

// Without the Compose plugin, docker prints its own usage text for "compose".
TEST_F(DockerTest, UpOrDownWithoutTheComposePluginSaysItIsMissing) {
  fake_docker("printf \"unknown shorthand flag: 'd' in -d\\nUsage:  docker [OPTIONS] COMMAND\\n\" >&2; exit 125");
  for (const auto& call : {docker_compose_up, docker_compose_down}) {
    const AppError e = thrown_error([&] { call(project.string()); });
    EXPECT_EQ(e.kind(), AppError::Kind::Other);
    EXPECT_EQ(e.text(),
              "Docker Compose is not installed: this docker client has no \"compose\" command "
              "(install the Docker Compose plugin, docker-compose-plugin)");
  }
  EXPECT_EQ(recorded_args(), "compose\nversion\n");
}

TEST_F(DockerTest, LogsAreReturnedWhateverTheExitStatus) {
  fake_docker("printf 'web | line\\n'; printf 'partial' >&2; exit 1");
  EXPECT_EQ(docker_compose_logs(project.string()), "web | line\npartial");
}

TEST_F(DockerTest, ListingKeepsFieldsAsPrintedAndSkipsShortLines) {
  fake_docker(
      "printf 'a1\\tweb\\tnginx:1\\tUp 2 minutes\\trunning\\t0.0.0.0:8080->80/tcp\\r\\n'\n"
      "printf '\\n'\n"
      "printf 'short\\tline\\n'\n"
      // One field short of six, with and without the line feed: never shown shifted.
      "printf 'd4\\tfive\\tfields\\tUp\\trunning\\n'\n"
      "printf 'e5\\tfour\\tfields\\tUp\\n'\n"
      "printf ' b2 \\tdb\\tpostgres\\tExited (0)\\texited\\t\\n'\n"
      "printf 'c3\\tjob\\timg\\tUp\\trunning\\tp1\\tp2\\n'\n"
      "printf 'f6\\tlast\\tline\\tUp\\trunning'");
  const auto containers = list_docker_containers(project.string());
  ASSERT_EQ(containers.size(), 3u);
  EXPECT_EQ(nlohmann::ordered_json(containers[0]).dump(),
            R"({"id":"a1","name":"web","image":"nginx:1","status":"Up 2 minutes","state":"running",)"
            R"("ports":"0.0.0.0:8080->80/tcp"})");
  EXPECT_EQ(containers[1].id, " b2 ");
  EXPECT_EQ(containers[1].ports, "");
  EXPECT_EQ(containers[2].ports, "p1\tp2");
}

TEST_F(DockerTest, AFailingListingIsAnEmptyList) {
  fake_docker("printf 'a\\tb\\tc\\td\\te\\tf\\n'; exit 1");
  EXPECT_TRUE(list_docker_containers(project.string()).empty());
}

// A docker that never answers (a daemon that hangs) is stopped at its
// deadline, and the listing says so instead of showing no containers.
TEST_F(DockerTest, ADockerThatDoesNotAnswerIsStoppedAndTheListingSaysSo) {
  fake_docker("exec sleep 1000");
  EXPECT_EQ(dovrin_test::error_text([&] { list_docker_containers(project.string()); }),
            "docker compose ps did not finish within 5 seconds and was stopped");
}

TEST_F(DockerTest, WithoutADockerClient) {
  ScopedEnv no_docker{"PATH", (tmp / "empty").string()};
  for (const auto& call : {docker_compose_up, docker_compose_down, docker_compose_logs}) {
    const AppError e = thrown_error([&] { call(project.string()); });
    EXPECT_EQ(e.kind(), AppError::Kind::Io);
    EXPECT_EQ(e.text(), "io error: No such file or directory (os error 2)");
  }
  EXPECT_TRUE(list_docker_containers(project.string()).empty());
  EXPECT_FALSE(check_docker_status());
}

TEST_F(DockerTest, AMissingProjectFolderIsAnInputOutputError) {
  fake_docker("exit 0");
  const AppError e = thrown_error([&] { docker_compose_logs((tmp / "gone").string()); });
  EXPECT_EQ(e.kind(), AppError::Kind::Io);
  EXPECT_TRUE(list_docker_containers((tmp / "gone").string()).empty());
}

// The machine's own docker client (when installed) with no daemon to reach:
// every command answers at once instead of waiting.
TEST_F(DockerTest, RealClientWithoutADaemon) {
  ScopedEnv system_path{"PATH", "/usr/local/bin:/usr/bin:/bin"};
  ScopedEnv host{"DOCKER_HOST", "unix://" + (tmp / "no-daemon.sock").string()};
  ScopedEnv config{"DOCKER_CONFIG", (tmp / "docker-config").string()};
  ScopedEnv home{"HOME", tmp.path().string()};
  write_file(project / "compose.yml", "services:\n  web:\n    image: nginx\n");
  const bool installed = dovrin_test::run_program({"sh", "-c", "command -v docker"}).exit_code == 0;

  EXPECT_FALSE(check_docker_status());
  EXPECT_TRUE(list_docker_containers(project.string()).empty());
  const AppError up = thrown_error([&] { docker_compose_up(project.string()); });
  const AppError down = thrown_error([&] { docker_compose_down(project.string()); });
  if (installed) {
    EXPECT_EQ(up.kind(), AppError::Kind::Other);
    EXPECT_NE(up.text(), "");
    EXPECT_EQ(down.kind(), AppError::Kind::Other);
    EXPECT_NO_THROW(docker_compose_logs(project.string()));
  } else {
    EXPECT_EQ(up.kind(), AppError::Kind::Io);
    EXPECT_EQ(down.kind(), AppError::Kind::Io);
  }
}

}  // namespace
}  // namespace kavel
