#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <mutex>

#include "config/xkb_keyboard.h"
#include "platform/testing/scratch_dir.h"
#include "surface/surface.h"
#include "surface/testing/pty_surface.h"
#include "terminal/terminal.h"
#include "termio/termio.h"

namespace halvane {
namespace {

using testing::PtySurface;
using testing::ScratchDir;

// A child that shows every byte it reads, control characters visibly.
constexpr const char* kReader = "stty raw -echo; echo READY; exec cat -v";

TEST(SurfaceClipboardTest, UnsafePasteWaitsForTheUserAndIsWrittenOnlyWhenConfirmed) {
  PtySurface s(kReader);
  ASSERT_TRUE(s.surface);
  ASSERT_TRUE(s.screen_contains("READY"));
  Surface& core = s.core();

  auto started = core.clipboard.start_clipboard_request(HALVANE_CLIPBOARD_STANDARD, {HALVANE_CLIPBOARD_REQUEST_PASTE});
  ASSERT_TRUE(started && *started);
  ASSERT_EQ(s.reads.size(), 1u);
  void* request = s.reads[0].request;

  s.answer("rm -rf x\n", request, false);
  ASSERT_EQ(s.confirms.size(), 1u) << "the host asks the user";
  EXPECT_EQ(s.confirms[0].text, "rm -rf x\n");
  EXPECT_EQ(s.confirms[0].request, request);
  EXPECT_EQ(s.confirms[0].kind, HALVANE_CLIPBOARD_REQUEST_PASTE);

  s.answer("ls\n", request, true);
  EXPECT_TRUE(s.screen_contains("ls^M")) << s.screen();
  EXPECT_EQ(s.screen().find("rm -rf"), std::string::npos);
  EXPECT_EQ(core.clipboard.requests.size(), 0u);

  // Declined: the unconfirmed answer to the question writes nothing and
  // never asks again.
  started = core.clipboard.start_clipboard_request(HALVANE_CLIPBOARD_STANDARD, {HALVANE_CLIPBOARD_REQUEST_PASTE});
  ASSERT_TRUE(started && *started);
  request = s.reads.back().request;
  s.answer("evil\n", request, false);
  s.answer("evil\n", request, false);
  EXPECT_EQ(s.confirms.size(), 2u);
  EXPECT_EQ(core.clipboard.requests.size(), 0u);
  // A request the engine no longer holds is ignored.
  s.answer("evil\n", request, true);

  // Confirmed text reaches the child with ESC as a blank.
  ASSERT_TRUE(core.clipboard.complete_clipboard_paste("ok\x1b!", true));
  EXPECT_TRUE(s.screen_contains("ok !")) << s.screen();
  EXPECT_EQ(s.screen().find("evil"), std::string::npos);
}

// A NUL byte is one more control character: a blank, and the text after it
// arrives too, bracketed or through the user's confirmation.
TEST(SurfaceClipboardTest, PasteKeepsTheTextAfterANulByte) {
  PtySurface s("stty raw -echo; printf '\\033[?2004h'; echo READY; exec cat -v");
  ASSERT_TRUE(s.surface);
  ASSERT_TRUE(s.screen_contains("READY"));
  Surface& core = s.core();
  using namespace std::string_literals;

  auto started = core.clipboard.start_clipboard_request(HALVANE_CLIPBOARD_STANDARD, {HALVANE_CLIPBOARD_REQUEST_PASTE});
  ASSERT_TRUE(started && *started);
  s.answer("a\x03" "b\x04" "c\x1b[31md\0e\x7f" "f"s, s.reads.back().request, false);
  EXPECT_TRUE(s.screen_contains("^[[200~a b c [31md e f^[[201~")) << s.screen();

  {
    std::lock_guard lock(*core.mutex);
    core.io->terminal.modes.set(terminal::modes::mode::bracketed_paste, false);
  }
  started = core.clipboard.start_clipboard_request(HALVANE_CLIPBOARD_STANDARD, {HALVANE_CLIPBOARD_REQUEST_PASTE});
  ASSERT_TRUE(started && *started);
  s.answer("x\0y\n"s, s.reads.back().request, false);
  ASSERT_EQ(s.confirms.size(), 1u);
  EXPECT_EQ(s.confirms[0].text, "x\0y\n"s) << "the user is asked about all of it";
  s.answer(s.confirms[0].text, s.confirms[0].request, true);
  EXPECT_TRUE(s.screen_contains("x y^M")) << s.screen();
}

TEST(SurfaceClipboardTest, ProgramClipboardReadAsksEachTimeAndARefusalAnswersNothing) {
  PtySurface s("stty raw -echo; printf '\\033]52;s;?\\007'; echo READY; exec cat -v");
  ASSERT_TRUE(s.surface);
  ASSERT_TRUE(s.screen_contains("READY"));
  ASSERT_TRUE(s.eventually([&] { return !s.reads.empty(); }));
  EXPECT_EQ(s.reads[0].clipboard, HALVANE_CLIPBOARD_STANDARD);
  void* request = s.reads[0].request;

  s.answer("secret", request, false);
  ASSERT_EQ(s.confirms.size(), 1u);
  EXPECT_EQ(s.confirms[0].kind, HALVANE_CLIPBOARD_REQUEST_OSC_52_READ);
  s.answer("secret", request, false);
  EXPECT_EQ(s.confirms.size(), 1u) << "refused, not asked in a loop";
  EXPECT_EQ(s.core().clipboard.requests.size(), 0u);

  // The next read asks again; confirmed, the program gets the text.
  surface::ClipboardRequest again{HALVANE_CLIPBOARD_REQUEST_OSC_52_READ, HALVANE_CLIPBOARD_SELECTION};
  {
    std::lock_guard lock(*s.core().mutex);
    again.asker = s.core().io->asker();  // cat -v, as if it had asked
  }
  auto started = s.core().clipboard.start_clipboard_request(HALVANE_CLIPBOARD_STANDARD, again);
  ASSERT_TRUE(started && *started);
  request = s.reads.back().request;
  s.answer("secret", request, false);
  ASSERT_EQ(s.confirms.size(), 2u);
  s.answer("secret", request, true);
  EXPECT_TRUE(s.screen_contains("^[]52;s;c2VjcmV0^[\\")) << s.screen();
  EXPECT_EQ(s.screen().find("secret"), std::string::npos);
}

// A program that asks and ends, and the next program of the same process
// group (a script's): the question is withdrawn once the asker has ended,
// and the user's Allow after that sends the clipboard to no one. While the
// question is open, the same program asking again puts no second one.
TEST(SurfaceClipboardTest, AProgramsClipboardReadIsAnsweredOnlyWhileThatProgramReadsTheTerminal) {
  ScratchDir dir;
  const std::string go = (dir / "go").string();
  ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
  // The script holds the FIFO open both ways, so that each read waits for
  // the test's line and none meets the end of a writer that has just gone.
  const std::string script =
      "stty raw -echo\n"
      "exec 3<>" +
      go +
      "\n"
      "sh -c 'printf \"\\033]52;c;?\\007\"; read x <&3; printf \"\\033]52;c;?\\007\\033]2;again\\007\"; read x <&3'\n"
      "printf '\\033]2;ended\\007'\n"
      "exec cat -v\n";
  PtySurface s(script.c_str());
  ASSERT_TRUE(s.surface);
  const auto titles = [&] { return s.actions_of(HALVANE_ACTION_SET_TITLE).size(); };
  ASSERT_TRUE(s.eventually([&] { return !s.reads.empty(); }));
  void* request = s.reads[0].request;
  s.answer("secret", request, false);
  ASSERT_EQ(s.confirms.size(), 1u) << "the user is asked";

  std::ofstream(go) << "go\n";
  ASSERT_TRUE(s.eventually([&] { return titles() == 1; }));
  EXPECT_EQ(s.reads.size(), 1u) << "a second question while the first is open";
  EXPECT_TRUE(halvane_surface_clipboard_request_pending(s.surface, request));

  std::ofstream(go) << "go\n";
  ASSERT_TRUE(s.eventually([&] { return titles() == 2; }));
  EXPECT_TRUE(s.eventually([&] { return !halvane_surface_clipboard_request_pending(s.surface, request); }))
      << "the question outlived the program that asked";
  s.answer("secret", request, true);  // the user's Allow, late
  halvane_surface_text(s.surface, "END", 3);
  ASSERT_TRUE(s.screen_contains("END")) << s.screen();
  EXPECT_EQ(s.screen().find("52;"), std::string::npos) << "the next program got the clipboard: " << s.screen();
}

TEST(SurfaceClipboardTest, ProgramClipboardWriteReachesTheHost) {
  PtySurface s("printf '\\033]52;c;aGVsbG8=\\007\\033]52;c;aGVsbG8\\007'; echo READY; exec cat");
  ASSERT_TRUE(s.surface);
  ASSERT_TRUE(s.screen_contains("READY"));
  ASSERT_TRUE(s.eventually([&] { return !s.writes.empty(); }));
  ASSERT_EQ(s.writes[0].items.size(), 1u);
  EXPECT_EQ(s.writes[0].items[0], (std::pair<std::string, std::string>{"text/plain", "hello"}));
  EXPECT_FALSE(s.writes[0].confirm);
  EXPECT_EQ(s.writes.size(), 1u) << "the malformed payload wrote nothing";

  s.core().config.clipboard_write = config::ClipboardAccess::ask;
  ASSERT_TRUE(s.core().clipboard.clipboard_write("aGk=", HALVANE_CLIPBOARD_PRIMARY));
  ASSERT_EQ(s.writes.size(), 2u);
  EXPECT_EQ(s.writes[1].clipboard, HALVANE_CLIPBOARD_PRIMARY);
  EXPECT_TRUE(s.writes[1].confirm);
}

// The paste key as the desktop view sends it: evdev code, no text (control
// is held), the key's unshifted character and the modifiers.
TEST(SurfaceClipboardTest, PasteKeyAsksTheHostAndItsAnswerReachesTheChild) {
  PtySurface s(kReader);
  ASSERT_TRUE(s.surface);
  ASSERT_TRUE(s.screen_contains("READY"));
  ASSERT_EQ(s.core().config.keybind.set.parse_and_put("ctrl+shift+v=paste_from_clipboard"), config::Err::None);
  halvane_key_event key{};
  key.mods = HALVANE_MODS_CTRL | HALVANE_MODS_SHIFT;
  key.text_mods = HALVANE_MODS_SHIFT;
  key.native_keycode = config::evdev_from_key(config::Key::key_v).value();
  key.base_codepoint = 'v';
  auto paste = [&](const char* text) {
    const size_t asked = s.reads.size();
    key.action = HALVANE_ACTION_PRESS;
    EXPECT_TRUE(halvane_surface_key(s.surface, key));
    key.action = HALVANE_ACTION_RELEASE;
    halvane_surface_key(s.surface, key);
    if (s.reads.size() != asked + 1) return false;
    EXPECT_EQ(s.reads.back().clipboard, HALVANE_CLIPBOARD_STANDARD);
    s.answer(text, s.reads.back().request, false);
    return true;
  };

  ASSERT_TRUE(paste("safe")) << "the key never asked the host for the clipboard";
  EXPECT_TRUE(s.screen_contains("safe")) << s.screen();

  // Unsafe text waits for the user; only the confirmed answer is written.
  ASSERT_TRUE(paste("echo unsafe\n"));
  ASSERT_EQ(s.confirms.size(), 1u) << "an unsafe paste must ask the user";
  EXPECT_EQ(s.screen().find("unsafe"), std::string::npos);
  s.answer(s.confirms[0].text, s.confirms[0].request, true);
  EXPECT_TRUE(s.screen_contains("safeecho unsafe^M")) << s.screen();
  EXPECT_EQ(s.screen().find("^V"), std::string::npos) << "the key itself reached the child";
}

// clipboard-read and clipboard-write are the program's: deny, allow or ask
// decide what a program's OSC 52 read and write do, and nothing of what
// the user does. A paste and a copy go through whatever they say; a paste
// asks the user only about text that is unsafe to paste.
TEST(SurfaceClipboardTest, ThePoliciesGovernTheProgramsAccessAndNeverTheUsers) {
  using Access = config::ClipboardAccess;
  struct Answer {
    std::string text;
    bool confirmed;
  };
  struct Write {
    halvane_clipboard_e clipboard;
    std::string text;
    bool confirm;
    bool operator==(const Write&) const = default;
  };
  enum class User { nothing, paste, copy };
  struct Row {
    const char* name;
    Access read, write;
    const char* program;  // printed before READY: the program's request
    User user;
    std::vector<Answer> answers;  // the host's to the request, then to its question
    size_t reads, confirms;       // what the host was asked
    std::vector<Write> writes;
    std::string sent;  // what the program read
  };
  const std::string reply = "\x1b]52;c;c2VjcmV0\x1b\\";  // "secret"
  const char* write_hello = "printf '\\033]52;c;aGVsbG8=\\007'; ";
  const char* read_standard = "printf '\\033]52;c;?\\007'; ";
  const Row rows[] = {
      {"program writes, allow", Access::allow, Access::allow, write_hello, User::nothing, {}, 0, 0,
       {{HALVANE_CLIPBOARD_STANDARD, "hello", false}}, ""},
      {"program writes, ask", Access::allow, Access::ask, write_hello, User::nothing, {}, 0, 0,
       {{HALVANE_CLIPBOARD_STANDARD, "hello", true}}, ""},
      {"program writes, deny", Access::allow, Access::deny, write_hello, User::nothing, {}, 0, 0, {}, ""},
      {"program reads, deny", Access::deny, Access::allow, read_standard, User::nothing, {}, 0, 0, {}, ""},
      {"program reads, allow", Access::allow, Access::allow, read_standard, User::nothing, {{"secret", false}}, 1, 0,
       {}, reply},
      {"program reads, ask: the user is asked", Access::ask, Access::allow, read_standard, User::nothing,
       {{"secret", false}}, 1, 1, {}, ""},
      {"program reads, ask: the user agrees", Access::ask, Access::allow, read_standard, User::nothing,
       {{"secret", false}, {"secret", true}}, 1, 1, {}, reply},
      {"paste, read deny", Access::deny, Access::deny, "", User::paste, {{"safe", false}}, 1, 0, {}, "safe"},
      {"paste, read ask", Access::ask, Access::ask, "", User::paste, {{"safe", false}}, 1, 0, {}, "safe"},
      {"unsafe paste: the user is asked", Access::allow, Access::allow, "", User::paste, {{"ls\n", false}}, 1, 1, {},
       ""},
      {"unsafe paste: the user agrees", Access::deny, Access::deny, "", User::paste,
       {{"ls\n", false}, {"ls\n", true}}, 1, 1, {}, "ls\r"},
      {"unsafe paste: the user refuses", Access::allow, Access::allow, "", User::paste,
       {{"ls\n", false}, {"ls\n", false}}, 1, 1, {}, ""},
      {"copy, write deny", Access::deny, Access::deny, "", User::copy, {}, 0, 0,
       {{HALVANE_CLIPBOARD_STANDARD, "READY", false}}, ""},
      {"copy, write ask", Access::ask, Access::ask, "", User::copy, {}, 0, 0,
       {{HALVANE_CLIPBOARD_STANDARD, "READY", false}}, ""},
  };
  const auto run = [&](const Row& row, PtySurface& s, testing::ChildReads& child) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(s.surface);
    Surface& core = s.core();
    core.config.clipboard_read = row.read;
    core.config.clipboard_write = row.write;
    s.reads.clear();
    s.confirms.clear();
    s.writes.clear();
    if (*row.program) {
      // The program asks once the policies are set.
      ASSERT_TRUE(s.screen_contains("WAITING"));
      halvane_surface_text(s.surface, "!", 1);
    }
    ASSERT_TRUE(s.screen_contains("READY"));
    // The program's request came before READY: the next tick handles it.
    s.eventually([] { return true; });
    using config::Key;
    if (row.user == User::paste) {
      EXPECT_TRUE(s.press(Key::key_v, HALVANE_MODS_CTRL | HALVANE_MODS_SHIFT, nullptr, 'v'));
    } else if (row.user == User::copy) {
      EXPECT_TRUE(s.press(Key::key_a, HALVANE_MODS_CTRL | HALVANE_MODS_SHIFT, nullptr, 'a'));
      s.writes.clear();  // copied on select
      EXPECT_TRUE(s.press(Key::key_c, HALVANE_MODS_CTRL | HALVANE_MODS_SHIFT, nullptr, 'c'));
    }
    for (const Answer& answer : row.answers) {
      ASSERT_FALSE(s.reads.empty()) << "the host was never asked for the clipboard";
      s.answer(answer.text, s.reads.back().request, answer.confirmed);
    }
    EXPECT_EQ(s.reads.size(), row.reads);
    EXPECT_EQ(s.confirms.size(), row.confirms);
    std::vector<Write> writes;
    for (const auto& w : s.writes) {
      for (const auto& [mime, data] : w.items)
        if (mime == "text/plain") writes.push_back({w.clipboard, data, w.confirm});
    }
    EXPECT_EQ(writes, row.writes);
    EXPECT_EQ(child.next(s), row.sent);
  };
  // Each program's request on a surface of its own; the user's rows share one.
  for (const Row& row : rows) {
    if (!*row.program) continue;
    testing::ChildReads child;
    PtySurface s(child.command("echo WAITING; dd bs=1 count=1 >/dev/null 2>&1; " + std::string(row.program)).c_str());
    run(row, s, child);
  }
  testing::ChildReads child;
  PtySurface s(child.command().c_str());
  for (const Row& row : rows)
    if (!*row.program) run(row, s, child);
}

}  // namespace
}  // namespace halvane
