#include <sys/stat.h>

#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <cstdlib>
#include <future>
#include <memory>
#include <set>

#include "framework/asset_response.h"
#include "framework/auth.h"
#include "framework/bridge_port.h"
#include "framework/capabilities.h"
#include "framework/events.h"
#include "framework/services.h"
#include "framework/tokens.h"
#include "test_support.h"
#include "test_wait.h"

namespace kavel::framework {
namespace {

TEST(Tokens, AreLongRandomAndNameTheirWindow) {
  std::set<std::string> seen;
  // The set drops repeats, so a size of 20 after 20 draws means no token came up twice.
  for (int i = 0; i < 20; ++i) seen.insert(random_token());
  EXPECT_EQ(seen.size(), 20u);
  EXPECT_EQ(seen.begin()->size(), 64u);

  WindowTokens tokens;
  EXPECT_NE(tokens.token_of("main"), tokens.token_of("launcher"));
  EXPECT_EQ(tokens.window_of(tokens.token_of("main")), "main");
  EXPECT_EQ(tokens.window_of(tokens.token_of("launcher")), "launcher");
  // Changes just the last character and keeps the length. Testing for '0' first makes sure the
  // replacement differs whatever the token ends in.
  std::string almost = tokens.token_of("main");
  almost.back() = almost.back() == '0' ? '1' : '0';
  EXPECT_EQ(tokens.window_of(almost), std::nullopt);
  EXPECT_EQ(tokens.window_of(tokens.token_of("main").substr(1)), std::nullopt);
  EXPECT_EQ(tokens.window_of(""), std::nullopt);
}

TEST(BridgePortFile, OnlyAnUnprivilegedPortInDecimalIsKept) {
  dovrin_test::TempDir dir;
  EXPECT_EQ(read_bridge_port(dir.path()), std::nullopt);  // no file yet
  // The limits are tested from both sides: 1023 is refused and 1024 kept, 65535 kept and 65536
  // refused. One trailing newline is optional, but a second one, a leading space, a sign or an
  // exponent voids the whole file, so "4e3" is not read as 4 or 4000.
  const std::pair<const char*, std::optional<uint16_t>> cases[] = {
      {"40299\n", 40299}, {"40299", 40299},  {"1024\n", 1024},        {"65535\n", 65535},
      {"1023\n", std::nullopt}, {"80\n", std::nullopt}, {"65536\n", std::nullopt}, {"99999999999\n", std::nullopt},
      {"", std::nullopt},       {"\n", std::nullopt},   {" 4000\n", std::nullopt}, {"4000\n\n", std::nullopt},
      {"-4000\n", std::nullopt}, {"4e3\n", std::nullopt},
  };
  for (const auto& [content, port] : cases) {
    dovrin_test::write_file(dir / kBridgePortFileName, content);
    EXPECT_EQ(read_bridge_port(dir.path()), port) << content;
  }
  ASSERT_EQ(save_bridge_port(dir.path(), 50123), 0);
  EXPECT_EQ(dovrin_test::read_file(dir / kBridgePortFileName), "50123\n");
  EXPECT_EQ(read_bridge_port(dir.path()), 50123);
  // A directory that does not exist is reported as a non-zero result; zero means saved.
  EXPECT_NE(save_bridge_port(dir / "missing", 50123), 0);
}

TEST(BridgePortFile, IsTheUsersAloneWhateverTheUmask) {
  dovrin_test::TempDir dir;
  const auto file = dir / kBridgePortFileName;
  // Under umask 022 a file created with the usual 0666 would end up 0644, readable by others, so
  // the 0600 below has to come from the save itself.
  dovrin_test::ScopedUmask mask(022);
  ASSERT_EQ(save_bridge_port(dir.path(), 50123), 0);
  EXPECT_EQ(dovrin_test::mode_of(file), 0600u);
  // An earlier build's readable file: kept when it holds the port, replaced otherwise.
  for (uint16_t port : {50123, 50124}) {
    // Widened again on each pass, because the save before it has narrowed the mode. The file
    // already holds 50123 on the first pass and gets a new port on the second.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    ASSERT_EQ(save_bridge_port(dir.path(), port), 0);
    EXPECT_EQ(dovrin_test::mode_of(file), 0600u) << port;
  }
}

TEST(Auth, HostAndOriginMustNameTheBridge) {
  EXPECT_TRUE(host_names_bridge("127.0.0.1:4000", 4000));
  EXPECT_TRUE(host_names_bridge("localhost:4000", 4000));
  EXPECT_FALSE(host_names_bridge("127.0.0.1:4001", 4000));
  EXPECT_FALSE(host_names_bridge("evil.example:4000", 4000));
  // The port has to be present and equal, even when the address is right.
  EXPECT_FALSE(host_names_bridge("127.0.0.1", 4000));

  // A request without an Origin header passes, while the literal text "null", which browsers send
  // for opaque origins, does not.
  EXPECT_TRUE(origin_allowed(std::nullopt, 4000));
  EXPECT_TRUE(origin_allowed("http://127.0.0.1:4000", 4000));
  EXPECT_FALSE(origin_allowed("null", 4000));
  EXPECT_FALSE(origin_allowed("https://127.0.0.1:4000", 4000));
  // Begins with the allowed origin, so a comparison by prefix would let it through.
  EXPECT_FALSE(origin_allowed("http://127.0.0.1:4000.evil.example", 4000));
  EXPECT_FALSE(origin_allowed("http://evil.example", 4000));
}

TEST(Grants, AllowExactlyTheGrantedServicesForBothWindows) {
  // Pins the size of the whole grant table: adding or removing a grant fails here until the number
  // is changed too.
  EXPECT_EQ(granted_keys().size(), 112u);
  for (const char* window : {"main", "launcher"}) {
    for (const char* key : {"plugin:dialog|open", "plugin:dialog|save", "plugin:fs|read_text_file",
                            "plugin:fs|write_text_file", "plugin:app|version", "plugin:window|start_dragging",
                            "plugin:window|toggle_maximize", "plugin:liquid-glass|set_liquid_glass_effect",
                            "plugin:event|listen", "plugin:event|unlisten", "plugin:global-shortcut|is_registered"})
      EXPECT_TRUE(is_granted(window, key)) << window << " " << key;
    // Keys are compared exactly: "Open" with a capital and "open " with a trailing space both miss
    // the granted "plugin:dialog|open".
    for (const char* key : {"plugin:window|close", "plugin:window|set_title", "plugin:global-shortcut|register",
                            "plugin:fs|remove", "plugin:fs|write_file", "plugin:dialog|Open", "plugin:dialog|open "})
      EXPECT_FALSE(is_granted(window, key)) << window << " " << key;
  }
  EXPECT_FALSE(is_granted("other", "plugin:app|version"));
}

TEST(Scopes, OpenerAndGlob) {
  for (const char* url : {"https://example.com", "http://x", "mailto:a@b.c", "tel:+123"})
    EXPECT_TRUE(opener_allows(url)) << url;
  for (const char* url : {"ftp://example.com", "/etc/passwd", "file:///etc/passwd", "javascript:alert(1)", "HTTPS://x"})
    EXPECT_FALSE(opener_allows(url)) << url;
  EXPECT_TRUE(glob_match("a*b*c", "aXXbYYc"));
  // After "a" and "b" are matched the pattern still needs a final "c", which "YY" lacks.
  EXPECT_FALSE(glob_match("a*b*c", "aXXbYY"));
  EXPECT_TRUE(glob_match("*", ""));
}

TEST(Scopes, FileSystemScopeHoldsOnlyPickedPaths) {
  FsScope scope;
  EXPECT_FALSE(scope.allows("/tmp/backup.json"));
  // Allowed in one spelling and asked for in others: ".." and "." are resolved on both sides, so
  // all of them come down to /tmp/backup.json.
  scope.allow("/tmp/dir/../backup.json");
  EXPECT_TRUE(scope.allows("/tmp/backup.json"));
  EXPECT_TRUE(scope.allows("/tmp/./backup.json"));
  // Only the whole path counts: neither a longer name with the same beginning nor the parent
  // folder is covered by the pick.
  EXPECT_FALSE(scope.allows("/tmp/backup.json2"));
  EXPECT_FALSE(scope.allows("/tmp"));
  EXPECT_FALSE(scope.allows("backup.json"));
}

TEST(Assets, BrotliNegotiationAndDecoding) {
  EXPECT_TRUE(accepts_brotli("gzip, deflate, br"));
  EXPECT_TRUE(accepts_brotli("br;q=0.5"));
  // In HTTP a quality of 0 means "not acceptable", so naming br is not enough.
  EXPECT_FALSE(accepts_brotli("br;q=0"));
  EXPECT_FALSE(accepts_brotli("gzip, brotli"));
  EXPECT_FALSE(accepts_brotli(""));

  std::string text(5000, 'x');
  std::string compressed(BrotliEncoderMaxCompressedSize(text.size()), '\0');
  // Goes in as the buffer's capacity and comes back as the number of bytes written, which the
  // resize below cuts the buffer to.
  size_t size = compressed.size();
  ASSERT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size,
                                    reinterpret_cast<uint8_t*>(compressed.data())));
  compressed.resize(size);
  EXPECT_EQ(brotli_decompress(compressed, text.size()), text);
  // The caller's size must match exactly: 5000 decoded bytes against an expected 5001 give no
  // result, not a short one.
  EXPECT_EQ(brotli_decompress(compressed, text.size() + 1), std::nullopt);
  EXPECT_EQ(brotli_decompress("not brotli at all", 10), std::nullopt);

