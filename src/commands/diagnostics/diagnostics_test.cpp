#include "commands/diagnostics/diagnostics.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <tuple>

#include "commands/git/git_status.h"
#include "commands/projects/projects.h"
#include "commands/projects/registration.h"
#include "commands/runner/subprocess.h"
#include "common/app_error.h"
#include "common/text.h"
#include "app_error_support.h"
#include "test_support.h"

namespace kavel {
namespace {

namespace fs = std::filesystem;
using dovrin_test::write_file;

// A TCP socket listening on a free loopback port while the object lives.
class Listener {
 public:
  // The address keeps port 0, so the kernel picks a free one at bind.
  Listener() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The order matters: the port is known only after bind, and getsockname then writes it into
    // addr.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd_, 1) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      // Records the failure without leaving the constructor; port_ is then whatever addr holds.
      ADD_FAILURE() << "cannot listen";
    }
    port_ = ntohs(addr.sin_port);
  }
  // Closing the socket frees the port, so a Listener must live as long as the test expects its
  // port to be in use.
  ~Listener() { ::close(fd_); }
  uint16_t port() const { return port_; }

 private:
  int fd_;
  uint16_t port_ = 0;
};

// Shared setup and helpers: a temporary directory, a fresh database in it, and functions that add
// rows and flatten checklist items to text for comparing.
class DiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Programs come from our own folder first; the login shell's profile is ours.
    fs::create_directories(tmp / "bin");
    // The system folders stay behind ours, so git and sh are still found while a program placed in
    // tmp/bin wins over an installed one.
    setenv("PATH", ((tmp / "bin").string() + ":/usr/bin:/bin").c_str(), 1);
    setenv("HOME", (tmp / "home").c_str(), 1);
    // zsh reads its profile from ZDOTDIR instead of HOME when it is set, which would bypass the
    // profiles written below.
    unsetenv("ZDOTDIR");
    dovrin_test::use_isolated_git();
    fake_program("docker", "exit 1");  // no daemon, whatever the machine has
    // The profile of whichever login shell the user has.
    for (const char* profile : {".zprofile", ".bash_profile", ".profile"}) {
      // The profile replaces the search path with tmp/pm alone, so a package manager found by the
      // login shell can come only from there, not from tmp/bin.
      write_file(tmp / "home" / profile, "export PATH=" + (tmp / "pm").string() + "\n");
    }
  }

  // Writes a shell script under the program's name, into tmp/bin unless another folder is given.
  void fake_program(const std::string& name, const std::string& body, const fs::path& dir = {}) {
    const fs::path file = (dir.empty() ? tmp / "bin" : dir) / name;
    write_file(file, "#!/bin/sh\n" + body + "\n");
    // A written file has no execute permission by default, and without it the search path would
    // pass the script over.
    fs::permissions(file, fs::perms::owner_all);
  }

  // Inserts the row directly, without the application's registration, so a test can give a path
  // that does not exist or a manager nobody detected.
  int64_t add_project(const fs::path& path, const std::string& package_manager = "",
                      const std::vector<uint16_t>& ports = {}) {
    // One connection is held for all the inserts, so the row id read below belongs to this insert.
    // It is released on return, before diagnostics ask for the lock.
    auto conn = db.lock();
    conn->prepare("INSERT INTO projects (name, local_path, package_manager) VALUES ('p', ?1, ?2)")
        .bind_all(path.string(), package_manager)
        .run();
    const int64_t id = conn->last_insert_rowid();
    for (const uint16_t port : ports) {
      conn->prepare("INSERT INTO project_ports (project_id, port) VALUES (?1, ?2)").bind_all(id, int64_t{port}).run();
    }
    return id;
  }

  void add_env_var(int64_t project, const std::string& key, bool required, bool is_set) {
    // The lock is a temporary that ends with this statement, so the next run_diagnostics can take
    // it.
    db.lock()
        ->prepare("INSERT INTO project_env_vars (project_id, key, required, is_set) VALUES (?1, ?2, ?3, ?4)")
        .bind_all(project, key, required, is_set)
        .run();
  }

  // "key|label|level|detail" for each item.
  std::vector<std::string> diagnose(int64_t project) {
    // Flattening each item to one string lets a whole checklist be compared as a list, order
    // included.
    std::vector<std::string> lines;
    for (const auto& item : run_diagnostics(db, project)) {
      lines.push_back(item.key + "|" + item.label + "|" + item.level + "|" + item.detail);
    }
    return lines;
  }

  // The item with this key, as "level|detail".
  std::string item(int64_t project, const std::string& key) {
    // Runs every check, not just the one asked for, and gives the first match. "none" tells an
    // absent item from one with an empty detail.
    for (const auto& i : run_diagnostics(db, project)) {
      if (i.key == key) return i.level + "|" + i.detail;
    }
    return "none";
  }

  // Returns nothing because ASSERT_EQ needs a void function. A failure leaves this helper but not
  // its caller.
  static void git(const fs::path& dir, std::vector<std::string> args) {
    args.insert(args.begin(), {"git", "-C", dir.string()});
    // After the insertion args[3] is the first argument the caller gave, such as "init" or
    // "commit", which names the step that failed.
    ASSERT_EQ(dovrin_test::run_program(args).exit_code, 0) << args[3];
  }

  // A repository in tmp/name whose one commit holds these files.
  fs::path committed_repo(const std::string& name, const std::map<std::string, std::string>& files) {
    // Sets "main" as the branch at init, so the result does not depend on the user's git
    // configuration. The map must not be empty, since a commit with nothing staged fails.
    const fs::path p = tmp / name;
    fs::create_directories(p);
    git(p, {"init", "-q", "-b", "main"});
    for (const auto& [file, text] : files) write_file(p / file, text);
    git(p, {"add", "."});
    git(p, {"commit", "-q", "-m", "init"});
    return p;
  }

  // Declared before the database, so it is destroyed after it and the database file's folder
  // outlasts the connection.
  dovrin_test::TempDir tmp;
  // Member initialisers run before SetUp, so the database is already open when the environment is
  // changed.
  std::unique_ptr<Db> db_ptr = init_db(tmp / "data");
  Db& db = *db_ptr;
};

