/*
 * Exercises the records that hang on a project (commands, ports, tech stacks, environment
 * variables and deployments) through a real store, comparing both the JSON of the lists and the
 * rows themselves. Each test makes its parent project first, because the child rows refer to it by
 * foreign key. Expected ids are written as literals, so they depend on the order of the inserts
 * within a test. Direct SQL prepares states and reads rows back around the functions under test,
 * and error_of turns a thrown error into text that can be compared.
 */
#include "commands/projects/project_items.h"

#include "commands/projects/projects.h"
#include "commands/projects/store_fixture.h"

namespace kavel {
namespace {

class ProjectItemsTest : public StoreTest {
 protected:
  // The folder is derived from the name, so projects within one test need different names:
  // create_project refuses a folder that is already registered.
  int64_t new_project(const std::string& name) {
    ProjectInput in;
    in.name = name;
    in.local_path = "/p/" + name;
    return create_project(db, in).id;
  }
};

// Only the name and the command line are given; the other fields stay absent, so creating fills in
// defaults and updating keeps what is stored.
CommandInput command(std::string name, std::string line) {
  CommandInput in;
  in.name = std::move(name);
  in.command = std::move(line);
  return in;
}

TEST_F(ProjectItemsTest, CommandsTakeDefaultsKeepAbsentFieldsAndListBySortOrder) {
  int64_t p = new_project("a");
  EXPECT_EQ(create_project_command(db, p, command("dev", "npm run dev")), 1);
  CommandInput full = command("test", "npm test");
  full.working_directory = "web";
  full.command_type = "test";
  full.description = "d";
  // Sorts before the default 0, so this row leads the list although its id is 2. The rows 1 and 3
  // tie at 0 and follow in that order.
  full.sort_order = -1;
  // These three flags are each the opposite of their default, so a value lost on the way to the
  // row would show in the list.
  full.is_default = true;
  full.stop_on_failure = false;
  full.require_confirmation = true;
  create_project_command(db, p, full);
  create_project_command(db, p, command("build", "npm run build"));
  EXPECT_EQ(json_of(list_project_commands(db, p)),
            R"([{"id":2,"projectId":1,"name":"test","command":"npm test","workingDirectory":"web","commandType":"test","description":"d","sortOrder":-1,"isDefault":true,"stopOnFailure":false,"requireConfirmation":true},)"
            R"({"id":1,"projectId":1,"name":"dev","command":"npm run dev","workingDirectory":"","commandType":"custom","description":"","sortOrder":0,"isDefault":false,"stopOnFailure":true,"requireConfirmation":false},)"
            R"({"id":3,"projectId":1,"name":"build","command":"npm run build","workingDirectory":"","commandType":"custom","description":"","sortOrder":0,"isDefault":false,"stopOnFailure":true,"requireConfirmation":false}])");

  // Stored times count whole seconds, so an update right after the insert could look unchanged.
  // The old date makes the new stamp visible.
  exec("UPDATE project_commands SET updated_at='2000-01-01 00:00:00'");
  CommandInput change = command("t2", "npm t");
  // A present false must overwrite the stored true. The other two flags are absent here and must
  // stay 0 and 1: presence decides, not the value.
  change.is_default = false;
  update_project_command(db, 2, change);
  EXPECT_EQ(sqlite3("SELECT name, command, working_directory, command_type, description, sort_order, is_default,"
                    " stop_on_failure, require_confirmation, updated_at > '2000-01-01 00:00:00'"
                    " FROM project_commands WHERE id=2"),
            "t2|npm t|web|test|d|-1|0|0|1|1\n");

  // An unknown id matches no row and is not an error for either call, so row 1 is the only one to
  // go.
  update_project_command(db, 99, change);
  delete_project_command(db, 99);
  delete_project_command(db, 1);
  EXPECT_EQ(sqlite3("SELECT group_concat(id) FROM project_commands"), "2,3\n");
  EXPECT_EQ(error_of([&] { create_project_command(db, 42, command("x", "y")); }),
            "database error: FOREIGN KEY constraint failed");
}

TEST_F(ProjectItemsTest, PortsGetALocalhostUrlAndListAcrossProjects) {
  int64_t a = new_project("a");
  int64_t b = new_project("b");
  // Ids run on across projects: this port is 1 and those of project b become 2, 3 and 4.
  EXPECT_EQ(add_project_port(db, a, 5173, "vite"), 1);
  add_project_port(db, b, 3000, "api");
  add_project_port(db, b, 3000, "again");  // no check for an existing port
  // The largest value that fits in 16 bits must come back unchanged.
  add_project_port(db, b, 65535, "");
  EXPECT_EQ(sqlite3("SELECT url, protocol, required FROM project_ports WHERE id=2"), "http://localhost:3000|http|1\n");
  EXPECT_EQ(json_of(list_project_ports(db, b)),
            R"([{"id":2,"projectId":2,"port":3000,"protocol":"http","label":"api","url":"http://localhost:3000","required":true},)"
            R"({"id":3,"projectId":2,"port":3000,"protocol":"http","label":"again","url":"http://localhost:3000","required":true},)"
            R"({"id":4,"projectId":2,"port":65535,"protocol":"http","label":"","url":"http://localhost:65535","required":true}])");
  // Leaves one port per project, to show the order across projects: b's port 3000 precedes a's
  // 5173, which is neither the order of ids nor of project names.
  delete_project_port(db, 3);
  delete_project_port(db, 4);
  EXPECT_EQ(json_of(list_all_ports(db)),
            R"([[{"id":2,"projectId":2,"port":3000,"protocol":"http","label":"api","url":"http://localhost:3000","required":true},"b"],)"
            R"([{"id":1,"projectId":1,"port":5173,"protocol":"http","label":"vite","url":"http://localhost:5173","required":true},"a"]])");

  // 70000 exceeds 65535, so the read must fail; cut to 16 bits it would pass as 4464. The index in
  // the message counts the selected columns from 0.
  exec("UPDATE project_ports SET port=70000 WHERE id=1");
  EXPECT_EQ(error_of([&] { list_all_ports(db); }), "database error: Integer 70000 out of range at index 2");
  EXPECT_EQ(error_of([&] { list_project_ports(db, a); }), "database error: Integer 70000 out of range at index 2");
}

TEST_F(ProjectItemsTest, TechStacksListByCategoryThenName) {
  int64_t p = new_project("a");
  // Inserted in neither order: frontend comes before tool, then Biome before Vite, which gives the
  // ids 2, 3, 1.
  exec("INSERT INTO project_tech_stacks (project_id, name, version, category, detected) VALUES"
       " (1, 'Vite', '5', 'tool', 1), (1, 'React', '18', 'frontend', 1), (1, 'Biome', '', 'tool', 0)");
  EXPECT_EQ(json_of(list_tech_stacks(db, p)),
            R"([{"id":2,"projectId":1,"name":"React","version":"18","category":"frontend","detected":true},)"
            R"({"id":3,"projectId":1,"name":"Biome","version":"","category":"tool","detected":false},)"
            R"({"id":1,"projectId":1,"name":"Vite","version":"5","category":"tool","detected":true}])");
}

TEST_F(ProjectItemsTest, SyncEnvVarsUpdatesByExactKeyAndInsertsTheRest) {
  int64_t p = new_project("a");
  exec("INSERT INTO project_env_vars (project_id, key, description, required, source, is_set)"
       " VALUES (1, 'API_KEY', 'kept', 1, '.env.example', 0)");
  // A known key takes over the source and the set flag but keeps its description and its required
  // mark: API_KEY stays required although false is passed here. NEW likewise keeps true from its
  // first element and takes .env and true from its second.
  sync_env_vars(db, p,
                {{"API_KEY", false, ".env", true},
                 {"api_key", false, ".env", false},  // another key: letter case counts
                 {"NEW", true, ".env.local", false},
                 {"NEW", false, ".env", true}});  // the second one updates the first
  EXPECT_EQ(json_of(list_project_env_vars(db, p)),
            R"([{"id":1,"projectId":1,"key":"API_KEY","description":"kept","required":true,"source":".env","isSet":true},)"
            R"({"id":3,"projectId":1,"key":"NEW","description":"","required":true,"source":".env","isSet":true},)"
            R"({"id":2,"projectId":1,"key":"api_key","description":"","required":false,"source":".env","isSet":false}])");

  // The dump is the whole store as text, so any leftover change would show. It also proves that an
  // empty list removes no keys.
  const std::string before = sqlite3(".dump");
  sync_env_vars(db, p, {});
  EXPECT_EQ(error_of([&] { sync_env_vars(db, 42, {{"A", true, ".env", true}}); }),
            "database error: FOREIGN KEY constraint failed");
  EXPECT_EQ(sqlite3(".dump"), before);
  // A failed sync must close its transaction, or the shared connection would still be inside it
  // for the next caller.
  EXPECT_FALSE(db.lock()->in_transaction());
}

TEST_F(ProjectItemsTest, SyncEnvVarsIsAllOrNothing) {
  int64_t p = new_project("a");
  // A later element that fails undoes the earlier ones.
  exec("CREATE TRIGGER refuse BEFORE INSERT ON project_env_vars WHEN NEW.key = 'BAD'"
       " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // ABORT undoes only the failing statement and leaves the transaction open, so GOOD disappears
  // only if the sync rolls back itself.
  EXPECT_EQ(error_of([&] { sync_env_vars(db, p, {{"GOOD", true, ".env", true}, {"BAD", true, ".env", true}}); }),
            "database error: refused");
  EXPECT_EQ(sqlite3("SELECT count(*) FROM project_env_vars"), "0\n");
}

TEST_F(ProjectItemsTest, DeploymentsTakeEmptyDefaultsAndKeepAbsentFields) {
  int64_t p = new_project("a");
  DeploymentInput in;
  in.provider = "vercel";
  EXPECT_EQ(create_deployment(db, p, in), 1);
  in.production_url = "https://a.example";
  in.notes = "n";
  create_deployment(db, p, in);
  EXPECT_EQ(json_of(list_deployments(db, p)),
            R"([{"id":1,"projectId":1,"provider":"vercel","productionUrl":"","stagingUrl":"","dashboardUrl":"","deployCommand":"","notes":"","lastDeployedAt":null},)"
            R"({"id":2,"projectId":1,"provider":"vercel","productionUrl":"https://a.example","stagingUrl":"","dashboardUrl":"","deployCommand":"","notes":"n","lastDeployedAt":null}])");

  DeploymentInput change;
  change.provider = "fly";
  // Empty text is a present value and clears the notes, while the absent production_url keeps its
  // address.
  change.notes = "";
  update_deployment(db, 2, change);
  update_deployment(db, 99, change);
  EXPECT_EQ(sqlite3("SELECT provider, production_url, notes FROM deployments WHERE id=2"), "fly|https://a.example|\n");
  delete_deployment(db, 1);
  delete_deployment(db, 99);
  EXPECT_EQ(sqlite3("SELECT group_concat(id) FROM deployments"), "2\n");
}

TEST_F(ProjectItemsTest, DeploymentUpdateChangesOnlyTheFieldsGiven) {
  // Each case pairs one optional field, named by member pointer, with the row expected when only
  // that field is given. Every column has its own letter, so a value bound to the wrong column
  // shows at once.
  const struct {
    std::optional<std::string> DeploymentInput::*field;
    const char* row;
  } cases[] = {
      {&DeploymentInput::production_url, "fly|new|s|d|c|n"}, {&DeploymentInput::staging_url, "fly|p|new|d|c|n"},
      {&DeploymentInput::dashboard_url, "fly|p|s|new|c|n"},  {&DeploymentInput::deploy_command, "fly|p|s|d|new|n"},
      {&DeploymentInput::notes, "fly|p|s|d|c|new"},
  };
  const int64_t p = new_project("a");
  // Filled by position, so the values must follow the order in which DeploymentInput declares its
  // fields.
  const DeploymentInput full{"vercel", "p", "s", "d", "c", "n"};
  for (const auto& c : cases) {
    const int64_t id = create_deployment(db, p, full);
    DeploymentInput change;
    change.provider = "fly";
    change.*c.field = "new";
    update_deployment(db, id, change);
    EXPECT_EQ(sqlite3("SELECT provider, production_url, staging_url, dashboard_url, deploy_command, notes "
                      "FROM deployments WHERE id=" + std::to_string(id)),
              std::string(c.row) + "\n");
  }
}

}  // namespace
}  // namespace kavel
