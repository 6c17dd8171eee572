/*
 * Checks the Docker commands mostly against a shell script named docker that the fixture puts
 * first on PATH. A test writes the script's behaviour, calls the function, then compares the
 * result or error, and sometimes the arguments and working folder the script recorded beside
 * itself. Each run overwrites those records, so they tell of the latest run. One test runs several
 * commands at once to compare their deadlines, and the last two use the machine's own client with
 * DOCKER_HOST pointed at a socket path in the temporary folder.
 */
#include "commands/docker/docker.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>

#include "app_error_support.h"
#include "common/app_error.h"
#include "test_support.h"
#include "test_wait.h"

namespace kavel {
namespace {

namespace fs = std::filesystem;
using dovrin_test::read_file;
using dovrin_test::ScopedEnv;
using dovrin_test::thrown_error;
using dovrin_test::write_file;

// PATH belongs to the whole process, so the script is found by every docker call made while the
// fixture lives, including those from other threads.
class DockerTest : public ::testing::Test {
 protected:
  DockerTest() { fs::create_directories(project); }

  // A docker client of our own on the search path: it records its working
  // folder and arguments, then prints and exits as `body` says.
  void fake_docker(const std::string& body) {
    // "$0" is the path the script was started by, so the records land in tmp/bin whatever the
    // working folder is. One argument goes on each line, which shows where one ends and the next
    // begins.
    write_file(tmp / "bin" / "docker",
               "#!/bin/sh\npwd > \"$0.cwd\"\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n" +
                   body + "\n");
    // Without the execute bit the script could not be started as a program.
    fs::permissions(tmp / "bin" / "docker", fs::perms::owner_all);
  }
  std::string recorded_args() { return read_file(tmp / "bin" / "docker.args"); }

