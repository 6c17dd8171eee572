// Device-control strings and kitty graphics through the I/O side's stream
// handler, and the capability table against the built terminfo entry.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>

#include "platform/regex.h"
#include "platform/testing/process_state.h"
#include "terminal/terminal.h"
#include "termio/testing/stream_handler_fixture.h"
#include "termio/stream_handler.h"
#include "termio/testing/pty_session.h"
#include "termio/subprocess.h"
#include "termio/xtgettcap.h"
#include "vt/plain_text.h"

namespace halvane::termio {
namespace {

using testing::HandlerFixture;

// Upper-case digits, as in the replies. The loop takes unsigned char so that a byte above 127 does
// not give a negative index.
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : bytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

std::string unhex(std::string_view text) {
  std::string out;
  // Takes two digits at a time and leaves out an odd last one. Text that is not hexadecimal makes
  // stoi throw and fails the test.
  for (size_t i = 0; i + 1 < text.size(); i += 2) out += static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16));
  return out;
}

// terminfo's backslash escapes; carets too when `carets` (infocmp writes
// control bytes that way, the table keeps them as bytes).
std::string decode(std::string_view v, bool carets) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    const char c = v[i];
    // The low five bits of the character give the control byte: ^[ is 0x5b & 0x1f = 0x1b. The
    // question mark is the exception and stands for 0x7f.
    if (carets && c == '^' && i + 1 < v.size()) {
      const char n = v[++i];
      out += n == '?' ? '\x7f' : static_cast<char>(n & 0x1f);
      continue;
    }
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (c != '\\' || i + 1 >= v.size()) {
      out += c;
      continue;
    }
    const char n = v[++i];
    switch (n) {
      case 'E': case 'e': out += '\x1b'; break;
      case 'n': case 'l': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 's': out += ' '; break;
      default:
        // An octal escape needs all three characters: \033 gives 27. Here i is at the first digit,
        // so two more steps and the loop's own take it past the third.
        if (n >= '0' && n <= '7' && i + 2 < v.size()) {
          out += static_cast<char>(std::stoi(std::string(v.substr(i, 3)), nullptr, 8));
          i += 2;
        } else {
          out += n;  // \\ \, \: \^
        }
    }
  }
  return out;
}

// One capability as infocmp prints it. A flag has kind 'b' and an empty value; a number is kept as
// decimal text, a string still with its escapes.
struct InfocmpEntry {
  char kind;  // 'b', '#', '='
  std::string value;
};

std::map<std::string, InfocmpEntry> infocmp_entry() {
  const std::string dir = parent_dir(testing::resources_dir()) + "/terminfo";
  // TERMINFO points at the built entry, so one installed on the system is not compared by mistake.
  // The options ask for extended capabilities as well, and for one capability on each line, which
  // the loop relies on.
  const std::string text = halvane::testing::command_output("TERMINFO='" + dir + "' infocmp -x -1 xterm-halvane");
  std::map<std::string, InfocmpEntry> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Capabilities are indented by a tab; the comment and the line of names are not, and are
    // passed over.
    if (line.empty() || line[0] != '\t') continue;
    line = line.substr(1, line.size() - 2);  // the tab and the final comma
    const size_t eq = line.find('='), num = line.find('#');
    // The separator that comes first decides the kind, because a string's value may itself contain
    // a #.
    if (eq != std::string::npos && (num == std::string::npos || eq < num)) {
      out[line.substr(0, eq)] = {'=', line.substr(eq + 1)};
    } else if (num != std::string::npos) {
      // Base 0 reads both 0x100 and 256, and storing the result in decimal makes either spelling
      // compare equal to the reply.
      out[line.substr(0, num)] = {'#', std::to_string(std::strtol(line.c_str() + num + 1, nullptr, 0))};
    } else {
      out[line] = {'b', ""};
    }
  }
  return out;
}

// The exact comparisons in the tests rely on replies() handing out just what was queued since the
// last call.
std::string ask(HandlerFixture& f, std::string_view request) {
  f.feed("\x1bP+q" + std::string(request) + "\x1b\\");
  return f.replies();
}

