// Feeding OSC strings to the parser and reading its commands, for the tests.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <new>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "vt/osc.h"
#include "platform/testing/process_state.h"

namespace halvane::vt::testing {

// Counts what is outstanding; past `budget` bytes outstanding it refuses.
class CountingResource final : public std::pmr::memory_resource {
 public:
  // The default budget is the largest size_t, so a resource made without an argument only counts.
  explicit CountingResource(size_t budget = SIZE_MAX) : budget_(budget) {}
  size_t outstanding = 0;
  // The highest value outstanding has reached; freeing memory does not lower it.
  size_t peak = 0;
  // Counts successful allocations only, and is not reduced when memory is freed.
  size_t allocations = 0;

 private:
  void* do_allocate(size_t bytes, size_t alignment) override {
    // Comparing with budget_ - bytes avoids a sum that could overflow, and testing bytes first
    // keeps that subtraction from wrapping. With a budget of 100 and 60 outstanding, a request for
    // 40 passes and one for 41 is refused, as 60 > 59.
    if (bytes > budget_ || outstanding > budget_ - bytes) throw std::bad_alloc();
    // Allocates before counting, so if this throws the counters stay as they were.
    void* p = std::pmr::new_delete_resource()->allocate(bytes, alignment);
    outstanding += bytes;
    if (outstanding > peak) peak = outstanding;
    ++allocations;
    return p;
  }
  void do_deallocate(void* p, size_t bytes, size_t alignment) override {
    outstanding -= bytes;
    std::pmr::new_delete_resource()->deallocate(p, bytes, alignment);
  }
  // Equal only to itself, so containers do not hand memory from one counter to another, which
  // would upset both totals.
  bool do_is_equal(const memory_resource& other) const noexcept override { return this == &other; }
  size_t budget_;
};

// One whole string: the bytes between ESC ] and the terminator.
inline const osc::Command* parse(osc::Parser& parser, std::string_view body, uint8_t terminator = 0x07) {
  // Starts each string afresh, which lets one parser serve many bodies in turn.
  parser.reset();
  for (unsigned char b : body) parser.next(b);
  return parser.end(terminator);
}

// Copies by the view's length, so the text needs no terminator.
inline std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// A text the rules promise to zero-terminate.
inline std::string zquoted(std::string_view text) {
  // Reads the byte just past the view, so the text must lie in a buffer where that byte is
  // readable. A view with null data is reported as unterminated instead of being read.
  return quoted(text) + (text.data() && text.data()[text.size()] == '\0' ? "" : "(unterminated)");
}

inline const char* terminator_name(osc::Terminator t) { return t == osc::Terminator::bel ? "bel" : "st"; }

// A short readable form of a command, or "none".
inline std::string describe(const osc::Command* command) {
  using namespace osc;
  // A null command gives "none", whereas a command that holds no payload gives "invalid" below.
  if (!command) return "none";
  // std::visit needs an overload for every alternative of the payload, so a new command type
  // without one stops the build here.
  struct Visitor {
    std::string operator()(std::monostate) const { return "invalid"; }
    std::string operator()(const ChangeWindowTitle& c) const { return "title " + zquoted(c.text); }
    std::string operator()(const ChangeWindowIcon& c) const { return "icon " + zquoted(c.text); }
    std::string operator()(const parsers::semantic_prompt::Command& c) const {
      // Uses quoted, not zquoted, so these options are not checked for a terminator.
      return "prompt " + std::to_string(static_cast<int>(c.action)) + " " + quoted(c.options_unvalidated);
    }
    std::string operator()(const ClipboardContents& c) const {
      return std::string("clipboard ") + static_cast<char>(c.kind) + " " + zquoted(c.data);
    }
    std::string operator()(const ReportPwd& c) const { return "pwd " + zquoted(c.value); }
    std::string operator()(const MouseShape& c) const { return "mouse_shape " + zquoted(c.value); }
    std::string operator()(const ColorOperation& c) const {
      return "color " + std::to_string(c.requests.size()) + " " + terminator_name(c.terminator);
    }
    std::string operator()(const KittyColorProtocol& c) const {
      return "kitty_color " + std::to_string(c.list.size()) + " " + terminator_name(c.terminator);
    }
    std::string operator()(const ShowDesktopNotification& c) const {
      return "notify " + zquoted(c.title) + " " + zquoted(c.body);
    }
    std::string operator()(const HyperlinkStart& c) const {
      // A missing id shows as "-", an id that is present but empty as '', so the two stay
      // distinct.
      return "link " + (c.id ? zquoted(*c.id) : std::string("-")) + " " + zquoted(c.uri);
    }
    std::string operator()(const HyperlinkEnd&) const { return "link_end"; }
    std::string operator()(const ConemuSleep& c) const { return "sleep " + std::to_string(c.duration_ms); }
    std::string operator()(const ConemuShowMessageBox& c) const { return "message_box " + zquoted(c.text); }
    std::string operator()(const ConemuChangeTabTitle& c) const {
      return c.value ? "tab_title " + zquoted(*c.value) : "tab_title reset";
    }
    std::string operator()(const ConemuProgressReport& c) const {
      return "progress " + std::to_string(static_cast<int>(c.state)) + " " +
             (c.progress ? std::to_string(*c.progress) : "-");
    }
    std::string operator()(const ConemuWaitInput&) const { return "wait_input"; }
    std::string operator()(const ConemuGuimacro& c) const { return "guimacro " + zquoted(c.text); }
    std::string operator()(const ConemuRunProcess& c) const { return "run_process " + zquoted(c.text); }
    std::string operator()(const ConemuOutputEnvironmentVariable& c) const { return "env " + zquoted(c.text); }
    std::string operator()(const ConemuXtermEmulation& c) const {
      // Three outcomes: "1" and "0" for a flag that was given, "-" for one that was not.
      auto flag = [](std::optional<bool> b) { return b ? (*b ? "1" : "0") : "-"; };
      return std::string("xterm_emulation ") + flag(c.keyboard) + " " + flag(c.output);
    }
    std::string operator()(const ConemuComment& c) const { return "comment " + zquoted(c.text); }
    std::string operator()(const KittyTextSizing& c) const {
      return "sizing s=" + std::to_string(c.scale) + " w=" + std::to_string(c.width) +
             " n=" + std::to_string(c.numerator) + " d=" + std::to_string(c.denominator) +
             " v=" + std::to_string(static_cast<int>(c.valign)) + " h=" + std::to_string(static_cast<int>(c.halign)) +
             " " + zquoted(c.text);
    }
    std::string operator()(const KittyClipboardProtocol& c) const {
      return "kitty_clipboard " + quoted(c.metadata) + " " + (c.payload ? quoted(*c.payload) : "-") + " " +
             terminator_name(c.terminator);
    }
    std::string operator()(const ContextSignal& c) const {
      return std::string("context ") + (c.action == ContextAction::start ? "start " : "end ") + quoted(c.id) + " " +
             quoted(c.metadata);
    }
  };
  return std::visit(Visitor{}, command->payload);
}

struct OscCase {
  std::string body;
  std::string expected;  // as `describe` gives it
  // Compared exactly, so a case that leaves this empty also asserts that nothing is logged.
  std::vector<std::string> logs;
};

// Each body through one parser, with the log lines it gives.
inline void check(const std::vector<OscCase>& cases) {
  // Shared by all the cases on purpose of the loop: state left over from one body would show up in
  // the next result.
  osc::Parser parser;
  for (const OscCase& c : cases) {
    // Made anew for each case, so its lines belong to that body alone.
    halvane::testing::LogCapture log;
    EXPECT_EQ(describe(parse(parser, c.body)), c.expected) << c.body;
    EXPECT_EQ(log.lines(), c.logs) << c.body;
  }
}

}  // namespace halvane::vt::testing
