// Every write aimed at one project leaves the rows of every other project as
// they were: its own row, tags, commands, ports, stacks, environment names,
// notes, sessions, runs and deployments. One table of writes, one check; and
// one table of what a project's folder may gain, which a rescan brings to that
// project alone, whatever other projects hold under the same names.

#include <sqlite3.h>

#include <functional>
#include <map>
#include <set>

#include "commands/analyzer/analysis.h"

#include "commands/projects/notes.h"
#include "commands/projects/project_items.h"
#include "commands/projects/projects.h"
#include "commands/projects/registration.h"
#include "commands/projects/store_fixture.h"

namespace kavel {
namespace {

using dovrin_test::write_file;

class IsolationTest : public StoreTest {
 protected:
  struct Ids {
    int64_t project = 0, tag = 0, command = 0, port = 0, note = 0, session = 0, deployment = 0;
  };

  // A project with one row in every table that belongs to a project, and the
  // tag "client", which both projects share.
  Ids fill(const std::string& name) {
    const std::filesystem::path folder = tmp / name;
    write_file(folder / "package.json", R"({"name":")" + name + R"(","scripts":{"dev":"vite"}})");
    ProjectInput in;
    in.name = name;
    in.local_path = folder.string();
    Ids ids;
    ids.project = create_project(db, in).id;
    ids.tag = add_project_tag(db, ids.project, "client").id;
    CommandInput command;
    command.name = "dev";
    command.command = "npm run dev";
    ids.command = create_project_command(db, ids.project, command);
    ids.port = add_project_port(db, ids.project, 3000, "web");
    sync_env_vars(db, ids.project, {DetectedEnvVar{"API_KEY", true, ".env.example", false}});
    ids.note = create_project_note(db, ids.project, "todo", "body", "todo");
    ids.session = start_work_session(db, ids.project);
    DeploymentInput deployment;
    deployment.provider = "fly";
    ids.deployment = create_deployment(db, ids.project, deployment);
    const std::string id = std::to_string(ids.project);
    exec("INSERT INTO project_tech_stacks (project_id, name, version, category, detected) VALUES (" + id +
         ", 'Rust', '1', 'language', 0);"
         "INSERT INTO command_runs (project_id, command, status) VALUES (" + id + ", 'make', 'success');"
         "INSERT INTO project_startup_sequences (project_id, name) VALUES (" + id + ", 'boot');"
         "INSERT INTO project_startup_steps (sequence_id, name) VALUES (last_insert_rowid(), 'db');"
         "INSERT INTO ai_summaries (project_id, summary_type, content) VALUES (" + id + ", 'overview', 'x');");
    return ids;
  }