  // tmp must be declared before project and path, since members are initialised in declaration
  // order and both are built from it.
  dovrin_test::TempDir tmp;
  fs::path project = tmp / "project";
  // tmp/bin comes first so the script wins over an installed client; the system folders stay
  // because the scripts call tools such as sleep, touch and basename.
  ScopedEnv path{"PATH", (tmp / "bin").string() + ":/usr/bin:/bin"};
};

TEST_F(DockerTest, EachCommandRunsItsDockerArgumentsInTheProjectFolder) {
  fake_docker("exit 0");
  struct Case {
    std::function<void()> call;
    std::string args;
  };
  // The listing format is expected on a single line with real tabs in it, which proves it reaches
  // docker as one argument.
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
    // The child may print the resolved path when the temporary folder lies behind a link, so the
    // expected one is made canonical.
    EXPECT_EQ(read_file(tmp / "bin" / "docker.cwd"), fs::canonical(project).string() + "\n");
  }
  EXPECT_TRUE(check_docker_status());
  // The status check is not tied to a project: it runs "docker info" with no "compose" before it.
  EXPECT_EQ(recorded_args(), "info\n");
}

TEST_F(DockerTest, SuccessJoinsOutputThenErrorWithNothingBetween) {
  // Standard output ends with a line feed and standard error does not, so a separator or an added
  // line feed would show in the result.
  fake_docker("printf 'started\\n'; printf 'Container web  Started' >&2");
  EXPECT_EQ(docker_compose_up(project.string()), "started\nContainer web  Started");
  fake_docker("printf 'only error' >&2");
  EXPECT_EQ(docker_compose_down(project.string()), "only error");
}

TEST_F(DockerTest, FailingUpOrDownCarriesDockersErrorTextUnchanged) {
  // After a failure the code runs "docker compose version" to look for the plugin. Exiting 0 there
  // marks the plugin as present, so the error falls through to docker's own text.
  const std::string plugin = "[ \"$2\" = version ] && exit 0\n";
  fake_docker(plugin + "echo out; printf ' no such service \\n' >&2; exit 1");
  AppError up = thrown_error([&] { docker_compose_up(project.string()); });
  EXPECT_EQ(up.kind(), AppError::Kind::Other);
  // The spaces and line feed survive, and "out" is absent because the error is built from standard
  // error alone.
  EXPECT_EQ(up.text(), " no such service \n");

  // A docker that fails silently gives an empty error text; no other wording is put in its place.
  fake_docker(plugin + "exit 1");
  AppError down = thrown_error([&] { docker_compose_down(project.string()); });
  EXPECT_EQ(down.kind(), AppError::Kind::Other);
  EXPECT_EQ(down.text(), "");
}

// Without the Compose plugin, docker prints its own usage text for "compose".
TEST_F(DockerTest, UpOrDownWithoutTheComposePluginSaysItIsMissing) {
  // The script fails this way for every argument, so the version query fails as well, and that is
  // what turns the usage text into the missing-plugin message.
  fake_docker("printf \"unknown shorthand flag: 'd' in -d\\nUsage:  docker [OPTIONS] COMMAND\\n\" >&2; exit 125");
  for (const auto& call : {docker_compose_up, docker_compose_down}) {
    const AppError e = thrown_error([&] { call(project.string()); });
    EXPECT_EQ(e.kind(), AppError::Kind::Other);
    EXPECT_EQ(e.text(),
              "Docker Compose is not installed: this docker client has no \"compose\" command "
              "(install the Docker Compose plugin, docker-compose-plugin)");
  }
  // The last run on record is the version query that followed the failed "down", so the plugin was
  // asked after the failure.
  EXPECT_EQ(recorded_args(), "compose\nversion\n");
}

TEST_F(DockerTest, LogsAreReturnedWhateverTheExitStatus) {
  // The logs command does not look at the exit status, so what was printed before the failure is
  // still returned.
  fake_docker("printf 'web | line\\n'; printf 'partial' >&2; exit 1");
  EXPECT_EQ(docker_compose_logs(project.string()), "web | line\npartial");
}

TEST_F(DockerTest, ListingKeepsFieldsAsPrintedAndSkipsShortLines) {
  // Five tabs make a full line. "d4" has four and "e5" three, so both are skipped, as are the
  // empty line and "short". "f6" has four tabs and no line feed. That leaves a1, b2 and c3.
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
  // The carriage return before the line feed is gone from ports, the last field of the line.
  EXPECT_EQ(nlohmann::ordered_json(containers[0]).dump(),
            R"({"id":"a1","name":"web","image":"nginx:1","status":"Up 2 minutes","state":"running",)"
            R"("ports":"0.0.0.0:8080->80/tcp"})");
  EXPECT_EQ(containers[1].id, " b2 ");
  // The line ends right after its fifth tab, so the sixth field is present but empty, and the
  // container counts.
  EXPECT_EQ(containers[1].ports, "");
  // Only the first five tabs split the line; the sixth stays inside ports.
  EXPECT_EQ(containers[2].ports, "p1\tp2");
}

// Each way docker fails is its own error, worded as the page shows it: the
// daemon refusing this account (outside the docker group), the daemon not
// running, no Compose plugin, and anything else in docker's words. Each
// client says so in the words of its version, older and newer.
TEST_F(DockerTest, EachFailureOfDockerIsItsOwnError) {
  // Both refusals share the words "permission denied while trying to connect to the ", which is
  // all the code looks for; what follows differs between the clients.
  const std::string refused_old =
      "permission denied while trying to connect to the Docker daemon socket at unix:///var/run/docker.sock: Get "
      "\"http://%2Fvar%2Frun%2Fdocker.sock/v1.50/info\": dial unix /var/run/docker.sock: connect: permission denied";
  const std::string refused_new =
      "permission denied while trying to connect to the docker API at unix:///var/run/docker.sock";
  const std::string down_old =
      "Cannot connect to the Docker daemon at unix:///var/run/docker.sock. Is the docker daemon running?";
  // This text lacks the older question "Is the docker daemon running?" and is recognised by its
  // opening words instead.
  const std::string down_new =
      "failed to connect to the docker API at unix:///var/run/docker.sock; check if the path is correct and if the "
      "daemon is running: dial unix /var/run/docker.sock: connect: no such file or directory";
  struct Case {
    const char* name;
    std::string said;            // docker's error output, for "info" and every compose command
    bool info_fails;             // "docker info" exits 1 too
    bool plugin;                 // "docker compose version" succeeds
    std::string error;           // of the listing and of up
    std::optional<bool> status;  // check_docker_status, none: its error is `error`
  };
  // For the refused and not-running rows the daemon's message decides before the plugin is asked
  // about. In the last two rows "docker info" succeeds, so the status is true although Compose
  // commands fail. The last error keeps the line feed the script prints, since docker's text is
  // passed on unchanged.
  const std::vector<Case> cases = {
      {"refused", refused_old, true, true, std::string(kDockerRefused), std::nullopt},
      {"refused, newer client", refused_new, true, true, std::string(kDockerRefused), std::nullopt},
      {"not running", down_old, true, true, std::string(kDockerNotRunning), false},
      {"not running, newer client", down_new, true, true, std::string(kDockerNotRunning), false},
      {"no Compose plugin", "docker: unknown command: docker compose", false, false, kComposeMissing, true},
      {"anything else", "no configuration file provided: not found", false, true,
       "no configuration file provided: not found\n", true},
  };
  for (const Case& c : cases) {
    // The script takes the first branch that fits: "info", then "version", then failure for the
    // rest. The message sits between single quotes in the shell text, so no message in the table
    // may contain one. "Server:" goes to standard output, so the failing "info" has text on both
    // streams.
    fake_docker("said() { printf '%s\\n' '" + c.said + "' >&2; exit 1; }\n" + "[ \"$1\" = info ] && { " +
                (c.info_fails ? "echo 'Server:'; said" : "exit 0") + "; }\n" + "[ \"$2\" = version ] && " +
                (c.plugin ? "exit 0" : "said") + "\nsaid");
    EXPECT_EQ(dovrin_test::error_text([&] { list_docker_containers(project.string()); }), c.error) << c.name;
    EXPECT_EQ(dovrin_test::error_text([&] { docker_compose_up(project.string()); }), c.error) << c.name;
    // No status in the table means the call must throw: a refusal is reported, while a daemon that
    // is not running is a plain false.
    if (c.status) {
      EXPECT_EQ(check_docker_status(), *c.status) << c.name;
    } else {
      EXPECT_EQ(dovrin_test::error_text([] { check_docker_status(); }), c.error) << c.name;
    }
  }
}

// docker stopped at its deadline at any stage answers that stage's own
// error, while up and down, which may pull images for minutes, outlast
// that deadline: they were started first and still run once every other
// stage has been stopped. The stand-in hangs in a folder named for its stage.
TEST_F(DockerTest, EachStageStoppedAtItsDeadlineAnswersItsOwnErrorWhileUpAndDownOutlastIt) {
  // The case word is the folder's name and the Compose subcommand, such as "hang-ps:ps". The exact
  // "hang-version:version" must come before "hang-version:*", or the version query would fail
  // instead of hanging. exec puts sleep in the shell's own process, so stopping that process stops
  // the sleep.
  write_file(tmp / "bin/docker",
             "#!/bin/sh\n"
             "here=$(basename \"$(pwd -P)\")\n"
             "[ \"$1\" = info ] && exec sleep 1000\n"
             "case \"$here:$2\" in\n"
             "  hang-ps:ps|hang-logs:logs|hang-version:version) exec sleep 1000 ;;\n"
             "  hang-version:*) echo 'failed' >&2; exit 1 ;;\n"
             "  slow-up:up|slow-down:down) touch started; while [ ! -e release ]; do sleep 0.01; done; echo done ;;\n"
             "esac\n");
  fs::permissions(tmp / "bin/docker", fs::perms::owner_all);
  const auto folder = [&](const char* name) {
    fs::create_directories(tmp / name);
    return (tmp / name).string();
  };
  // The call is copied into the thread's function, because this lambda returns while the thread
  // still runs. std::launch::async matters: a deferred call would not start before get().
  const auto error_of = [](std::function<void()> call) {
    return std::async(std::launch::async, [call] { return dovrin_test::error_text(call); });
  };
  // The folder is created in the capture, on the test's own thread, before the command starts in
  // it.
  auto up = std::async(std::launch::async, [at = folder("slow-up")] { return docker_compose_up(at); });
  auto down = std::async(std::launch::async, [at = folder("slow-down")] { return docker_compose_down(at); });
  // Both scripts must be running before the short commands start; otherwise still being alive at
  // the end would not prove that they outlasted the shorter deadline.
  ASSERT_TRUE(
      test_wait::until([&] { return fs::exists(tmp / "slow-up/started") && fs::exists(tmp / "slow-down/started"); },
                       "up and down to start"));

  const auto stopped = [](const std::string& what) {
    return what + " did not finish within 5 seconds and was stopped";
  };
  // The four commands wait side by side, so the test takes about one deadline rather than four in
  // a row.
  std::vector<std::pair<std::future<std::string>, std::string>> short_ones;
  short_ones.emplace_back(error_of([] { check_docker_status(); }), stopped("docker info"));
  short_ones.emplace_back(error_of([at = folder("hang-ps")] { list_docker_containers(at); }),
                          stopped("docker compose ps"));
  short_ones.emplace_back(error_of([at = folder("hang-logs")] { docker_compose_logs(at); }),
                          stopped("docker compose logs"));
  // up failed at once, and the look for the Compose plugin is what hangs.
  short_ones.emplace_back(error_of([at = folder("hang-version")] { docker_compose_up(at); }),
                          stopped("docker compose version"));
  // get() blocks until the command has answered, so after this loop every short deadline has
  // passed.
  for (auto& [answer, expected] : short_ones) EXPECT_EQ(answer.get(), expected);

  // A wait of zero seconds just asks whether the command has ended; timeout means it is still
  // running.
  EXPECT_EQ(up.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "up was stopped with the others";
  EXPECT_EQ(down.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "down was stopped with the others";
  // The scripts loop until this file exists, so it must be written before get(), which would
  // otherwise wait for the ten-minute deadline.
  write_file(tmp / "slow-up/release", "");
  write_file(tmp / "slow-down/release", "");
  EXPECT_EQ(up.get(), "done\n");
  EXPECT_EQ(down.get(), "done\n");
}

TEST_F(DockerTest, WithoutADockerClient) {
  // This replaces the fixture's PATH for the test. The folder is never created, so the search
  // finds no docker and the start fails with "No such file or directory", error 2.
  ScopedEnv no_docker{"PATH", (tmp / "empty").string()};
  for (const auto& call : {docker_compose_up, docker_compose_down, docker_compose_logs}) {
    const AppError e = thrown_error([&] { call(project.string()); });
    EXPECT_EQ(e.kind(), AppError::Kind::Io);
    EXPECT_EQ(e.text(), "io error: No such file or directory (os error 2)");
  }
  EXPECT_EQ(thrown_error([&] { list_docker_containers(project.string()); }).text(),
            "io error: No such file or directory (os error 2)");
  // The status check catches the failed start and answers false, where the other commands let it
  // through.
  EXPECT_FALSE(check_docker_status());
}

TEST_F(DockerTest, AMissingProjectFolderIsAnInputOutputError) {
  // The client itself can be started, so the error comes from the folder that does not exist.
  fake_docker("exit 0");
  for (const auto& call : {docker_compose_logs, docker_compose_up}) {
    EXPECT_EQ(thrown_error([&] { call((tmp / "gone").string()); }).kind(), AppError::Kind::Io);
  }
  EXPECT_EQ(thrown_error([&] { list_docker_containers((tmp / "gone").string()); }).kind(), AppError::Kind::Io);
}

// The machine's own docker client (when installed) with no daemon to reach:
// every command answers at once instead of waiting.
TEST_F(DockerTest, RealClientWithoutADaemon) {
  // tmp/bin is left out here, so the script cannot stand in front of an installed client.
  ScopedEnv system_path{"PATH", "/usr/local/bin:/usr/bin:/bin"};
  // Nothing listens at this path, so a daemon that does run on the machine is not contacted.
  ScopedEnv host{"DOCKER_HOST", "unix://" + (tmp / "no-daemon.sock").string()};
  // A fresh configuration folder and home keep the account's own Docker settings out of the
  // result.
  ScopedEnv config{"DOCKER_CONFIG", (tmp / "docker-config").string()};
  ScopedEnv home{"HOME", tmp.path().string()};
  // Compose needs a project file; without one it would complain about that before trying the
  // daemon.
  write_file(project / "compose.yml", "services:\n  web:\n    image: nginx\n");
  const bool installed = dovrin_test::run_program({"sh", "-c", "command -v docker"}).exit_code == 0;

  // False in both cases: a missing client is caught, and a daemon that cannot be reached counts as
  // not running.
  EXPECT_FALSE(check_docker_status());
  const std::string listing = dovrin_test::error_text([&] { list_docker_containers(project.string()); });
  if (installed) {
    // Without its Compose plugin the client never gets as far as the daemon.
    EXPECT_TRUE(listing == kDockerNotRunning || listing == kComposeMissing) << listing;
  } else {
    EXPECT_EQ(listing, "io error: No such file or directory (os error 2)");
  }
  const AppError up = thrown_error([&] { docker_compose_up(project.string()); });
  const AppError down = thrown_error([&] { docker_compose_down(project.string()); });
  if (installed) {
    EXPECT_EQ(up.kind(), AppError::Kind::Other);
    // The exact words depend on the installed client and its plugin, so the test asks just for
    // some text.
    EXPECT_NE(up.text(), "");
    EXPECT_EQ(down.kind(), AppError::Kind::Other);
    // The command fails here too, but logs returns its output whatever the exit status.
    EXPECT_NO_THROW(docker_compose_logs(project.string()));
  } else {
    EXPECT_EQ(up.kind(), AppError::Kind::Io);
    EXPECT_EQ(down.kind(), AppError::Kind::Io);
  }
}

// The machine's own docker client, as an account outside the docker group:
// the daemon's socket is there, but only root may open it.
TEST_F(DockerTest, RealClientRefusedByTheDaemonsSocket) {
  ScopedEnv system_path{"PATH", "/usr/local/bin:/usr/bin:/bin"};
  if (dovrin_test::run_program({"sh", "-c", "command -v docker"}).exit_code != 0) GTEST_SKIP() << "no docker client";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a socket another account may not open";
  const std::string socket_path = (tmp / "docker.sock").string();
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The size must stay below the array's, not equal to it, so that a zero from the empty
  // initialiser still ends the copied path.
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::copy(socket_path.begin(), socket_path.end(), address.sun_path);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(sock, 1), 0);
  // On Linux, connecting to a socket file needs write permission on it, so 0600 turns away every
  // account but its owner and root.
  ASSERT_EQ(::chmod(socket_path.c_str(), 0600), 0);
  ScopedEnv host{"DOCKER_HOST", "unix://" + socket_path};
  ScopedEnv config{"DOCKER_CONFIG", (tmp / "docker-config").string()};
  ScopedEnv home{"HOME", tmp.path().string()};
  // The check runs as an account without root's rights, since root would pass the socket's mode.
  // The error text is the answer brought back from there.
  const auto seen = dovrin_test::unprivileged(
      tmp.path(), [&] { return dovrin_test::error_text([] { check_docker_status(); }); });
  ::close(sock);
  if (!seen.ran) GTEST_SKIP() << seen.why_not;
  EXPECT_EQ(seen.answer, kDockerRefused);
}

}  // namespace
}  // namespace kavel