  std::string csp = content_security_policy(4000);
  EXPECT_NE(csp.find("default-src 'self'"), std::string::npos);
  EXPECT_NE(csp.find("; img-src 'self' data: blob:;"), std::string::npos);
  // blob: for images alone.
  EXPECT_EQ(csp.find("blob:"), csp.rfind("blob:"));
}

TEST(Events, MessageKeepsEventThenPayload) {
  nlohmann::ordered_json payload;
  payload["runId"] = 3;
  payload["stream"] = "stdout";
  payload["line"] = "hi";
  // The ordered JSON type keeps insertion order; the plain one would sort the keys and put "line"
  // before "runId".
  EXPECT_EQ(EventHub::message_text("command-output", payload),
            R"({"event":"command-output","payload":{"runId":3,"stream":"stdout","line":"hi"}})");
  EXPECT_EQ(EventHub::message_text("launcher-opened", nullptr), R"({"event":"launcher-opened","payload":null})");
}

// Services, in process, with a dialog that picks a fixed path.
struct PickDialog : DialogHost {
  // Left empty, this plays a cancelled dialog. The picks stay in place after a show, so each later
  // dialog gives them again until a test changes them.
  std::vector<std::string> picks;
  void show(const std::string&, const DialogOptions&, std::function<void(DialogResult)> done) override {
    done(DialogResult{std::nullopt, picks});
  }
};
struct NoEvents : EventSink {
  void emit(const std::string&, const nlohmann::ordered_json&) override {}
  void emit_to(const std::string&, const std::string&, const nlohmann::ordered_json&) override {}
  void emit_output(OutputBatch) override {}
};