  // Every row that belongs to `project`, each as its table's name and its
  // columns' text.
  std::string rows_of(int64_t project) {
    const std::string id = std::to_string(project);
    std::vector<std::string> queries = {
        "SELECT 'projects', * FROM projects WHERE id=" + id,
        "SELECT 'steps', s.* FROM project_startup_steps s JOIN project_startup_sequences q "
        "ON s.sequence_id=q.id WHERE q.project_id=" + id + " ORDER BY s.id"};
    auto conn = db.lock();
    auto tables = conn->prepare(
        "SELECT m.name FROM sqlite_master m, pragma_table_info(m.name) c "
        "WHERE m.type='table' AND c.name='project_id' ORDER BY m.name");
    while (tables.step())
      queries.push_back("SELECT '" + tables.get_text(0) + "', * FROM " + tables.get_text(0) +
                        " WHERE project_id=" + id + " ORDER BY rowid");
    std::string rows;
    for (const std::string& sql : queries) {
      auto query = conn->prepare(sql);
      while (query.step()) {
        for (int column = 0; column < query.column_count(); ++column) {
          const unsigned char* text = sqlite3_column_text(query.raw(), column);  // any type, as text
          rows += text ? reinterpret_cast<const char*>(text) : "NULL";
          rows += "|";
        }
        rows += "\n";
      }
    }
    return rows;
  }
};

TEST_F(IsolationTest, EveryWriteToOneProjectLeavesTheOthersRowsAlone) {
  struct Write {
    const char* name;
    std::function<void(Db&, const Ids&)> apply;
  };
  const Write writes[] = {
      {"update_project", [&](Db& d, const Ids& a) {
         ProjectInput in;
         in.name = "renamed";
         in.local_path = (tmp / "renamed").string();
         in.description = "new";
         update_project(d, a.project, in);
       }},
      {"set_project_status", [](Db& d, const Ids& a) { set_project_status(d, a.project, "inactive"); }},
      {"set_project_favorite", [](Db& d, const Ids& a) { set_project_favorite(d, a.project, true); }},
      {"add_project_tag new", [](Db& d, const Ids& a) { add_project_tag(d, a.project, "urgent"); }},
      {"remove_project_tag", [](Db& d, const Ids& a) { remove_project_tag(d, a.project, a.tag); }},
      {"update_project_command", [](Db& d, const Ids& a) {
         CommandInput c;
         c.name = "build";
         c.command = "npm run build";
         c.is_default = true;
         update_project_command(d, a.command, c);
       }},
      {"create_project_command default", [](Db& d, const Ids& a) {
         CommandInput c;
         c.name = "test";
         c.command = "npm test";
         c.is_default = true;
         create_project_command(d, a.project, c);
       }},
      {"delete_project_command", [](Db& d, const Ids& a) { delete_project_command(d, a.command); }},
      {"add_project_port", [](Db& d, const Ids& a) { add_project_port(d, a.project, 3000, "again"); }},
      {"delete_project_port", [](Db& d, const Ids& a) { delete_project_port(d, a.port); }},
      {"sync_env_vars", [](Db& d, const Ids& a) {
         sync_env_vars(d, a.project, {DetectedEnvVar{"API_KEY", false, ".env", true},
                                      DetectedEnvVar{"DB_URL", true, ".env", false}});
       }},
      {"update_deployment", [](Db& d, const Ids& a) {
         DeploymentInput dep;
         dep.provider = "vercel";
         dep.notes = "n";
         update_deployment(d, a.deployment, dep);
       }},
      {"delete_deployment", [](Db& d, const Ids& a) { delete_deployment(d, a.deployment); }},
      {"update_project_note",
       [](Db& d, const Ids& a) { update_project_note(d, a.note, "done", "b", "general"); }},
      {"set_project_note_completed", [](Db& d, const Ids& a) { set_project_note_completed(d, a.note, true); }},
      {"delete_project_note", [](Db& d, const Ids& a) { delete_project_note(d, a.note); }},
      {"end_work_session", [](Db& d, const Ids& a) { end_work_session(d, a.session, "s", "n", "d"); }},
      {"start_work_session", [](Db& d, const Ids& a) { start_work_session(d, a.project); }},
      {"rescan_project", [](Db& d, const Ids& a) { rescan_project(d, a.project); }},
      {"delete_project", [](Db& d, const Ids& a) { delete_project(d, a.project); }},
  };
  const Ids other = fill("other");
  const std::string before = rows_of(other.project);
  ASSERT_NE(before.find("projects|"), std::string::npos);
  ASSERT_NE(before.find("project_tags|"), std::string::npos);
  ASSERT_NE(before.find("steps|"), std::string::npos);
  for (const Write& write : writes) {
    // A fresh target for each write, so a delete does not leave the next one nothing to do.
    const Ids target = fill(std::string("target-") + std::to_string(&write - writes));
    const std::string target_before = rows_of(target.project);
    write.apply(db, target);
    EXPECT_EQ(rows_of(other.project), before) << write.name;
    // The write did something, or the check above proves nothing.
    EXPECT_NE(rows_of(target.project), target_before) << write.name << " changed nothing";
  }
}

// The files of a React and Vite project with two variables.
struct ProjectFiles {
  std::string scripts = R"("dev":"vite")";
  std::string dependencies = R"("react":"18","vite":"5")";
  std::map<std::string, std::string> files = {{".env.example", "API_KEY=\nDB_URL=\n"}};