TEST(StreamHandlerDcs, XtgettcapAnswers) {
  HandlerFixture f;
  const std::string tn = "\x1bP1+r544E=787465726D2D68616C76616E65\x1b\\";
  EXPECT_EQ(ask(f, "544E"), tn);
  // The reply repeats the name in upper case however it was asked for, because dcs_unhook raises
  // the whole request first.
  EXPECT_EQ(ask(f, "544e"), tn);
  EXPECT_EQ(ask(f, "544E;636F6C6F7273"), tn + "\x1bP1+r636F6C6F7273=323536\x1b\\");
  EXPECT_EQ(ask(f, "4142"), "");
  EXPECT_EQ(ask(f, ";;5;616D"), "\x1bP1+r616D\x1b\\") << "empty and odd items are skipped";
  // A string with parameters travels in terminfo's source form, the backslash and E as two
  // characters, whereas the one below is sent with a real escape byte.
  EXPECT_EQ(ask(f, "696C"), "\x1bP1+r696C=" + hex("\\E[%p1%dL") + "\x1b\\");
  EXPECT_EQ(ask(f, "4533"), "\x1bP1+r4533=" + hex("\x1b[3J") + "\x1b\\");
}

TEST(StreamHandlerDcs, EveryCapabilityIsAnsweredAsTheTerminfoEntryHasIt) {
  const auto entry = infocmp_entry();
  ASSERT_EQ(entry.size(), 270u);
  // Equal sizes, together with the lookup of each table name in the entry, show that neither side
  // has a capability the other lacks, as long as the table holds no name twice.
  ASSERT_EQ(xtgettcap::capabilities().size(), 270u);
  HandlerFixture f;
  for (const auto& cap : xtgettcap::capabilities()) {
    const std::string name(cap.name);
    const auto it = entry.find(name);
    ASSERT_NE(it, entry.end()) << name << " is not in the terminfo entry";
    const std::string reply = ask(f, hex(name));
    const std::string head = "\x1bP1+r" + hex(name);
    ASSERT_TRUE(reply.starts_with(head) && reply.ends_with("\x1b\\")) << name;
    // Cuts off the echoed name in front and the two bytes of the string terminator behind.
    const std::string body = reply.substr(head.size(), reply.size() - head.size() - 2);
    switch (it->second.kind) {
      case 'b': EXPECT_EQ(body, "") << name; break;
      case '#': EXPECT_EQ(body, "=" + hex(it->second.value)) << name; break;
      default:
        ASSERT_TRUE(body.starts_with("=")) << name;
        // Both sides are decoded because the same control byte may be spelled differently in each.
        // A caret in the table's value is an ordinary character, so only infocmp's text has its
        // carets read.
        EXPECT_EQ(decode(unhex(body.substr(1)), false), decode(it->second.value, true)) << name;
    }
  }
}

TEST(StreamHandlerDcs, OverlongXtgettcapIsDroppedWhole) {
  HandlerFixture f;
  std::string request = "544E;";
  // Five bytes over the limit. The first item alone would be answered, so the empty reply shows
  // that no part of an overlong string is used.
  request += std::string(StreamHandler::kMaxDcsBytes, '0');
  EXPECT_EQ(ask(f, request), "");
  EXPECT_EQ(ask(f, "544E"), "\x1bP1+r544E=787465726D2D68616C76616E65\x1b\\") << "the next request is answered";
}

TEST(StreamHandlerDcs, DecrqssReports) {
  struct Case {
    const char* name;
    std::string setup;
    std::string selector;
    std::string reply;  // empty: no reply at all
  };
  // The expected 24 and 80 are the fixture's own grid. A colour set with semicolons comes back
  // with colons. An unknown selector of two bytes still fits and is answered with 0, while a third
  // byte drops the string and brings no reply.
  const Case cases[] = {
      {"default pen", "", "m", "\x1bP1$r0m\x1b\\"},
      {"pen", "\x1b[1;31;48;2;10;20;30m", "m", "\x1bP1$r0;1;31;48:2::10:20:30m\x1b\\"},
      {"pen with bright and 256 colours", "\x1b[3;4;9;95;48;5;200m", "m", "\x1bP1$r0;3;4;9;95;48:5:200m\x1b\\"},
      {"unknown setting", "", "\"p", "\x1bP0$r\x1b\\"},
      {"scrolling region", "", "r", "\x1bP1$r1;24r\x1b\\"},
      {"margins without mode 69", "", "s", "\x1bP0$r\x1b\\"},
      {"margins", "\x1b[?69h", "s", "\x1bP1$r1;80s\x1b\\"},
      {"cursor style", "\x1b[3 q", " q", "\x1bP1$r3 q\x1b\\"},
      {"steady bar", "\x1b[6 q", " q", "\x1bP1$r6 q\x1b\\"},
      {"three selector bytes", "", "abc", ""},
  };
  for (const Case& c : cases) {
    // A new fixture for each case, so that the pen, modes or cursor style of one do not show up in
    // the next.
    HandlerFixture f;
    f.feed(c.setup + "\x1bP$q" + c.selector + "\x1b\\");
    EXPECT_EQ(f.replies(), c.reply) << c.name;
  }
}