TEST_F(DiagnosticsTest, AMissingFolderIsTheOnlyItem) {
  const fs::path gone = tmp / "deleted";
  // The project also has a manager and a port, yet neither yields an item: a missing folder ends
  // the checklist before them.
  EXPECT_EQ(diagnose(add_project(gone, "npm", {3000})),
            std::vector<std::string>{"folder|Folder|error|" + gone.string() + " not found"});
}

TEST_F(DiagnosticsTest, TemplateWithoutEnvironmentFileIsAnError) {
  const fs::path p = dovrin_test::fixture("diagnostics/env-sample-only");
  EXPECT_EQ(diagnose(add_project(p)), (std::vector<std::string>{
                                          "folder|Folder|ok|" + p.string(),
                                          "git|Git status|skip|Not a git repository",
                                          "env|.env|error|.env.example exists but .env is missing",
                                          "docker|Docker|skip|No Docker configuration",
                                      }));
}

// A template under a name the check does not know, and a Dockerfile without a compose file, both
// count as nothing to check.
TEST_F(DiagnosticsTest, SkippedChecks) {
  EXPECT_EQ(item(add_project(dovrin_test::fixture("diagnostics/env-template-only")), "env"),
            "skip|No .env in use");
  EXPECT_EQ(item(add_project(dovrin_test::fixture("diagnostics/dockerfile-only")), "docker"),
            "skip|No Docker configuration");
}

TEST_F(DiagnosticsTest, EnvironmentInUseReportsRequiredVariablesNotSet) {
  const int64_t id = add_project(dovrin_test::fixture("diagnostics/env-local-only"));
  // An environment file with no variables on record is fine; the same project turns to a warning
  // once required ones are added below.
  EXPECT_EQ(item(id, "env"), "ok|All set");
  // Of the four variables two must be reported: OPTIONAL is unset but not required, and DONE is
  // required but set.
  add_env_var(id, "API_KEY", true, false);
  add_env_var(id, "OPTIONAL", false, false);
  add_env_var(id, "DONE", true, true);
  add_env_var(id, "DB_URL", true, false);
  EXPECT_EQ(item(id, "env"), "warn|Missing required variables: API_KEY, DB_URL");
}

