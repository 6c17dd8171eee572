// Typing into a project's terminal as a user does: the real dovrin under
// Xvfb with openbox, bash and other real programs in the embedded terminal,
// keys typed with xdotool, what the programs did read on the screen text
// seam (or the pixels), and the X selections read with xclip. One app start
// serves every case; each case leaves bash at a fresh prompt.

#include <gtest/gtest.h>
// After GoogleTest: Xlib defines macros such as None and Bool.
#include <X11/Xlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <optional>
#include <sstream>

#include "terminal_fixture.h"

namespace desktop_test {
namespace {

class TerminalInput : public ::testing::Test {
 protected:
  // A layout other than US: Alt must still be Meta.
  static void SetUpTestSuite() { session = new TerminalAtBox(std::map<std::string, std::string>{{"XKB_DEFAULT_LAYOUT", "de"}}); }
  static void TearDownTestSuite() {
    delete session;
    session = nullptr;
  }
  static TerminalAtBox* session;
};
TerminalAtBox* TerminalInput::session = nullptr;

// Typed keys are keys: a program that turned bracketed paste on sees no
// paste brackets around them.
TEST_F(TerminalInput, TypedKeysAreNoPaste) {
  TerminalAtBox& s = *session;
  s.fresh_prompt("paste");
  s.type("printf '\\e[?2004h'; cat -v");
  s.key("Return");
  s.type("ab");
  s.key("Return");
  EXPECT_TRUE(s.shows("\nab\n")) << s.screen();
  EXPECT_EQ(s.screen().find("^[[200~"), std::string::npos) << s.screen();
  s.key("ctrl+c");
}

// Readline editing: the command that runs is the edited one.
TEST_F(TerminalInput, ReadlineEditsTheLine) {
  TerminalAtBox& s = *session;
  s.fresh_prompt("edit");
  s.type("echo wrd");
  s.key("Left Left");
  s.type("o");
  s.key("Return");
  EXPECT_TRUE(s.shows("\nword\n")) << s.screen();
}

// Alt+b moves back a word in readline, on a German layout too.
TEST_F(TerminalInput, AltBMovesAWord) {
  TerminalAtBox& s = *session;
  s.fresh_prompt("meta");
  s.type("echo one two");
  s.key("alt+b");
  s.type("X");
  s.key("Return");
  EXPECT_TRUE(s.shows("\none Xtwo\n")) << s.screen();
}

// vim opens a file, moves, deletes, writes and quits back to the shell.
TEST_F(TerminalInput, VimEditsAndQuits) {
  TerminalAtBox& s = *session;
  std::ofstream(s.project.path() / "file.txt") << "one\ntwo\n";
  s.fresh_prompt("vim");
  s.type("vim -u NONE file.txt");
  s.key("Return");
  ASSERT_TRUE(s.shows("file.txt")) << s.screen();
  s.type("jx:wq");
  s.key("Return");
  // Back at the shell, which runs what is typed next.
  s.run("echo vim-back", "\nvim-back\n");
  std::ifstream in(s.project.path() / "file.txt");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "one\nwo\n");
}

// tmux's prefix keys: Ctrl-b % splits the window, Ctrl-b d detaches.
TEST_F(TerminalInput, TmuxPrefixKeysSplitAndDetach) {
  TerminalAtBox& s = *session;
  const std::string socket = (s.project.path() / "tmux.sock").string();
  s.fresh_prompt("tmux");
  s.type("tmux -S " + socket + " -f /dev/null new-session");
  s.key("Return");
  auto panes = [&] {
    std::string out = output_of("tmux -S " + socket + " list-panes 2>/dev/null");
    return std::count(out.begin(), out.end(), '\n');
  };
  ASSERT_TRUE(eventually([&] { return panes() == 1; })) << s.screen();
  s.key("ctrl+b");
  s.type("%");
  EXPECT_TRUE(eventually([&] { return panes() == 2; })) << s.screen();
  s.key("ctrl+b");
  s.type("d");
  EXPECT_TRUE(s.shows("[detached")) << s.screen();
  std::system(("tmux -S " + socket + " kill-server 2>/dev/null").c_str());
}

// With no keyboard mode asked for, the Ctrl+Shift keys bound to what the
// host does not do (new tab, tab 1, the config file) are the program's, as
// xterm sends them: Ctrl+Shift+T is readline's Ctrl+T (swap the two
// characters before the cursor), never a "6;6u" typed into the line; cat -v
// shows Ctrl+Shift+T as ^T, Ctrl+Shift+1 as ! and Ctrl+Shift+comma as <.
TEST_F(TerminalInput, CtrlShiftKeysAreWhatXtermSends) {
  TerminalAtBox& s = *session;
  s.fresh_prompt("xterm-keys");
  s.type("echo A");
  s.key("ctrl+shift+t");
  s.type("C");
  EXPECT_TRUE(s.shows("# echoA C")) << s.screen();
  s.key("ctrl+u");
  s.type("cat -v");
  s.key("Return");
  s.type("[");
  s.key("ctrl+shift+t ctrl+shift+1 ctrl+shift+comma");
  s.type("]");
  s.key("Return");
  EXPECT_TRUE(s.shows("\n[^T!<]\n")) << s.screen();
  EXPECT_EQ(s.screen().find("6;6u"), std::string::npos) << s.screen();
  EXPECT_EQ(s.screen().find(";6u"), std::string::npos) << s.screen();
  s.key("ctrl+c");
}

// X11 selections: a double-click selection is PRIMARY (not CLIPBOARD), a
// middle click pastes PRIMARY, Ctrl+Shift+C and Ctrl+Shift+V go through
// CLIPBOARD.
TEST_F(TerminalInput, SelectionsAreXSelections) {
  TerminalAtBox& s = *session;
  s.set_selection("clipboard", "fromclipboard");
  s.fresh_prompt("select");
  // One long word over many rows: a double-click in the middle selects it.
  s.run("printf 'selectme%.0s' $(seq 150); echo; echo printed", "printed\n");
  s.click(kBoxWidth / 2, kBoxHeight / 3, 1, 2);
  EXPECT_TRUE(eventually([&] { return s.selection("primary").find("selectmeselectme") != std::string::npos; }))
      << "PRIMARY: " << s.selection("primary");
  EXPECT_EQ(s.selection("clipboard"), "fromclipboard");

  // Explicit copy goes to CLIPBOARD, and paste comes from there.
  s.key("ctrl+shift+c");
  EXPECT_TRUE(eventually([&] { return s.selection("clipboard").find("selectmeselectme") != std::string::npos; }))
      << "CLIPBOARD: " << s.selection("clipboard");
  s.set_selection("clipboard", "echo pasted-from-clipboard");
  s.fresh_prompt("paste");
  s.key("ctrl+shift+v");
  // A paste comes from the selection's owner in its own time: Return waits for it.
  ASSERT_TRUE(s.shows("# echo pasted-from-clipboard")) << s.screen();
  s.key("Return");
  EXPECT_TRUE(s.shows("\npasted-from-clipboard\n")) << s.screen();

  // The middle button pastes PRIMARY.
  s.set_selection("primary", "echo pasted-from-primary");
  s.fresh_prompt("middle");
  s.click(kBoxWidth / 2, kBoxHeight / 2, 2);
  ASSERT_TRUE(s.shows("# echo pasted-from-primary")) << s.screen();
  s.key("Return");
  EXPECT_TRUE(s.shows("\npasted-from-primary\n")) << s.screen();
}

// Shift+PageUp shows older lines; Shift+End comes back to the bottom, from
// where Shift+PageUp shows the same older lines again. Frames are compared
// with frames of the same view, so a frame that is late under load cannot
// pass for another.
TEST_F(TerminalInput, ShiftPageUpScrollsTheView) {
  TerminalAtBox& s = *session;
  s.fresh_prompt("scroll");
  s.run("seq 1 300; echo counted", "counted\n");
  ASSERT_TRUE(s.shows("counted\nbash-")) << s.screen();
  const std::vector<uint32_t> before = s.settled();
  s.key("shift+Prior");
  EXPECT_TRUE(eventually([&] { return s.top_rows() != before; })) << "the view did not move";
  const std::vector<uint32_t> older = s.settled();
  s.key("shift+End");
  EXPECT_TRUE(eventually([&] { return s.top_rows() != older; })) << "the view did not come back";
  s.key("shift+Prior");
  EXPECT_TRUE(eventually([&] { return s.top_rows() == older; })) << "Shift+End did not reach the bottom";
}

// A git that waits on a FIFO of a project's repository (HEAD, which git opens
// first) holds back no key: what is typed into the open terminal shows while
// get_git_status runs, and git is stopped at its deadline. git is given a
// writer that writes nothing, so it waits until then; an attempt where that
// came before the typed line showed (a very loaded machine) proves nothing
// and is made again.
TEST_F(TerminalInput, KeysReachTheTerminalWhileGitWaitsOnAFifo) {
  TerminalAtBox& s = *session;
  const std::filesystem::path repo = s.project.path() / "stuck";
  ASSERT_EQ(dovrin_test::run_program({"git", "init", "-q", repo.string()}).exit_code, 0);
  const std::string head = (repo / ".git/HEAD").string();
  std::filesystem::remove(head);
  ASSERT_EQ(::mkfifo(head.c_str(), 0600), 0);
  const std::string args = "{\"path\":\"" + repo.string() + "\"}";
  bool beside = false;
  for (int attempt = 0; attempt < 3 && !beside; ++attempt) {
    const std::string marker = "typed" + std::to_string(attempt);
    s.fresh_prompt(marker);
    auto status = std::async(std::launch::async, [&] { return s.dovrin->call(s.dovrin->main_token(), "get_git_status", args); });
    const auto answered = [&] { return status.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    int writer = -1;
    ASSERT_TRUE(eventually([&] { return (writer = ::open(head.c_str(), O_WRONLY | O_NONBLOCK)) >= 0 || answered(); }))
        << "git never opened the FIFO";
    s.type("echo " + marker + "-$((6*7))");
    s.key("Return");
    const bool shown = s.shows(marker + "-42\n");
    beside = writer >= 0 && shown && !answered();
    const Reply reply = status.get();
    EXPECT_EQ(reply.status, 400) << reply.body;
    EXPECT_NE(reply.body.find("did not finish within 5 seconds and was stopped"), std::string::npos) << reply.body;
    if (writer >= 0) ::close(writer);
  }
  EXPECT_TRUE(beside) << "the typed line waited for git\n" << s.screen();
}

// Ctrl+click on a link in the output opens it through the desktop's handler
// for it, every time, however Ctrl came: pressed while the pointer rests on
// the link, or held before the pointer got there; a plain URL as an OSC 8
// link. Each link's row has a background of its own to find it on screen.
TEST(TerminalLinks, CtrlClickOpensPlainAndOsc8LinksEveryTime) {
  dovrin_test::TempDir share;
  const std::filesystem::path apps = share.path() / "applications", log = share.path() / "opened.log";
  std::filesystem::create_directories(apps);
  const std::filesystem::path recorder = share.path() / "record";
  std::ofstream(recorder) << "#!/bin/sh\necho \"$1\" >> '" << log.string() << "'\n";
  ::chmod(recorder.c_str(), 0755);
  std::ofstream(apps / "recorder.desktop") << "[Desktop Entry]\nType=Application\nName=Recorder\nNoDisplay=true\nExec="
                                          << recorder.string() << " %u\nMimeType=x-scheme-handler/https;\n";
  std::ofstream(apps / "mimeapps.list") << "[Default Applications]\nx-scheme-handler/https=recorder.desktop\n";
  TerminalAtBox s({{"XDG_DATA_DIRS", share.path().string() + ":/usr/share"}});
  s.run("printf '\\033[2J\\033[H\\033[48;2;200;0;0mhttps://example.org/plain\\033[K\\033[0m\\n"
        "\\033[48;2;0;0;200m\\033]8;;https://example.org/osc8\\033\\\\osc8-link-text\\033]8;;\\033\\\\\\033[K"
        "\\033[0m\\n'; echo links-shown",
        "\nlinks-shown");
  const auto opened = [&] {
    std::ifstream in(log);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    return std::count(text.begin(), text.end(), '\n');
  };
  // A row's middle by its colour, down a column of the box.
  const int x = 40;
  const auto row_of = [&](uint32_t colour) -> std::optional<int> {
    auto [sx, sy] = s.at(x, 0);
    const std::vector<uint32_t> pixels = s.display.screen_pixels(sx, sy, 1, kBoxHeight);
    int first = -1, last = -1;
    for (int y = 0; y < kBoxHeight; ++y) {
      const uint32_t p = pixels[size_t(y)];
      const auto d = [&](int shift) { return std::abs(int((p >> shift) & 0xFF) - int((colour >> shift) & 0xFF)); };
      if (d(16) > 24 || d(8) > 24 || d(0) > 24) continue;
      if (first < 0) first = y;
      last = y;
    }
    if (first < 0) return std::nullopt;
    return (first + last) / 2;
  };
  int64_t expected = 0;
  for (const uint32_t colour : {0xC80000u, 0x0000C8u}) {
    std::optional<int> y;
    ASSERT_TRUE(eventually([&] { return (y = row_of(colour)).has_value(); })) << std::hex << colour << " not shown";
    auto [sx, sy] = s.at(x, *y);
    const std::string at = std::to_string(sx) + " " + std::to_string(sy);
    for (int i = 0; i < 3; i++) {
      // Ctrl pressed with the pointer at rest on the link.
      s.mouse_to(kBoxWidth - 20, kBoxHeight - 20);
      s.display.xdotool("mousemove --sync " + at + " keydown ctrl click 1 keyup ctrl");
      ++expected;
      ASSERT_TRUE(eventually([&] { return opened() == expected; })) << std::hex << colour << " try " << i << ": "
                                                                     << opened() << " opened";
      // Ctrl held before the pointer came.
      s.mouse_to(kBoxWidth - 20, kBoxHeight - 20);
      s.display.xdotool("keydown ctrl mousemove --sync " + at + " click 1 keyup ctrl");
      ++expected;
      ASSERT_TRUE(eventually([&] { return opened() == expected; })) << std::hex << colour << " try " << i << ": "
                                                                     << opened() << " opened";
    }
  }
  std::ifstream in(log);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(text, "https://example.org/plain\nhttps://example.org/plain\nhttps://example.org/plain\n"
                  "https://example.org/plain\nhttps://example.org/plain\nhttps://example.org/plain\n"
                  "https://example.org/osc8\nhttps://example.org/osc8\nhttps://example.org/osc8\n"
                  "https://example.org/osc8\nhttps://example.org/osc8\nhttps://example.org/osc8\n");
}

}  // namespace
}  // namespace desktop_test