struct ServicesTest : ::testing::Test {
  NoEvents events;
  PickDialog dialogs;
  HeadlessWindowHost windows;
  // Built from the three hosts above, which must stay declared before it, since members are
  // constructed in declaration order.
  Services services{events, dialogs, windows};

  // Sends one call as the main window and waits for its answer. A non-empty `raw` makes the body
  // bytes instead of JSON, so an empty raw body cannot be sent this way.
  IpcAnswer call(const std::string& key, nlohmann::json args, const std::string& raw = "",
                 std::map<std::string, std::string> headers = {}) {
    IpcCall c;
    c.command = key;
    c.window = "main";
    c.body.is_json = raw.empty();
    c.body.json = std::move(args);
    c.body.bytes = raw;
    c.headers = std::move(headers);
    // File reads and writes are answered from the worker pool.
    auto answer = std::make_shared<std::promise<IpcAnswer>>();
    // The callback shares ownership of the promise, so an answer that arrives after the wait below
    // has given up still has somewhere to go. A std::function also needs a copyable callable,
    // which a captured promise would not be.
    services.call(c, [answer](IpcAnswer a) { answer->set_value(std::move(a)); });
    std::future<IpcAnswer> out = answer->get_future();
    if (out.wait_for(test_wait::kHangLimit) != std::future_status::ready) return IpcAnswer::error("no answer");
    return out.get();
  }
};