// The list ends at "deps": pip is no manager the checklist looks up, so there is no "pm" item,
// while the install hint falls back to npm.
TEST_F(DiagnosticsTest, ComposeProjectWithAnUnknownPackageManager) {
  const fs::path p = dovrin_test::fixture("diagnostics/compose-pip");
  const int64_t id = add_project(p, "pip");
  EXPECT_EQ(diagnose(id), (std::vector<std::string>{
                              "folder|Folder|ok|" + p.string(),
                              "git|Git status|skip|Not a git repository",
                              "env|.env|skip|No .env in use",
                              "docker|Docker|error|Docker is not running",
                              "deps|Dependencies|warn|node_modules missing. Run npm install",
                          }));
  // Succeeds only when called with the single argument "info", so the test also fixes how the
  // daemon is asked.
  fake_program("docker", "[ \"$*\" = info ] && echo 'Server: ok'");
  EXPECT_EQ(item(id, "docker"), "ok|Docker daemon running");
}

TEST_F(DiagnosticsTest, GitWorkingTree) {
  const fs::path p = committed_repo("repo", {{"a.txt", "a\n"}, {"b.txt", "b\n"}});
  const int64_t id = add_project(p);
  EXPECT_EQ(item(id, "git"), "ok|Clean working tree");

  // Two modified files and one untracked file make the 3 changes: untracked files count too.
  write_file(p / "a.txt", "changed\n");
  write_file(p / "b.txt", "changed\n");
  write_file(p / "new.txt", "new\n");
  EXPECT_EQ(item(id, "git"), "warn|3 uncommitted change(s)");
}

// A repository git cannot read is named as the Git tab names it, never a
// bare failure or a clean tree.
TEST_F(DiagnosticsTest, ARepositoryGitCannotReadIsNamedAsTheGitTabNamesIt) {
  // `make` spoils or creates the repository at the path it is given, and `reason` is compared only
  // as a prefix because what follows can hold paths.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::string reason;  // the start of the detail
  };
  const std::vector<Case> cases = {
      {"broken", [&](const fs::path& p) { write_file(p / ".git", "not a gitdir line\n"); },
       "git is not run on this repository: invalid gitfile format: "},
      {"corrupt",
       [&](const fs::path& p) {
         // The case's path is tmp plus this name, so committed_repo builds the repository in the
         // very folder under test.
         committed_repo(p.filename(), {{"a.txt", "a\n"}});
         // The index starts with a four-byte signature. The letter x is 0x78, so git reads
         // 0x78787878 and refuses the file.
         write_file(p / ".git/index", std::string(64, 'x'));
       },
       "git cannot read this repository: bad signature 0x78787878"},
      {"theirs",
       [&](const fs::path& p) {
         // The temporary folder must let others pass through it, or the user nobody could not
         // reach the repository inside.
         fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
         fs::create_directories(p);
         ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
         // git itself runs as nobody, so the .git folder belongs to that user too, and the later
         // call as root meets a repository owned by someone else.
         ASSERT_EQ(dovrin_test::run_program({"setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "git",
                                             "init", "-q", p.string()})
                       .exit_code,
                   0);
       },
       "git cannot read this repository: detected dubious ownership in repository at '"},
  };
  for (const Case& c : cases) {
    if (std::string(c.name) == "theirs" && ::geteuid() != 0) continue;  // needs root to make it as nobody
    const fs::path p = tmp / c.name;
    c.make(p);
    // The expected text is taken from the call the Git tab uses, so the two can differ neither in
    // wording nor in the path they name.
    const std::string refusal = dovrin_test::error_text([&] { get_git_status(p.string()); });
    EXPECT_TRUE(refusal.starts_with(c.reason)) << c.name << ": " << refusal;
    EXPECT_EQ(item(add_project(p), "git"), "warn|" + refusal) << c.name;
  }
}

TEST_F(DiagnosticsTest, ADockerThatRefusesThisAccountIsNotCalledStopped) {
  const int64_t id = add_project(dovrin_test::fixture("diagnostics/compose-pip"), "pip");
  // The script fails with the refusal on its error output. The exit code is the same 1 as for a
  // stopped daemon, so only the text tells them apart.
  fake_program("docker",
               "echo 'permission denied while trying to connect to the Docker daemon socket at "
               "unix:///var/run/docker.sock: connect: permission denied' >&2; exit 1");
  EXPECT_EQ(item(id, "docker"), "error|Docker refuses this account (add it to the docker group)");
}

