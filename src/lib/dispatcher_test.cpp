/*
 * Checks the way from a command call to its answer: finding the row, building parameters from the
 * body, running the work and wording its result or failure. The fixture gives each test a new
 * store in a temporary folder and an App around it; the tests put a Dispatcher on top, with either
 * the real table or a small one made in place. Calls are built by hand and sent through one helper
 * that waits for the answer, whichever thread gives it. The record test needs no dispatcher and
 * compares the two ways a record is written.
 */
#include "lib/dispatcher.h"

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>
#include <stdexcept>

#include "commands/files/file_records.h"
#include "commands/runner/runner.h"
#include "commands/sessions/agent_session.h"
#include "commands/tray/app_action.h"
#include "commands/tray/desktop.h"
#include "commands/tray/tray_icon.h"
#include "byte_strings.h"
#include "lib/command_table.h"
#include "test_support.h"

namespace kavel {
namespace {

using framework::IpcAnswer;
using namespace dispatch;

// Drops every event. The App needs a sink to be built, but the tests judge commands by their
// answers and by what is stored or shown.
struct NoEvents : EventSink {
  void emit(const std::string&, const nlohmann::ordered_json&) override {}
  void emit_to(const std::string&, const std::string&, const nlohmann::ordered_json&) override {}
  void emit_output(OutputBatch) override {}
};

// The order of the members matters: the App refers to the events, the store and the processes, so
// it is declared last and destroyed first, and the folder outlives the store opened in it. A
// Dispatcher made in a test body refers to the App and is gone before the fixture is.
struct DispatchTest : ::testing::Test {
  dovrin_test::TempDir dir;
  std::unique_ptr<Db> db = init_db(dir.path());
  RunningProcesses procs;
  NoEvents events;
  App app{events, *db, procs, true};

