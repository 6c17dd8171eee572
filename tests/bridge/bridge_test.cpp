// End-to-end: the real `dovrin --headless` over HTTP and WebSocket.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "assets/assets.h"
#include "dovrin_process.h"
#include "events_client.h"
#include "test_paths.h"

namespace bridge_test {
namespace {

// Starts the real program and checks it from outside through exit codes, printed lines, HTTP
// replies and event messages. Tests on BridgeTest reach a running program through dovrin(), while
// tests about starting, stopping or a special environment run a program or a DovrinProcess of
// their own. A refused command answers with a JSON string, which json_text unwraps before the text
// is compared. Several tests prove a refusal twice, first by the status and then by looking for
// the effect the call would have had.
TEST(BridgeStart, AnUnopenableDatabaseEndsStartUpWithAFailure) {
  dovrin_test::TempDir home;
  dovrin_test::write_file(home / "not-a-dir", "x");
  auto result = dovrin_test::run_program({"env", "HOME=" + home.path().string(),
                                          "XDG_DATA_HOME=" + (home / "not-a-dir").string(),
                                          std::string(DOVRIN_BINARY_DIR) + "/dovrin", "--headless"});
  EXPECT_NE(result.exit_code, 0);
  EXPECT_EQ(result.output, "");
}

// Adds nothing to the base, which supplies dovrin(); the separate name groups these tests under a
// suite of their own.
class BridgeTest : public SharedDovrinTest {};

TEST(BridgeStart, PrintsTheTwoWindowLinesAndExitsZeroOnSigterm) {
  // The constructor returns only once both lines have been read in full, so they can be compared
  // at once.
  DovrinProcess p;
  // regex_match has to cover the whole line, so any extra text before or after the address fails,
  // as does a token that is not 64 lower-case hex digits.
  std::regex main_line(R"(main http://127\.0\.0\.1:\d+/index\.html\?token=[0-9a-f]{64})");
  std::regex launcher_line(R"(launcher http://127\.0\.0\.1:\d+/index\.html\?token=[0-9a-f]{64}#/launcher)");
  EXPECT_TRUE(std::regex_match(p.main_line(), main_line)) << p.main_line();
  EXPECT_TRUE(std::regex_match(p.launcher_line(), launcher_line)) << p.launcher_line();
  // Each window needs its own token, as the events test tells the two windows apart by nothing
  // else.
  EXPECT_NE(p.main_token(), p.launcher_token());
  EXPECT_TRUE(std::filesystem::exists(p.home() / "data/dev.dovrin.app/dovrin.sqlite3"));
  // stop() gives -1 for a process killed by a signal, so 0 shows that the program caught the
  // signal and ended by itself.
  EXPECT_EQ(p.stop(), 0);
}

// The program people start links none of the desktop libraries, so a
// headless start never loads them; the desktop program has them.
TEST(BridgeStart, TheHeadlessProgramLinksNoDesktopLibrary) {
  // Returns the dynamic section of a built program as text. It names the libraries the program
  // itself asks for, not those that its libraries pull in.
  auto needed = [](const std::string& program) {
    auto r = dovrin_test::run_program({"readelf", "-d", std::string(DOVRIN_BINARY_DIR) + "/" + program});
    EXPECT_EQ(r.exit_code, 0) << program;
    return r.output;
  };
  const std::string headless = needed("dovrin");
  // The names stop before any version or suffix, so every release of a library is caught by the
  // plain text search.
  for (const char* library : {"libgtk-3", "libgdk-3", "libwebkit2gtk", "libayatana-appindicator3", "libkeybinder"})
    EXPECT_EQ(headless.find(library), std::string::npos) << library;
  // Finding a library that must be there shows that the listing was really read; an empty listing
  // would pass the loop above.
  EXPECT_NE(headless.find("libsoup-3.0"), std::string::npos);
  EXPECT_NE(needed("dovrin-desktop").find("libwebkit2gtk"), std::string::npos);
}

TEST_F(BridgeTest, UnknownNamesAreRefusedAsSent) {
  // Each name is a near miss of list_projects: a letter short, a different case, a character too
  // many. All must fail, so names are matched exactly.
  for (const char* name : {"list_project", "List_projects", "list_projects_"}) {
    auto r = dovrin().call(name, "{}");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(json_text(r.body), std::string("Command ") + name + " not found");
  }
}

TEST_F(BridgeTest, ArgumentsAreReadByKeyAndKind) {
  struct Case {
    const char* command;
    const char* body;
    const char* expected;
  };
  // Nothing is converted to fit: the text "3" and the number 3.0 are both refused where an integer
  // is wanted, and 1 does not stand for true. 70000 is an integer but above 65535, the largest
  // u16, so it is an invalid value and not an invalid type. An array has no keys, so [3] reads as
  // a missing id.
  const Case cases[] = {
      {"get_project", "{}",
       "invalid args `id` for command `get_project`: command get_project missing required key id"},
      {"get_project", R"({"id":"3"})",
       "invalid args `id` for command `get_project`: invalid type: string \"3\", expected i64"},
      {"get_project", R"({"id":3.0})",
       "invalid args `id` for command `get_project`: invalid type: floating point `3.0`, expected i64"},
      {"set_project_favorite", R"({"id":1,"isFavorite":1})",
       "invalid args `isFavorite` for command `set_project_favorite`: invalid type: integer `1`, expected a "
       "boolean"},
      {"check_port", R"({"port":70000})",
       "invalid args `port` for command `check_port`: invalid value: integer `70000`, expected u16"},
      {"get_project", "[3]",
       "invalid args `id` for command `get_project`: command get_project missing required key id"},
  };
  for (const auto& c : cases) {
    auto r = dovrin().call(c.command, c.body);
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(json_text(r.body), c.expected) << c.body;
  }
  // With this content type the body is taken as bytes and not parsed, so the error is about the
  // missing key and not about bad JSON.
  auto bytes = dovrin().ipc("run_command", "not json", dovrin().main_token(), "application/octet-stream");
  EXPECT_EQ(bytes.status, 400);
  EXPECT_EQ(json_text(bytes.body),
            "invalid args `projectId` for command `run_command`: command run_command expected a value for key "
            "projectId but the IPC call used a bytes payload");
}

TEST_F(BridgeTest, DeeplyNestedBodiesAreRefusedAndTheBridgeLivesOn) {
  // The first body never closes its brackets, while the second is balanced and well formed, so the
  // second can only be refused for its depth. Code that recursed once per level could run out of
  // stack on either.
  const std::string deep(100000, '[');
  const std::string deep_payload = R"({"event":"ping","payload":)" + std::string(100000, '[') +
                                   std::string(100000, ']') + "}";
  // The first element spells out its pair type so that the type of the list can be deduced; the
  // second is converted to it.
  for (const auto& [command, body] : {std::pair<std::string, std::string>{"get_project", deep},
                                      {"plugin:event|emit", deep_payload}}) {
    auto r = dovrin().call(command, body);
    EXPECT_EQ(r.status, 400) << command;
    EXPECT_EQ(json_text(r.body), "the arguments are not valid JSON") << command;
  }
  // An ordinary call afterwards shows that the process survived both bodies.
  EXPECT_EQ(dovrin().call("list_projects", "{}").status, 200);
}

TEST_F(BridgeTest, CommandsRunWithExtraMembersIgnored) {
  auto created = dovrin().call("create_project", R"({"input":{"name":"Alpha","localPath":"/tmp/alpha"}})");
  ASSERT_EQ(created.status, 200) << created.body;
  EXPECT_EQ(created.headers["content-type"], "application/json");
  // The id is taken from the reply and not assumed to be 1, so projects already in the database do
  // not matter.
  auto id = nlohmann::json::parse(created.body)["id"].get<int64_t>();
  // get_project has no use for "verbose"; the call must succeed as if the key were absent.
  auto got = dovrin().call("get_project", R"({"id":)" + std::to_string(id) + R"(,"verbose":true})");
  ASSERT_EQ(got.status, 200) << got.body;
  EXPECT_EQ(nlohmann::json::parse(got.body)["name"], "Alpha");
  // Keys come in the record's order, compact.
  EXPECT_TRUE(got.body.starts_with(R"({"id":)" + std::to_string(id) + R"(,"name":"Alpha","description":"")"))
      << got.body;
  auto launcher = dovrin().ipc("list_projects", "{}", dovrin().launcher_token());
  EXPECT_EQ(launcher.status, 200);
  // An unknown id is no error here: the answer is a JSON null, where an error would be a JSON
  // string.
  EXPECT_EQ(dovrin().call("delete_project", R"({"id":999999})").body, "null");
}

TEST_F(BridgeTest, CallsWithoutAValidTokenOrFromAnotherSiteRunNothing) {
  const std::string create = R"({"input":{"name":"Intruder","localPath":"/tmp/x"}})";
  const std::string port = std::to_string(dovrin().port());
  struct Case {
    const char* what;
    HttpReply reply;
  };
  std::string wrong = dovrin().main_token();
  // Changes just the last character: an 'a' becomes 'b' and anything else becomes 'a', so the
  // token keeps its length but always differs.
  wrong.back() = wrong.back() == 'a' ? 'b' : 'a';
  // All six calls are made while this table is built, before the loop looks at any reply. The last
  // three carry the valid token, so only the Origin or Host header can be the reason for their
  // refusal.
  const Case cases[] = {
      {"no token", dovrin().ipc("create_project", create, "")},
      {"wrong token", dovrin().ipc("create_project", create, wrong)},
      {"short token", dovrin().ipc("create_project", create, dovrin().main_token().substr(0, 32))},
      {"foreign origin",
       dovrin().ipc("create_project", create, dovrin().main_token(), "application/json",
                    "Origin: http://evil.example\r\n")},
      {"null origin",
       dovrin().ipc("create_project", create, dovrin().main_token(), "application/json", "Origin: null\r\n")},
      {"foreign host",
       dovrin().ipc("create_project", create, dovrin().main_token(), "application/json",
                    "Host: evil.example:" + port + "\r\n")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.reply.status, 403) << c.what;
    // Without this header a browser keeps the reply from a page of another origin.
    EXPECT_EQ(c.reply.headers.count("access-control-allow-origin"), 0u) << c.what;
    EXPECT_EQ(c.reply.body.find(dovrin().main_token()), std::string::npos) << c.what;
  }
  // The status alone would not prove that the command did not run, so the project's name is looked
  // for in the list too.
  auto listed = dovrin().call("list_projects", "{}");
  EXPECT_EQ(listed.body.find("Intruder"), std::string::npos);
  // The bridge's own origin is accepted.
  auto own = dovrin().ipc("list_all_tags", "{}", dovrin().main_token(), "application/json",
                          "Origin: http://127.0.0.1:" + port + "\r\n");
  EXPECT_EQ(own.status, 200);
  EXPECT_EQ(own.headers.count("access-control-allow-origin"), 0u);
  // Tokens never reach the log.
  std::string log = dovrin().error_output();
  EXPECT_EQ(log.find(dovrin().main_token()), std::string::npos);
  EXPECT_EQ(log.find(dovrin().launcher_token()), std::string::npos);
}

TEST_F(BridgeTest, OtherPathsAndMethods) {
  EXPECT_EQ(dovrin().request("GET", "/nothing/here", "").status, 404);
  // The token is valid, so the 405 comes from the method alone.
  EXPECT_EQ(dovrin().request("GET", "/ipc/list_projects", "X-Dovrin-Token: " + dovrin().main_token() + "\r\n").status,
            405);
}

TEST_F(BridgeTest, PageFilesAreServedFromTheBinary) {
  // The test looks up the embedded page itself, so the replies are compared with the very bytes
  // that were built in.
  const kavel::assets::Asset* index = kavel::assets::find("/index.html");
  if (index == nullptr) GTEST_SKIP() << "this build embeds no page";
  auto br = dovrin().request("GET", "/index.html", "Accept-Encoding: gzip, br\r\n");
  EXPECT_EQ(br.status, 200);
  EXPECT_EQ(br.headers["content-encoding"], "br");
  // request() does not decompress, so the body must equal the stored brotli data byte for byte.
  EXPECT_EQ(br.body, std::string(index->brotli));
  auto plain = dovrin().request("GET", "/index.html", "");
  EXPECT_EQ(plain.status, 200);
  EXPECT_EQ(plain.headers.count("content-encoding"), 0u);
  // A client that names no encoding gets the unpacked page, whose length is the asset's size
  // field.
  EXPECT_EQ(plain.body.size(), index->size);
  EXPECT_TRUE(plain.headers["content-type"].starts_with("text/html"));
  EXPECT_NE(plain.headers["content-security-policy"].find("default-src 'self'"), std::string::npos);
}

TEST_F(BridgeTest, EventsReachTheTargetWindowsOnly) {
  EventsClient refused;
  EXPECT_FALSE(refused.connect(dovrin().port(), "not-a-token"));

  // Both clients connect before anything is emitted, so each is already listening when the first
  // event goes out.
  EventsClient main_events, launcher_events;
  ASSERT_TRUE(main_events.connect(dovrin().port(), dovrin().main_token()));
  ASSERT_TRUE(launcher_events.connect(dovrin().port(), dovrin().launcher_token()));

  auto to_main = dovrin().call("plugin:event|emit_to", R"({"target":"main","event":"ping","payload":{"n":1}})");
  ASSERT_EQ(to_main.status, 200) << to_main.body;
  // The message holds the event and its payload only; the target is not passed on.
  EXPECT_EQ(main_events.next(), R"({"event":"ping","payload":{"n":1}})");
  auto to_all = dovrin().call("plugin:event|emit", R"({"event":"all","payload":null})");
  ASSERT_EQ(to_all.status, 200) << to_all.body;
  EXPECT_EQ(main_events.next(), R"({"event":"all","payload":null})");
  // The launcher never saw "ping": its first message is the broadcast.
  EXPECT_EQ(launcher_events.next(), R"({"event":"all","payload":null})");
}

TEST_F(BridgeTest, EventsEmittedOnWorkerThreadsReachThePage) {
  EventsClient events;
  // Connecting before the command starts keeps its first output line from being missed.
  ASSERT_TRUE(events.connect(dovrin().port(), dovrin().launcher_token()));
  auto project = dovrin().call("create_project", R"({"input":{"name":"Runner","localPath":"/tmp"}})");
  ASSERT_EQ(project.status, 200) << project.body;
  auto id = nlohmann::json::parse(project.body)["id"].get<int64_t>();
  auto run = dovrin().call("run_command", R"({"projectId":)" + std::to_string(id) +
                                              R"(,"command":"echo hello","cwd":"/tmp"})");
  ASSERT_EQ(run.status, 200) << run.body;
  // The reply is the run id as JSON, so it can be pasted unchanged into the expected messages.
  std::string run_id = run.body;
  // The output must come before the end of the run, and the newline that echo prints is not part
  // of the line.
  EXPECT_EQ(events.next(), R"({"event":"command-output","payload":{"runId":)" + run_id +
                               R"(,"stream":"stdout","line":"hello"}})");
  EXPECT_EQ(events.next(), R"({"event":"command-finished","payload":{"runId":)" + run_id +
                               R"(,"exitCode":0,"status":"success"}})");
}

TEST_F(BridgeTest, FrameworkServicesAreCheckedAgainstTheGrants) {
  auto version = dovrin().call("plugin:app|version", "{}");
  EXPECT_EQ(version.status, 200);
  // The body is a JSON string, so the quotes belong to it. The number must be changed here
  // whenever the program's version changes.
  EXPECT_EQ(version.body, R"("0.1.0")");
  for (const char* key : {"plugin:window|close", "plugin:window|set_title", "plugin:global-shortcut|register",
                          "plugin:fs|remove"}) {
    auto r = dovrin().call(key, R"({"label":"main"})");
    EXPECT_EQ(r.status, 403) << key;
  }
  // Without a token no service runs either.
  EXPECT_EQ(dovrin().ipc("plugin:app|version", "{}", "").status, 403);
  // Nothing was picked in a dialog: no file can be read, not even the app's own database.
  std::string db = (dovrin().home() / "data/dev.dovrin.app/dovrin.sqlite3").string();
  auto read = dovrin().call("plugin:fs|read_text_file", nlohmann::json({{"path", db}}).dump());
  EXPECT_EQ(read.status, 403);
  // Headless: no dialog can be shown, and the error says why.
  auto dialog = dovrin().call("plugin:dialog|open", R"({"options":{}})");
  EXPECT_EQ(dialog.status, 400);
  EXPECT_NE(json_text(dialog.body).find("headless"), std::string::npos);
  // The status is 400 and not the 403 of the calls above: this service is not refused by the
  // grants, but it cannot be carried out here.
  auto drag = dovrin().call("plugin:window|start_dragging", R"({"label":"main"})");
  EXPECT_EQ(drag.status, 400);
  auto opener = dovrin().call("plugin:opener|open_url", R"({"url":"ftp://example.com"})");
  EXPECT_EQ(opener.status, 403);
}

TEST(BridgeServices, PickedFilesAreTheOnlyOnesTheTextServiceTouches) {
  dovrin_test::TempDir files;
  std::string picked = (files / "backup.json").string();
  std::string other = (files / "other.json").string();
  // The file exists beforehand with known content, so a refused write can be told from one that
  // went through.
  dovrin_test::write_file(other, "keep");
  // The test seam's answer to every dialog.
  dovrin_test::write_file(files / "dialog", picked + "\n");
  // The variable names the folder that holds the "dialog" file, not the file itself.
  DovrinProcess p({{"DOVRIN_TEST_SEAM", files.path().string()}});

  // The same path is refused before the dialog and accepted after it, so it is the pick that opens
  // it.
  auto before = p.ipc("plugin:fs|write_text_file", "{\"a\":1}", p.main_token(), "application/octet-stream",
                      "X-Dovrin-Path: " + picked + "\r\n");
  EXPECT_EQ(before.status, 403);
  auto save = p.call("plugin:dialog|save", R"({"options":{"defaultPath":"backup.json"}})");
  ASSERT_EQ(save.status, 200) << save.body;
  EXPECT_EQ(json_text(save.body), picked);

  // The path travels percent-encoded beside the raw bytes.
  char* encoded = g_uri_escape_string(picked.c_str(), "/", FALSE);
  // The é takes two bytes in UTF-8, so the file and the later read show that the bytes pass
  // through unchanged.
  auto write = p.ipc("plugin:fs|write_text_file", "{\"a\":\"é\"}", p.launcher_token(), "application/octet-stream",
                     std::string("X-Dovrin-Path: ") + encoded + "\r\n");
  // GLib allocated this string, so g_free must release it, and only after the header has been
  // built from it.
  g_free(encoded);
  EXPECT_EQ(write.status, 200) << write.body;
  EXPECT_EQ(dovrin_test::read_file(picked), "{\"a\":\"é\"}");
  auto read = p.call("plugin:fs|read_text_file", nlohmann::json({{"path", picked}}).dump());
  EXPECT_EQ(read.status, 200);
  EXPECT_EQ(read.headers["content-type"], "application/octet-stream");
  EXPECT_EQ(read.body, "{\"a\":\"é\"}");

  // Picking one file opens that path alone; its neighbour in the same folder stays closed.
  auto elsewhere = p.ipc("plugin:fs|write_text_file", "x", p.main_token(), "application/octet-stream",
                         "X-Dovrin-Path: " + other + "\r\n");
  EXPECT_EQ(elsewhere.status, 403);
  EXPECT_EQ(dovrin_test::read_file(other), "keep");
  EXPECT_EQ(p.stop(), 0);
}

}  // namespace
}  // namespace bridge_test