// git, docker and the login shell stopped at their deadlines say so, each
// in its own item. All run at once, so the test costs one deadline.
TEST_F(DiagnosticsTest, EachProgramStoppedAtItsDeadlineSaysSo) {
  const fs::path stuck = committed_repo("stuck", {{"a.txt", "a\n"}});
  // HEAD must go first, since mkfifo fails on a name that already exists.
  fs::remove(stuck / ".git/HEAD");
  ASSERT_EQ(::mkfifo((stuck / ".git/HEAD").c_str(), 0600), 0);  // git waits on it for a writer
  // exec puts sleep in the place of the shell, so the process that is stopped is the one that
  // waits.
  fake_program("docker", "exec sleep 1000");
  for (const char* profile : {".zprofile", ".bash_profile", ".profile"})
    write_file(tmp / "home" / profile, "sleep 1000\n");
  // Without a package.json the package manager would not be looked up, and the stuck profile would
  // go unnoticed.
  write_file(tmp / "web/package.json", "{}");
  // Each project triggers just one of the stuck programs: the first has no compose file or
  // package.json, the second is no repository and its manager is unknown, the third has neither
  // .git nor a compose file.
  const std::vector<std::tuple<int64_t, const char*, std::string>> cases = {
      {add_project(stuck), "git",
       "warn|git is not run on this repository: reading its configuration did not finish within 5 seconds and was "
       "stopped"},
      {add_project(dovrin_test::fixture("diagnostics/compose-pip"), "pip"), "docker",
       "error|docker info did not finish within 5 seconds and was stopped"},
      {add_project(tmp / "web", "npm"), "pm",
       "error|the login shell's command -v npm did not finish within 5 seconds and was stopped"},
  };
  std::vector<std::future<std::string>> items;
  for (const auto& [id, key, expected] : cases) {
    // The async policy gives each call a thread of its own; a deferred one would run at get() and
    // add its deadline to the others. The id and key are copied into the lambda, while `this` and
    // the database are shared.
    items.push_back(std::async(std::launch::async, [&, id = id, key = key] { return item(id, key); }));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(items[i].get(), std::get<2>(cases[i]));
}

// No outside program reads the ports: an empty search path changes nothing.
TEST_F(DiagnosticsTest, PortsInCatalogueOrderWithListenersFlagged) {
  // Also hides the docker and git of the fixture, which this project does not need.
  dovrin_test::ScopedEnv no_tools{"PATH", (tmp / "no-tools").string()};
  Listener busy;
  // Holds a port that nothing listens on for as long as the test runs, so it stays available while
  // it is checked.
  const dovrin_test::FreePort reserved;
  ASSERT_NE(reserved.port(), 0);
  const uint16_t free_port = reserved.port();
  // The busy port is listed twice on purpose: a repeated port must keep its place and give an item
  // of its own each time.
  const int64_t id = add_project(tmp.path(), "", {busy.port(), free_port, busy.port()});
  std::vector<std::string> ports;
  for (const auto& line : diagnose(id)) {
    // The other items are left out, so the comparison rests on the ports and their order alone.
    if (line.starts_with("port_")) ports.push_back(line);
  }
  const std::string b = std::to_string(busy.port()), f = std::to_string(free_port);
  EXPECT_EQ(ports, (std::vector<std::string>{
                       "port_" + b + "|Port " + b + "|warn|In use (possible conflict)",
                       "port_" + f + "|Port " + f + "|ok|Available",
                       "port_" + b + "|Port " + b + "|warn|In use (possible conflict)",
                   }));
}

TEST_F(DiagnosticsTest, DependenciesAndPackageManagerThroughTheLoginProfile) {
  fake_program("pnpm", "exit 0", tmp / "pm");  // found only on the profile's search path
  const fs::path with_modules = tmp / "web";
  write_file(with_modules / "package.json", "{}");
  fs::create_directories(with_modules / "node_modules");
  const int64_t pnpm = add_project(with_modules, "pnpm");
  // pnpm lies outside the test's own PATH, so finding it proves that the login shell read the
  // profile.
  EXPECT_EQ(item(pnpm, "deps"), "ok|node_modules present");
  EXPECT_EQ(item(pnpm, "pm"), "ok|pnpm available");

  const fs::path without = tmp / "app";
  write_file(without / "package.json", "{}");
  const int64_t yarn = add_project(without, "yarn");
  EXPECT_EQ(item(yarn, "deps"), "warn|node_modules missing. Run yarn install");
  // Nothing named yarn was written to tmp/pm, and the profile's path leads nowhere else, so a yarn
  // installed on the machine is not found.
  EXPECT_EQ(item(yarn, "pm"), "error|yarn not found");
}

// Runs `body` in a child process that sees no /bin/zsh, as on a system
// without zsh: a mount namespace of its own with `stand_in` (an empty file
// nobody may run) mounted over it, and a user namespace too when we lack the
// right to make one alone. Gives what `body` returned; none when the system
// allows no such namespace.
std::optional<std::string> without_zsh(const fs::path& stand_in, const std::function<std::string()>& body) {
  // The child's answer comes back through this pipe, because memory written after the fork is not
  // shared with the parent.
  int fds[2];
  if (::pipe(fds) != 0) return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    // Read before the namespaces change: in a new user namespace without a mapping both ids read
    // as the overflow id instead of the real one.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    // A system without zsh needs nothing hidden.
    bool isolated = ::access("/bin/zsh", F_OK) != 0;
    if (!isolated) {
      // A mount namespace alone needs a privilege, which root usually has. Otherwise a user
      // namespace is made with it, in which the process holds that right.
      bool own_namespace = ::unshare(CLONE_NEWNS) == 0;
      if (!own_namespace && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0) {
        // Each of these files must be written in a single call, so a short write counts as
        // failure.
        auto put = [](const char* file, const std::string& text) {
          const int fd = ::open(file, O_WRONLY);
          const bool ok = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
          if (fd >= 0) ::close(fd);
          return ok;
        };
        // The order is required: without privileges the kernel refuses gid_map until setgroups is
        // denied. A user 1000 writes "0 1000 1", which maps that one id to root inside the
        // namespace.
        own_namespace = put("/proc/self/setgroups", "deny") &&
                        put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                        put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
      }
      // Making the mounts private first keeps the one over /bin/zsh from spreading back to the
      // system.
      isolated = own_namespace && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                 ::mount(stand_in.c_str(), "/bin/zsh", nullptr, MS_BIND, nullptr) == 0;
    }
    // 77 tells the parent that the namespace could not be made, as opposed to a body that failed.
    // _exit leaves at once, without running the exit handlers and buffers copied from the parent.
    if (!isolated) ::_exit(77);
    // A failed expectation in here would be lost with the child, so the body returns its findings
    // as text and the parent judges them.
    const std::string answer = body();
    const bool sent = ::write(fds[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(fds[1]);
  // Reading comes before waiting: a child with more to say than the pipe holds would block in
  // write and never exit. The end is seen only because the parent has closed its own writing end.
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
    // A signal may interrupt the read, which is then tried again; other errors end the loop with
    // what has arrived so far.
    if (n > 0) answer.append(buf, static_cast<std::size_t>(n));
    else if (errno != EINTR) break;
  }
  ::close(fds[0]);
  int status = 0;
  // Repeated when a signal interrupts it, so status is filled in before it is looked at.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
  // A child that crashed or could not send its whole answer fails the test here, even though an
  // answer is still returned.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  return answer;
}

// Without zsh the package manager is still looked up as runs find their
// programs: through the user's own login shell and its profile.
TEST_F(DiagnosticsTest, PackageManagerIsLookedUpByTheLoginShellRunsUse) {
  fake_program("pnpm", "exit 0", tmp / "pm");
  const fs::path web = tmp / "web";
  write_file(web / "package.json", "{}");
  const int64_t pnpm = add_project(web, "pnpm");
  const fs::path app = tmp / "app";
  write_file(app / "package.json", "{}");
  const int64_t yarn = add_project(app, "yarn");
  // The same folder the fixture's database lives in, so the child's connection sees the two
  // projects added above.
  const fs::path data = tmp / "data";
  write_file(tmp / "no-zsh", "");
  // With no execute bit at all, not even root can run the file, so /bin/zsh exists but is
  // unusable.
  fs::permissions(tmp / "no-zsh", fs::perms::owner_read | fs::perms::owner_write);
  const auto answer = without_zsh(tmp / "no-zsh", [&] {
    // A connection of the child's own: none crosses the fork.
    auto own = init_db(data);
    // The shell goes on the first line, because the parent needs it to decide whether the test
    // applies.
    std::string items = login_shell() + "\n";
    for (const int64_t id : {pnpm, yarn}) {
      for (const auto& i : run_diagnostics(*own, id)) {
        if (i.key == "pm") items += i.level + "|" + i.detail + "\n";
      }
    }
    return items;
  });
  if (!answer) GTEST_SKIP() << "no mount namespace can be made here to hide /bin/zsh";
  const auto lines = split_lines(*answer);
  // One line for the shell and one "pm" item for each of the two projects; a missing or doubled
  // item shows up here.
  ASSERT_EQ(lines.size(), 3u) << *answer;
  // A user whose own shell is zsh has no shell left once it is hidden.
  if (lines[0].ends_with("zsh")) GTEST_SKIP() << "the user's login shell is " << lines[0];
  EXPECT_EQ(lines[1], "ok|pnpm available");
  EXPECT_EQ(lines[2], "error|yarn not found");
}

// No git call the application makes on a project's folder runs the
// repository's clean filter: a marker the filter would leave stays absent.
TEST_F(DiagnosticsTest, NoGitCallRunsTheRepositorysCleanFilter) {
  // The attribute is committed while no such filter is configured, so making the commit cannot
  // leave the marker.
  const fs::path p = committed_repo("evil", {{".gitattributes", "*.txt filter=evil\n"}, {"a.txt", "a\n"}});
  const fs::path marker = tmp / "marker";
  // The filter leaves the marker and then passes its input through unchanged, so git still gets a
  // usable result when it runs it.
  git(p, {"config", "filter.evil.clean", "touch '" + marker.string() + "'; cat"});
  // The same size: only its content tells it changed, which git reads through the filter.
  write_file(p / "a.txt", "b\n");
  // The .invalid domain is reserved and does not resolve, so a call that tried the remote would
  // reach no host.
  git(p, {"remote", "add", "origin", "https://example.invalid/app.git"});

  const int64_t id = add_project(p);
  // The count must still be right: skipping the filter may not make the changed file look clean.
  EXPECT_EQ(item(id, "git"), "warn|1 uncommitted change(s)");
  EXPECT_EQ(get_git_status(p.string()).uncommitted_count, 1);
  EXPECT_NE(get_git_diff_summary(p.string()).find("a.txt"), std::string::npos);
  // From here on the catalogue calls are made for whatever git work they do; the marker check
  // after them covers all the calls together.
  EXPECT_TRUE(get_project(db, id).is_git_repository);
  list_projects_json(db);
  rescan_project(db, id);
  EXPECT_FALSE(fs::exists(marker));

  // Plain git does run it, so the check above means something.
  dovrin_test::run_program({"git", "-C", p.string(), "diff", "--stat", "HEAD"});
  // Shows that the filter was set up properly. Without this, a broken filter would let the check
  // pass for the wrong reason.
  EXPECT_TRUE(fs::exists(marker));
}

TEST_F(DiagnosticsTest, WithoutPackageJsonNoDependencyItems) {
  // The known manager npm is given on purpose: without a package.json it must not lead to a "deps"
  // or "pm" item.
  const auto items = diagnose(add_project(tmp.path(), "npm"));
  EXPECT_EQ(items.size(), 4u);  // folder, git, env, docker
  EXPECT_EQ(items.back(), "docker|Docker|skip|No Docker configuration");
}

TEST_F(DiagnosticsTest, AnUnknownProjectIsADatabaseError) {
  try {
    // The database is fresh for each test and this one adds no project, so no row has id 42.
    run_diagnostics(db, 42);
    FAIL() << "no error";
  } catch (const AppError& e) {
    // The kind as well as the text is checked, since callers can tell errors apart by it.
    EXPECT_EQ(e.kind(), AppError::Kind::Db);
    EXPECT_EQ(e.text(), "database error: Query returned no rows");
  }
}

}  // namespace
}  // namespace kavel