  void write(const std::filesystem::path& folder) const {
    for (const auto& [name, text] : files) write_file(folder / name, text);
    write_file(folder / "package.json",
               R"({"name":"shared","scripts":{)" + scripts + R"(},"dependencies":{)" + dependencies + "}}");
  }
};

// What a project's folder may gain, each of a kind of row a rescan writes,
// and the row of `table` that the project then holds.
struct Gain {
  const char* what;
  void (*change)(ProjectFiles&);
  const char* table;
  const char* row;
};

const Gain kGains[] = {
    {"a command", [](ProjectFiles& p) { p.scripts += R"(,"lint":"eslint .")"; }, "project_commands",
     "command = 'npm run lint'"},
    {"a port", [](ProjectFiles& p) { p.files["vite.config.ts"] = "export default { server: { port: 4100 } }\n"; },
     "project_ports", "port = 4100"},
    {"a stack", [](ProjectFiles& p) { p.dependencies += R"(,"express":"4")"; }, "project_tech_stacks",
     "name = 'Express' AND detected = 1"},
    {"a variable", [](ProjectFiles& p) { p.files[".env.example"] += "NEW_KEY=\n"; }, "project_env_vars",
     "key = 'NEW_KEY'"},
    {"a variable set", [](ProjectFiles& p) { p.files[".env"] = "DB_URL=postgres://db\n"; }, "project_env_vars",
     "key = 'DB_URL' AND is_set = 1"},
    {"a framework", [](ProjectFiles& p) { p.dependencies += R"(,"vue":"3")"; }, "projects", "framework = 'Vue'"},
    {"a remote",
     [](ProjectFiles& p) {
       p.files[".git/config"] = "[remote \"origin\"]\n\turl = https://github.com/team/shared.git\n";
     },
     "projects", "github_url = 'https://github.com/team/shared'"},
    {"a description", [](ProjectFiles& p) { p.files["README.md"] = "# Shared\n\nThe shared app.\n"; }, "projects",
     "description <> ''"},
};

// Two projects share every name with the one rescanned: one holds less than
// its folder will gain (a write that reaches it shows), one holds all of it
// (a read that takes its rows for the rescanned project's shows). Each
// rescan, of the one project or of all, brings the project its gain and
// leaves every other project's rows as they were.
TEST_F(IsolationTest, ARescanBringsItsProjectWhatItsFolderGainedAndNoOtherProjectAnything) {
  auto registered = [&](const std::string& name, const ProjectFiles& files) {
    files.write(tmp / name);
    return register_analyzed_project(db, analyzer::run_analysis(tmp / name)).id;
  };
  ProjectFiles all;
  for (const Gain& gain : kGains) gain.change(all);
  std::set<int64_t> projects = {registered("holds-less", {}), registered("holds-all", all)};
  auto rows_of_all_but = [&](int64_t target) {
    std::string rows;
    for (int64_t project : projects)
      if (project != target) rows += rows_of(project);
    return rows;
  };
  const struct {
    const char* name;
    std::function<void(int64_t)> rescan;
  } rescans[] = {
      {"rescan_project", [&](int64_t id) { rescan_project(db, id); }},
      {"rescan_all_projects", [&](int64_t) { rescan_all_projects(db); }},
  };
  for (const auto& rescan : rescans) {
    for (const Gain& gain : kGains) {
      const std::string name = std::string(rescan.name) + "-" + std::to_string(&gain - kGains);
      const int64_t target = registered(name, {});
      projects.insert(target);
      const std::string others = rows_of_all_but(target);
      ProjectFiles gained;
      gain.change(gained);
      gained.write(tmp / name);
      rescan.rescan(target);
      EXPECT_EQ(rows_of_all_but(target), others) << rescan.name << ", " << gain.what << ": another project changed";
      const std::string id = std::string(gain.table) == "projects" ? "id" : "project_id";
      auto conn = db.lock();
      auto held =
          conn->prepare("SELECT COUNT(*) FROM " + std::string(gain.table) + " WHERE " + id + " = ?1 AND " + gain.row);
      held.bind_all(target);
      ASSERT_TRUE(held.step());
      EXPECT_EQ(held.get_i64(0), 1) << rescan.name << ", " << gain.what << ": not brought to the project";
    }
  }
}

}  // namespace
}  // namespace kavel