TEST_F(ServicesTest, TextFilesOnlyAtPickedPaths) {
  dovrin_test::TempDir dir;
  std::string picked = (dir / "backup.json").string();
  std::string other = (dir / "other.json").string();
  dovrin_test::write_file(other, "secret");

  EXPECT_EQ(call("plugin:fs|read_text_file", {{"path", other}}).kind, IpcAnswer::Kind::refused);
  // A cancelled dialog adds nothing to the scope.
  EXPECT_EQ(call("plugin:dialog|save", {{"options", {{"defaultPath", other}}}}).data, "null");
  EXPECT_EQ(call("plugin:fs|read_text_file", {{"path", other}}).kind, IpcAnswer::Kind::refused);
  dialogs.picks = {picked};
  // The picked file does not exist yet: the pick alone opens the path for the write and read that
  // follow.
  auto saved = call("plugin:dialog|save", {{"options", {{"defaultPath", picked}}}});
  EXPECT_EQ(saved.data, nlohmann::json(picked).dump());

  // The body carries the file's text itself, so the path travels in a header.
  auto wrote = call("plugin:fs|write_text_file", nullptr, "{\"ok\":1}", {{"x-dovrin-path", picked}});
  EXPECT_EQ(wrote.kind, IpcAnswer::Kind::json) << wrote.data;
  EXPECT_EQ(dovrin_test::read_file(picked), "{\"ok\":1}");
  auto read = call("plugin:fs|read_text_file", {{"path", picked}});
  EXPECT_EQ(read.kind, IpcAnswer::Kind::bytes);
  EXPECT_EQ(read.data, "{\"ok\":1}");

  EXPECT_EQ(call("plugin:fs|write_text_file", nullptr, "x", {{"x-dovrin-path", other}}).kind, IpcAnswer::Kind::refused);
  EXPECT_EQ(dovrin_test::read_file(other), "secret");
  EXPECT_EQ(call("plugin:fs|read_text_file", {{"path", other}}).kind, IpcAnswer::Kind::refused);
}

TEST_F(ServicesTest, DialogAnswersNullWhenCancelledAndListsWhenMultiple) {
  EXPECT_EQ(call("plugin:dialog|open", {{"options", {{"directory", true}}}}).data, "null");
  dialogs.picks = {"/a", "/b"};
  EXPECT_EQ(call("plugin:dialog|open", {{"options", {{"multiple", true}}}}).data, R"(["/a","/b"])");
  // Two paths are picked, but without "multiple" the answer is the first one as a plain string,
  // not a list.
  EXPECT_EQ(call("plugin:dialog|open", {{"options", nullptr}}).data, R"("/a")");
}

TEST_F(ServicesTest, ResolvesTheHomeFolderOnly) {
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", 21}}).data, nlohmann::json(home).dump());
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", 12}}).kind, IpcAnswer::Kind::error);
  EXPECT_EQ(call("plugin:path|resolve_directory", {{"directory", "home"}}).kind, IpcAnswer::Kind::error);
}