TEST(StreamHandlerDcs, UnknownStringIsLoggedAndDropped) {
  halvane::testing::LogCapture log;
  HandlerFixture f;
  f.feed("\x1bP1$tvisible?\x1b\\after");
  int unknown = 0;
  for (const std::string& l : log.lines()) unknown += l.starts_with("terminal_dcs: unknown DCS hook: ");
  EXPECT_EQ(unknown, 1);
  // Text directly after the terminator is printed at the start of the screen: the parser has left
  // the string, and none of its bytes were drawn.
  EXPECT_EQ(vt::plain_text(f.terminal(), false).substr(0, 6), "after\n");
}

TEST(StreamHandlerDcs, TmuxControlModeWritesTheViewersCommands) {
  ASSERT_TRUE(regex::initialize_library());
  HandlerFixture f;
  // As tmux 3.3a starts a session.
  f.feed("\x1bP1000p%begin 1 260 0\r\n%end 1 260 0\r\n%window-add @0\r\n%sessions-changed\r\n"
         "%session-changed $0 0\r\n");
  StreamHandler& handler = f.termio->parser->handler;
  ASSERT_NE(handler.tmux().viewer(), nullptr);
  // A viewer's command is plain text ended by a newline, written to the child through the same
  // queue as terminal replies.
  EXPECT_EQ(f.replies(), "display-message -p '#{version}'\n");
  // The exit line ends the session before the string terminator arrives, and what follows that is
  // ordinary output again.
  f.feed("%exit\r\n\x1b\\after");
  EXPECT_EQ(handler.tmux().viewer(), nullptr);
  EXPECT_EQ(vt::plain_text(f.terminal(), false).substr(0, 6), "after\n");
}

// --- Kitty graphics ---------------------------------------------------------

TEST(StreamHandlerApc, KittyGraphicsReachTheImageStorage) {
  HandlerFixture f;
  // One red pixel, RGB, direct.
  f.feed("\x1b_Ga=t,f=24,s=1,v=1,i=7;/wAA\x1b\\");
  EXPECT_EQ(f.replies(), "\x1b_Gi=7;OK\x1b\\");
  auto& storage = f.termio->graphics.active(f.terminal());
  ASSERT_EQ(storage.images.count(7), 1u);
  EXPECT_EQ(storage.images.at(7).width, 1u);

  // No id and no number: nothing to answer.
  f.feed("\x1b_Ga=t,f=24,s=1,v=1;/wAA\x1b\\");
  EXPECT_EQ(f.replies(), "");
  // The image without an id is stored like the first one; only its answer is left out.
  EXPECT_EQ(storage.images.size(), 2u);
}

TEST(StreamHandlerApc, GlyphRegistrationWakesTheRenderer) {
  HandlerFixture f;
  const int before = f.renderer.wakeups;
  f.feed("\x1b_25a1;q;cp=e000\x1b\\");  // a query
  EXPECT_EQ(f.renderer.wakeups, before + 1) << "only the read's own wake-up";
  EXPECT_FALSE(f.replies().empty());
  f.feed("\x1b_25a1;r;cp=e000;\x1b\\");
  // The second feed adds two: the read's own wake-up and the one from apc_end. The renderer is
  // woken although the reply below refuses the registration.
  EXPECT_EQ(f.renderer.wakeups, before + 3);
  EXPECT_EQ(f.replies(), "\x1b_25a1;r;cp=e000;status=1;reason=malformed_payload\x1b\\");
}

}  // namespace
}  // namespace halvane::termio