  // Fills the body both as bytes and as a parsed value, since most parameters read the value and
  // streamed ones the bytes. The parse throws on malformed text, so broken bodies need a call
  // built another way.
  static framework::IpcCall json_call(const std::string& name, const std::string& body) {
    framework::IpcCall call;
    call.command = name;
    call.window = "main";
    call.body.bytes = body;
    call.body.json = nlohmann::json::parse(body);
    return call;
  }
  static framework::IpcCall bytes_call(const std::string& name, const std::string& bytes) {
    framework::IpcCall call;
    call.command = name;
    call.window = "launcher";
    // This flag alone makes each argument refuse the call; the bytes are not looked at. The window
    // differs from json_call's, so a command that takes its label sees launcher.
    call.body.is_json = false;
    call.body.bytes = bytes;
    return call;
  }
  // Dispatches and waits for the one answer (pool answers come from a worker).
  static IpcAnswer answer(Dispatcher& d, framework::IpcCall call) {
    // A promise cannot be copied, while the dispatcher copies the responder into pool work, so the
    // copies share one promise. A second answer to the same call would make set_value throw.
    auto promise = std::make_shared<std::promise<IpcAnswer>>();
    auto future = promise->get_future();
    d.dispatch(std::move(call), [promise](IpcAnswer a) { promise->set_value(std::move(a)); });
    // For a command outside the pool the value is already set here. A call that is never answered
    // would block the test for good, because the local pointer keeps the promise alive.
    return future.get();
  }
};

TEST_F(DispatchTest, TableHasTheNinetyFourNamesOnce) {
  auto table = command_table();
  std::set<std::string_view> names, pools;
  for (const auto& c : table) {
    names.insert(c.name);
    // The presence of a prefix, not its text, sends a command to the worker pool. A row changed
    // from call to pool, or back, must change the expected set below too.
    if (c.pool_failure_prefix) pools.insert(c.name);
  }
  // Both counts are needed: the set drops repeats, so 94 rows with one name used twice would still
  // pass here but give 93 names below.
  EXPECT_EQ(table.size(), 94u);
  EXPECT_EQ(names.size(), 94u);
  // Those that walk a project's folders or other tools' stores, those that
  // wait for git, docker, the login shell (an analysis asks it which
  // interpreters it finds), the session bus (whether a tray shows) or the
  // start of a program opened for the user, and those that read or write a
  // whole catalogue.
  EXPECT_EQ(pools, (std::set<std::string_view>{"list_directory", "list_ai_config_files", "create_ai_config_file", "list_agent_sessions",
                                               "analyze_project", "rescan_project", "rescan_all_projects",
                                               "get_git_status", "get_git_diff_summary", "run_diagnostics",
                                               "docker_compose_up", "docker_compose_down", "docker_compose_logs",
                                               "list_docker_containers", "check_docker_status", "open_in_editor",
                                               "open_in_finder", "open_in_terminal", "open_terminal_with_command",
                                               "open_index_html", "open_url", "copy_to_clipboard", "create_backup",
                                               "restore_backup", "launcher_shortcuts"}));
}

// Each refusal of an argument joins two texts: the reader's message and the frame naming key and
// command that the dispatcher puts before it. The page sees the whole, so the cases compare it
// word for word.
TEST_F(DispatchTest, RefusalsOfTheRealTable) {
  Dispatcher d(app, command_table());
  struct Case {
    const char* command;
    const char* body;
    const char* expected;
  };
  // Port 70000 is an integer but over the 65535 a u16 holds, hence an invalid value and not an
  // invalid type. Of two id keys the parser keeps the last, so "x" is refused although 3 came
  // first. The array [3] has no members, so its key counts as missing. A width of "3" is refused
  // before the headless error can arise, as the work starts only after all parameters are built.
  // The rescan_project row runs on the pool, yet its AppError carries no prefix.
  const Case cases[] = {
      {"list_project", "{}", "Command list_project not found"},
      {"List_projects", "{}", "Command List_projects not found"},
      {"get_project", "{}",
       "invalid args `id` for command `get_project`: command get_project missing required key id"},
      {"get_project", R"({"id":"3"})",
       "invalid args `id` for command `get_project`: invalid type: string \"3\", expected i64"},
      {"get_project", R"({"id":3.0})",
       "invalid args `id` for command `get_project`: invalid type: floating point `3.0`, expected i64"},
      {"get_project", R"({"id":null})",
       "invalid args `id` for command `get_project`: invalid type: null, expected i64"},
      {"get_project", R"({"Id":3})",
       "invalid args `id` for command `get_project`: command get_project missing required key id"},
      {"set_project_favorite", R"({"id":1,"isFavorite":1})",
       "invalid args `isFavorite` for command `set_project_favorite`: invalid type: integer `1`, expected a boolean"},
      {"check_port", R"({"port":70000})",
       "invalid args `port` for command `check_port`: invalid value: integer `70000`, expected u16"},
      {"get_project", "[3]",
       "invalid args `id` for command `get_project`: command get_project missing required key id"},
      {"run_command", "{}",
       "invalid args `projectId` for command `run_command`: command run_command missing required key projectId"},
      {"scan_directory", R"({"basePath":"/x","maxDepth":-1})",
       "invalid args `maxDepth` for command `scan_directory`: invalid value: integer `-1`, expected u32"},
      {"list_used_ports", R"({"ports":{}})",
       "invalid args `ports` for command `list_used_ports`: invalid type: map, expected a sequence"},
      {"get_project", R"({"id":3,"id":"x"})",
       "invalid args `id` for command `get_project`: invalid type: string \"x\", expected i64"},
      {"get_project", R"({"id":999,"verbose":true})", "database error: Query returned no rows"},
      {"rescan_project", R"({"id":999})", "database error: Query returned no rows"},
      {"show_embedded_terminal",
       R"({"projectId":1,"workingDirectory":"/","x":1,"y":2.5,"width":3,"height":4})",
       "dovrin is running headless: there is no native window"},
      {"show_embedded_terminal", R"({"projectId":1,"workingDirectory":"/","x":1,"y":2,"width":"3","height":4})",
       "invalid args `width` for command `show_embedded_terminal`: invalid type: string \"3\", expected f64"},
      {"hide_embedded_terminal", R"({"projectId":"1"})",
       "invalid args `projectId` for command `hide_embedded_terminal`: invalid type: string \"1\", expected i64"},
  };
  for (const auto& c : cases) {
    IpcAnswer a = answer(d, json_call(c.command, c.body));
    EXPECT_EQ(a.kind, IpcAnswer::Kind::error) << c.command << " " << c.body;
    EXPECT_EQ(a.data, c.expected) << c.command << " " << c.body;
  }
  // The store commands run: delete of a missing row answers null.
  EXPECT_EQ(answer(d, json_call("delete_project", R"({"id":5})")).data, "null");
  // The row reads nothing from the body, so an array does no harm. The answer is the empty list of
  // projects, not the body sent back.
  EXPECT_EQ(answer(d, json_call("list_projects", "[]")).data, "[]");
  // Without windows there is no terminal to hide or end.
  EXPECT_EQ(answer(d, json_call("hide_embedded_terminal", R"({"projectId":1})")).data, "null");
  EXPECT_EQ(answer(d, json_call("reset_embedded_terminal", R"({"projectId":1})")).data, "null");
  // A text result is written as JSON, so no text is a pair of quotes rather than an empty answer.
  EXPECT_EQ(answer(d, json_call("embedded_terminal_text", R"({"projectId":1})")).data, "\"\"");
}

// Just enough of a desktop to carry a tray: it claims to have every window, and its steps and exit
// do nothing, so a command cannot end the test program.
struct TrayOnlyDesktop : Desktop {
  bool has_window(const std::string&) override { return true; }
  std::optional<std::string> window_step(const std::string&, WindowStep) override { return std::nullopt; }
  void exit(int) override {}
};

// Storing the language puts the tray in it at once; another setting leaves
// the menu to the periodic rebuild.
TEST_F(DispatchTest, StoringTheLanguageRebuildsTheTrayMenu) {
  TrayOnlyDesktop desktop;
  std::vector<std::string> shown;  // the first label of each menu put on the icon
  // Adds one label per rebuild, so the length of the list counts the rebuilds and its content
  // shows their language. An empty menu would make at(0) throw.
  desktop.tray = std::make_shared<TrayState>(app, [&](const TrayMenu& menu) { shown.push_back(menu.at(0).label); });
  app.attach_desktop(&desktop);
  Dispatcher d(app, command_table());

  EXPECT_EQ(answer(d, json_call("set_setting", R"({"key":"terminalApp","value":"xterm"})")).data, "null");
  EXPECT_TRUE(shown.empty());
  EXPECT_EQ(answer(d, json_call("set_setting", R"({"key":"language","value":"ja"})")).data, "null");
  // One entry means one rebuild, finished before the answer came. The language is read afresh each
  // time, as the switch back to English below shows.
  EXPECT_EQ(shown, std::vector<std::string>{"最近のプロジェクト"});
  EXPECT_EQ(answer(d, json_call("set_setting", R"({"key":"language","value":"en"})")).data, "null");
  EXPECT_EQ(shown, (std::vector<std::string>{"最近のプロジェクト", "Recent Projects"}));
  // The App belongs to the fixture and outlives this desktop, so it must let go of the pointer
  // before the desktop is destroyed.
  app.attach_desktop(nullptr);
}

TEST_F(DispatchTest, BytesPayloadRefusesTheFirstArgumentOnly) {
  Dispatcher d(app, command_table());
  // The App, the store and the processes come first in the row but read nothing from the body, so
  // projectId is the first to refuse. Building stops there, and the later keys are not mentioned.
  EXPECT_EQ(answer(d, bytes_call("run_command", "raw")).data,
            "invalid args `projectId` for command `run_command`: command run_command expected a value for key "
            "projectId but the IPC call used a bytes payload");
  // Without arguments nothing is read from the body.
  EXPECT_EQ(answer(d, bytes_call("list_all_tags", "raw")).data, "[]");
}

TEST_F(DispatchTest, OptionalArgumentsAndAnswerForms) {
  std::vector<Command> table;
  // The name window stands for two things here: inside the lambda it is the label handed in, in
  // the parameter list it is the parameter that fetches that label from the call. The page sends
  // no key for it.
  table.push_back(call(
      "probe",
      [](const std::string& root, const std::optional<std::string>& rel, const std::string& window) {
        return root + "|" + rel.value_or("<none>") + "|" + window;
      },
      text("rootPath"), opt_text("relativePath"), window));
  table.push_back(call("bytes", [](const std::string& s) { return RawBytes{s}; }, text("s")));
  // An optional result is answered as its value or as null, with nothing around it to tell the two
  // apart.
  table.push_back(call("maybe", [](bool b) -> std::optional<std::string> {
    if (b) return "yes";
    return std::nullopt;
  }, boolean("b")));
  table.push_back(call("nothing", [] {}));
  Dispatcher d(app, std::move(table));

  EXPECT_EQ(answer(d, json_call("probe", R"({"rootPath":"/r"})")).data, R"("/r|<none>|main")");
  EXPECT_EQ(answer(d, json_call("probe", R"({"rootPath":"/r","relativePath":null})")).data, R"("/r|<none>|main")");
  EXPECT_EQ(answer(d, json_call("probe", R"({"rootPath":"/r","relativePath":"a"})")).data, R"("/r|a|main")");
  // Being optional excuses only an absent key or a null. A value of the wrong type is refused as
  // for a required argument, not treated as missing.
  EXPECT_EQ(answer(d, json_call("probe", R"({"rootPath":"/r","relativePath":5})")).data,
            "invalid args `relativePath` for command `probe`: invalid type: integer `5`, expected a string");
  IpcAnswer bytes = answer(d, json_call("bytes", R"({"s":"a\u0000b"})"));
  EXPECT_EQ(bytes.kind, IpcAnswer::Kind::bytes);
  EXPECT_EQ(bytes.data, std::string("a\0b", 3));
  EXPECT_EQ(answer(d, json_call("maybe", R"({"b":true})")).data, R"("yes")");
  EXPECT_EQ(answer(d, json_call("maybe", R"({"b":false})")).data, "null");
  EXPECT_EQ(answer(d, json_call("nothing", "null")).data, "null");
}

// The records of the command modules, written from their field tables: as a
// JSON value (events, to_json) and as a command's answer, each key in order
// and a missing value as null, as the page reads them.
TEST(ModuleRecords, AreWrittenAlikeAsValuesAndAsAnswers) {
  // One expected text serves both writers, so a field added, renamed or moved in only one of them
  // fails here.
  const auto check = [](const auto& record, const char* expected) {
    // The lambda's lines are shared by all records, so the expected text is added to a failure to
    // tell which record it was.
    SCOPED_TRACE(expected);
    // The ordered JSON type keeps keys as they were added; the plain one would sort them and hide
    // a wrong order.
    EXPECT_EQ(nlohmann::ordered_json(record).dump(), expected);
    EXPECT_EQ(dispatch::detail::to_answer(record).data, expected);
  };
  check(files::FileTreeEntry{"a \"b\"", "d/a", "/p/d/a", true, false},
        R"({"name":"a \"b\"","relativePath":"d/a","absolutePath":"/p/d/a","isDirectory":true,"isSymlink":false})");
  check(files::FilePreview{std::nullopt, 9, false, true, false},
        R"({"content":null,"size":9,"truncated":false,"binary":true,"secretsMasked":false})");
  check(files::FilePreview{"x\n\x01", 3, true, false, true},
        R"({"content":"x\n\u0001","size":3,"truncated":true,"binary":false,"secretsMasked":true})");
  check(files::AiConfigEntry{"CLAUDE.md", "CLAUDE.md", "instructions", "Claude"},
        R"({"name":"CLAUDE.md","relativePath":"CLAUDE.md","category":"instructions","tool":"Claude"})");
  check(AgentSessionOverview{{{"s1", "Claude", "t", "p", "c", "u", "/s"}}, {{"Codex", "empty", 0}}},
        R"({"sessions":[{"id":"s1","tool":"Claude","title":"t","preview":"p","createdAt":"c","updatedAt":"u",)"
        R"("sourcePath":"/s"}],"sources":[{"tool":"Codex","status":"empty","count":0}]})");
  check(AppAction{"navigate", std::nullopt, "/ports"}, R"({"action":"navigate","projectId":null,"route":"/ports"})");
  check(AppAction{"resume", 4, std::nullopt}, R"({"action":"resume","projectId":4,"route":null})");
  check(FinishedEvent{7, std::nullopt, "stopped"}, R"({"runId":7,"exitCode":null,"status":"stopped"})");
  // An exit code of -1 is a number like any other and must not be mistaken for the missing code,
  // which is null in the line above.
  check(FinishedEvent{7, -1, "failed"}, R"({"runId":7,"exitCode":-1,"status":"failed"})");
  check(std::vector<RunningInfo>{{3}, {5}}, R"([{"runId":3},{"runId":5}])");
  check(RunOutputText{"a\n", "", 1, 0, "o"},
        R"({"stdout":"a\n","stderr":"","stdoutLines":1,"stderrLines":0,"order":"o"})");
}

TEST_F(DispatchTest, PoolWorkAnswersItsErrorOrThePrefixedFailure) {
  std::vector<Command> table;
  table.push_back(pool("app_error", "scan failed: ", [](const std::string&) -> int {
    throw AppError::other("project path is not a directory");
  }, text("rootPath")));
  table.push_back(pool("crash", "scan failed: ", [](const std::string&) -> int {
    throw std::runtime_error("worker stopped");
  }, text("rootPath")));
  table.push_back(pool("ok", "scan failed: ", [](const std::string& p) { return p.size(); }, text("rootPath")));
  Dispatcher d(app, std::move(table));
  EXPECT_EQ(answer(d, json_call("app_error", R"({"rootPath":"/"})")).data, "project path is not a directory");
  // Only an exception that is no AppError gets the prefix, because its own text does not say which
  // work failed.
  EXPECT_EQ(answer(d, json_call("crash", R"({"rootPath":"/"})")).data, "scan failed: worker stopped");
  EXPECT_EQ(answer(d, json_call("ok", R"({"rootPath":"/abc"})")).data, "4");
  // The missing key is found on the worker as well, but while the parameters are built and before
  // the work starts, so no prefix is added.
  EXPECT_EQ(answer(d, json_call("ok", "{}")).data,
            "invalid args `rootPath` for command `ok`: command ok missing required key rootPath");
}

// Backup and restore travel as text: the backup answer is the document as
// one JSON string, and restore reads its `json` argument from the unparsed body.
TEST_F(DispatchTest, BackupAndRestoreWithoutCopiesOfTheDocument) {
  Dispatcher d(app, command_table());
  EXPECT_TRUE(d.reads_own_body("restore_backup"));
  EXPECT_FALSE(d.reads_own_body("create_backup"));
  // An unknown name gives false, so its body is parsed like any other and the call is refused
  // later, by dispatch.
  EXPECT_FALSE(d.reads_own_body("no_such_command"));
  // The quotes in the name are escaped once in the document and again when the document becomes a
  // JSON string, so a wrong level of escaping would show.
  db->lock()->exec("INSERT INTO tags (name) VALUES ('a \"quoted\" tag')");
  IpcAnswer backup = answer(d, json_call("create_backup", R"({"appVersion":"1.2"})"));
  ASSERT_EQ(backup.kind, IpcAnswer::Kind::json);
  // Parsing once removes only the outer string; the result is the document as text, still to be
  // parsed by whoever reads it.
  const std::string document = nlohmann::json::parse(backup.data).get<std::string>();
  EXPECT_TRUE(document.starts_with("{\n  \"app_version\": \"1.2\",\n"));

  auto unparsed = [](const std::string& body) {
    framework::IpcCall call;
    call.command = "restore_backup";
    call.window = "main";
    call.body.bytes = body;  // as the bridge hands it over: no JSON value built
    return call;
  };
  // The backup answer is already a quoted JSON string, so it goes into the body as it stands. The
  // single row counted is the tag inserted above.
  EXPECT_EQ(answer(d, unparsed(R"({"json":)" + backup.data + "}")).data, R"({"tables":16,"rows":1})");
  struct Case {
    std::string body;
    std::string expected;
  };
  const Case cases[] = {
      {R"({"json":5})",
       "invalid args `json` for command `restore_backup`: invalid type: integer `5`, expected a string"},
      {R"({"other":"x"})",
       "invalid args `json` for command `restore_backup`: command restore_backup missing required key json"},
      {"[1]", "invalid args `json` for command `restore_backup`: command restore_backup missing required key json"},
      {"", "invalid args `json` for command `restore_backup`: command restore_backup missing required key json"},
      {R"({"json":"x")", "the arguments are not valid JSON"},
      {R"({"json":"x"} x)", "the arguments are not valid JSON"},
      {R"({"json":"{\"format\":1}"})", "This file is not a Dovrin backup."},
      {R"({"json":"{"})",
       "Invalid JSON: parse error at line 1, column 2: syntax error while parsing object key - unexpected end of "
       "input; expected string literal"},
  };
  for (const auto& c : cases) EXPECT_EQ(answer(d, unparsed(c.body)).data, c.expected) << c.body;
  EXPECT_EQ(answer(d, bytes_call("restore_backup", "raw")).data,
            "invalid args `json` for command `restore_backup`: command restore_backup expected a value for key json "
            "but the IPC call used a bytes payload");
  // The refused restores left the restored catalogue as it was.
  EXPECT_NE(answer(d, json_call("list_all_tags", "{}")).data.find(R"(a \"quoted\" tag)"), std::string::npos);
}

// Notes holding every valid text (every byte of each UTF-8 class in every
// place: controls, NUL, quote, backslash, DEL, U+2028, U+2029, the longest
// forms) come back byte for byte through the answers that list them, and
// through a backup restored into another catalogue. Bytes stored that are no
// UTF-8 (another tool's rows) refuse the listing and the backup rather than
// go out changed.
TEST_F(DispatchTest, EveryTextANoteHoldsComesBackThroughItsAnswersAndABackup) {
  Dispatcher d(app, command_table());
  const std::vector<std::string> texts = dovrin_test::valid_texts(dovrin_test::byte_strings(), 8 * 1024);
  const nlohmann::json project =
      nlohmann::json::parse(answer(d, json_call("create_project", R"({"input":{"name":"p","localPath":"/p"}})")).data);
  for (const std::string& text : texts) {
    // The same text fills all three fields, so each column is tried with every text. Writing the
    // note as JSON throws on invalid UTF-8, which is why only valid texts can take this way.
    const nlohmann::json note = {{"projectId", project["id"]}, {"title", text}, {"body", text}, {"noteType", text}};
    // Stops at the first refused note: a missing one would shift all the later texts in the
    // comparison.
    ASSERT_EQ(answer(d, json_call("create_project_note", note.dump())).kind, IpcAnswer::Kind::json);
  }
  auto listed = [&](Dispatcher& from) {
    // The store is new, so its first project has id 1. The same number is used on the restored
    // store, which therefore must have kept the ids.
    const IpcAnswer a = answer(from, json_call("list_project_notes", "{\"projectId\":1}"));
    EXPECT_EQ(a.kind, IpcAnswer::Kind::json) << a.data;
    // By id: notes of the same second come in any order.
    std::map<int64_t, std::vector<std::string>> by_id;
    for (const auto& note : nlohmann::json::parse(a.data))
      for (const char* field : {"title", "body", "noteType"}) by_id[note["id"]].push_back(note[field]);
    std::vector<std::string> fields;
    // The map runs through ids in rising order, which is the order the notes were created in. Two
    // notes with texts a and b give a, a, a, b, b, b.
    for (const auto& [id, texts] : by_id) fields.insert(fields.end(), texts.begin(), texts.end());
    return fields;
  };
  std::vector<std::string> expected;
  // Three copies of each text, for title, body and note type, in the order in which the listing is
  // flattened.
  for (const std::string& text : texts) expected.insert(expected.end(), 3, text);
  // The comparison is done inside EXPECT_TRUE so that a failure prints the message and not
  // thousands of raw bytes.
  EXPECT_TRUE(listed(d) == expected) << "a note's text changed in the answer";

  const IpcAnswer backup = answer(d, json_call("create_backup", R"({"appVersion":"t"})"));
  ASSERT_EQ(backup.kind, IpcAnswer::Kind::json);
  dovrin_test::TempDir other_dir;
  std::unique_ptr<Db> other = init_db(other_dir.path());
  App other_app{events, *other, procs, true};
  Dispatcher restored(other_app, command_table());
  framework::IpcCall restore;
  restore.command = "restore_backup";
  restore.window = "main";
  restore.body.bytes = R"({"json":)" + backup.data + "}";
  ASSERT_EQ(answer(restored, std::move(restore)).kind, IpcAnswer::Kind::json);
  EXPECT_TRUE(listed(restored) == expected) << "a note's text changed through the backup";
  // Reads the columns as hex, past the text reader and the JSON writer. A change that both of them
  // made and undid alike would pass the listing but fail here.
  const char* const stored = "SELECT hex(title) || hex(body) || hex(note_type) FROM project_notes ORDER BY id";
  auto hex_of = [&](Db& store) {
    std::string all;
    // The connection is kept in a variable because the rows are stepped through it after this
    // statement.
    auto conn = store.lock();
    auto rows = conn->prepare(stored);
    while (rows.step()) all += rows.get_text(0) + "\n";
    return all;
  };
  EXPECT_TRUE(hex_of(*other) == hex_of(*db)) << "the stored bytes differ after the backup";

  std::string invalid;
  for (const std::string& s : dovrin_test::byte_strings())
    if (!dovrin_test::valid_utf8(s)) invalid += s;
  // Goes straight to the table, since a JSON call cannot carry such bytes. The title is plain
  // text, so the refusal must name the body column.
  db->lock()
      ->prepare("INSERT INTO project_notes (project_id, title, body) VALUES (1, 'raw', ?1)")
      .bind_all(invalid)
      .run();
  const IpcAnswer listing = answer(d, json_call("list_project_notes", "{\"projectId\":1}"));
  // One bad row refuses the whole listing, although all the other notes are valid; the page gets
  // no shortened list.
  EXPECT_EQ(listing.kind, IpcAnswer::Kind::error);
  EXPECT_EQ(listing.data, "database error: Invalid UTF-8 in column body");
  const IpcAnswer refused = answer(d, json_call("create_backup", R"({"appVersion":"t"})"));
  EXPECT_EQ(refused.kind, IpcAnswer::Kind::error);
  EXPECT_NE(refused.data.find("invalid UTF-8 byte"), std::string::npos) << refused.data;
}

}  // namespace
}  // namespace kavel