TEST_F(ServicesTest, NoGlobalShortcutIsRegisteredWithoutADesktop) {
  EXPECT_EQ(call("plugin:global-shortcut|is_registered", {{"shortcut", "Alt+Space"}}).data, "false");
}

// The glass request's tint tells the desktop whether the window's page is dark.
TEST(GlassTint, TellsWhetherThePageIsDark) {
  struct Recording : HeadlessWindowHost {
    std::vector<std::pair<std::string, bool>> told;
    void set_page_dark(const std::string& window, bool dark) override { told.emplace_back(window, dark); }
  };
  NoEvents events;
  PickDialog dialogs;
  Recording windows;
  Services services{events, dialogs, windows};
  struct Case {
    nlohmann::json args;
    // No value means the window host must not be told anything.
    std::optional<bool> dark;
  };
  // The colour decides, with or without the last two of eight digits and in either letter case: 21
  // 1A 2A is 33, 26, 42 of 255 and counts as dark, F6 F3 F8 is 246, 243, 248 and does not. A tint
  // that is no hex colour, or a missing tint or label, tells the host nothing.
  const Case cases[] = {
      {{{"label", "main"}, {"config", {{"tintColor", "#211A2A70"}}}}, true},
      {{{"label", "main"}, {"config", {{"tintColor", "#F6F3F84D"}}}}, false},
      {{{"label", "launcher"}, {"config", {{"tintColor", "#211a2ad9"}}}}, true},
      {{{"label", "launcher"}, {"config", {{"tintColor", "#F6F3F8"}}}}, false},
      {{{"label", "main"}, {"config", {{"tintColor", "dark"}}}}, std::nullopt},
      {{{"label", "main"}, {"config", {{"tintColor", "#21zz2A"}}}}, std::nullopt},
      {{{"label", "main"}, {"config", {{"cornerRadius", 12}}}}, std::nullopt},
      {{{"config", {{"tintColor", "#211A2A70"}}}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    windows.told.clear();
    IpcCall call;
    call.command = "plugin:liquid-glass|set_liquid_glass_effect";
    call.window = "main";
    call.body.is_json = true;
    call.body.json = c.args;
    std::string answer;
    // Reads the answer right after the call, without waiting as the fixture does, so this command
    // has to answer before `call` returns.
    services.call(call, [&](IpcAnswer a) { answer = a.data; });
    EXPECT_EQ(answer, "null");
    if (c.dark) {
      ASSERT_EQ(windows.told.size(), 1u);
      // The label in the arguments names the window, not the caller: the launcher cases are sent
      // from "main" too.
      EXPECT_EQ(windows.told[0].first, c.args["label"].get<std::string>());
      EXPECT_EQ(windows.told[0].second, *c.dark);
    } else {
      EXPECT_TRUE(windows.told.empty());
    }
  }
}

TEST_F(ServicesTest, IdentityGlassWindowAndRefusals) {
  EXPECT_EQ(call("plugin:app|version", nullptr).data, R"("0.1.0")");
  EXPECT_EQ(call("plugin:liquid-glass|set_liquid_glass_effect", {{"label", "main"}}).data, "null");
  // Dragging is granted, so it reaches the headless host and fails there as an error; closing is
  // not granted and is refused.
  auto drag = call("plugin:window|start_dragging", {{"label", "main"}});
  EXPECT_EQ(drag.kind, IpcAnswer::Kind::error);
  EXPECT_EQ(drag.data, kHeadlessMessage);
  EXPECT_EQ(call("plugin:window|close", {{"label", "main"}}).kind, IpcAnswer::Kind::refused);
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", "ftp://example.com"}}).kind, IpcAnswer::Kind::refused);
  // An argument of the wrong type is an error, while a well-formed URL with a scheme outside the
  // scope is a refusal.
  EXPECT_EQ(call("plugin:opener|open_url", {{"url", 5}}).kind, IpcAnswer::Kind::error);
}

}  // namespace
}  // namespace kavel::framework
