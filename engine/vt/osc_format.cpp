/*
 * Writes a parsed command as text, piece by piece, into a TextSink. format_osc_command puts down
 * the tag name, and payload then chooses a layout by tag: void, plain bytes or a Record of named
 * fields. Record hands each value to the put overload for its type. Results of append are passed
 * up and a false stops further output, so a line that was cut short is reported to the caller.
 * Several name tables are indexed by enum value and depend on the enums' order.
 */
#include "vt/osc_format.h"

#include <charconv>

namespace halvane::vt {
namespace {

using namespace osc;

bool number(TextSink& sink, uint64_t n) {
  // The largest 64-bit number has 20 digits, so to_chars always has room and its error code needs
  // no check.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, n);
  return sink.append(std::string_view(digits, result.ptr - digits));
}

// A named value prints as ".name".
bool named(TextSink& sink, const char* name) { return sink.append(".") && sink.append(name); }

// Prints the bytes as decimal numbers, which keeps control characters out of the line. The cast to
// unsigned char matters: C3 prints as 195, where a negative char would widen to a huge number.
// Empty text gives the two braces with two spaces between them.
bool put(TextSink& sink, std::string_view text) {
  if (!sink.append("{ ")) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (i > 0 && !sink.append(", ")) return false;
    if (!number(sink, static_cast<unsigned char>(text[i]))) return false;
  }
  return sink.append(" }");
}
bool put(TextSink& sink, uint8_t n) { return number(sink, n); }
bool put(TextSink& sink, uint16_t n) { return number(sink, n); }
bool put(TextSink& sink, bool b) { return sink.append(b ? "true" : "false"); }
// The overloads for the types held in optionals stand above this template so that the lookup made
// here finds them.
template <typename T>
bool put(TextSink& sink, const std::optional<T>& value) {
  return value ? put(sink, *value) : sink.append("null");
}
bool put(TextSink& sink, Terminator t) { return named(sink, t == Terminator::bel ? "bel" : "st"); }

const char* name(parsers::semantic_prompt::Action a) {
  using A = parsers::semantic_prompt::Action;
  switch (a) {
    case A::fresh_line: return "fresh_line";
    case A::fresh_line_new_prompt: return "fresh_line_new_prompt";
    case A::new_command: return "new_command";
    case A::prompt_start: return "prompt_start";
    case A::end_prompt_start_input: return "end_prompt_start_input";
    case A::end_prompt_start_input_terminate_eol: return "end_prompt_start_input_terminate_eol";
    case A::end_input_start_output: return "end_input_start_output";
    case A::end_command: return "end_command";
  }
  // Reached just for a value outside the enum; the switch has no default, so compilers can warn
  // about a new action.
  return "?";
}

// The enumerator is the index, so the names must follow the order of ColorOp, where osc_104 comes
// right after osc_19.
const char* name(parsers::color::ColorOp op) {
  static constexpr const char* kNames[] = {
      "osc_4",  "osc_5",   "osc_10",  "osc_11",  "osc_12",  "osc_13",  "osc_14",  "osc_15",
      "osc_16", "osc_17",  "osc_18",  "osc_19",  "osc_104", "osc_105", "osc_110", "osc_111",
      "osc_112", "osc_113", "osc_114", "osc_115", "osc_116", "osc_117", "osc_118", "osc_119",
  };
  return kNames[static_cast<size_t>(op)];
}

// Indexed by ProgressState in the same way; a reordered enum would print wrong names without an
// error.
const char* name(ProgressState s) {
  static constexpr const char* kNames[] = {"remove", "set", "error", "indeterminate", "pause"};
  return kNames[static_cast<size_t>(s)];
}

// Wraps a name for Record::field. A bare const char* would pick the bool overload of put, since
// pointer to bool is a built-in conversion, and print "true".
struct Named {
  const char* text;
};
bool put(TextSink& sink, Named n) { return named(sink, n.text); }
// Nested collections are not spelled out.
struct Elided {};
bool put(TextSink& sink, Elided) { return sink.append("{ ... }"); }

// Builds one record: ".{ .a = 1, .b = 2 }".
class Record {
 public:
  explicit Record(TextSink& sink) : sink_(sink) { ok_ = sink_.append(".{ "); }
  template <typename Value>
  Record& field(const char* name, const Value& value) {
    // After a failed append the remaining fields do nothing, so a chain of calls needs no checks
    // in between. Chaining on a temporary Record works because it lives to the end of the full
    // expression.
    if (!ok_) return *this;
    ok_ = sink_.append(first_ ? "." : ", .") && sink_.append(name) && sink_.append(" = ") && put(sink_, value);
    first_ = false;
    return *this;
  }
  // Gives the result of the whole chain: true only if the opening, the fields and this brace were
  // all accepted.
  bool close() { return ok_ && sink_.append(" }"); }

 private:
  TextSink& sink_;
  bool ok_ = true;
  bool first_ = true;
};

bool text_payload(TextSink& sink, std::string_view text) { return put(sink, text); }

// Writes what follows " = ". Each case asks get for the type belonging to its tag, so the pointer
// is used unchecked; a wrong pairing would dereference null.
bool payload(TextSink& sink, const Command& c) {
  switch (c.tag()) {
    // These commands carry no data.
    case Tag::invalid:
    case Tag::hyperlink_end:
    case Tag::conemu_wait_input:
      return sink.append("void");
    case Tag::change_window_title: return text_payload(sink, c.get<ChangeWindowTitle>()->text);
    case Tag::change_window_icon: return text_payload(sink, c.get<ChangeWindowIcon>()->text);
    case Tag::semantic_prompt: {
      const auto& p = *c.get<parsers::semantic_prompt::Command>();
      return Record(sink).field("action", Named{name(p.action)}).field("options_unvalidated", p.options_unvalidated).close();
    }
    case Tag::clipboard_contents: {
      const auto& p = *c.get<ClipboardContents>();
      return Record(sink).field("kind", p.kind).field("data", p.data).close();
    }
    case Tag::report_pwd: return Record(sink).field("value", c.get<ReportPwd>()->value).close();
    case Tag::mouse_shape: return Record(sink).field("value", c.get<MouseShape>()->value).close();
    case Tag::color_operation: {
      const auto& p = *c.get<ColorOperation>();
      return Record(sink).field("op", Named{name(p.op)}).field("requests", Elided{}).field("terminator", p.terminator).close();
    }
    case Tag::kitty_color_protocol:
      return Record(sink).field("list", Elided{}).field("terminator", c.get<KittyColorProtocol>()->terminator).close();
    case Tag::show_desktop_notification: {
      const auto& p = *c.get<ShowDesktopNotification>();
      return Record(sink).field("title", p.title).field("body", p.body).close();
    }
    case Tag::hyperlink_start: {
      const auto& p = *c.get<HyperlinkStart>();
      return Record(sink).field("id", p.id).field("uri", p.uri).close();
    }
    case Tag::conemu_sleep: return Record(sink).field("duration_ms", c.get<ConemuSleep>()->duration_ms).close();
    case Tag::conemu_show_message_box: return text_payload(sink, c.get<ConemuShowMessageBox>()->text);
    case Tag::conemu_change_tab_title: {
      const auto& p = *c.get<ConemuChangeTabTitle>();
      // An unset title is the reset form, which "9;3;" produces.
      if (!p.value) return sink.append(".{ .reset = void }");
      return Record(sink).field("value", *p.value).close();
    }
    case Tag::conemu_progress_report: {
      const auto& p = *c.get<ConemuProgressReport>();
      return Record(sink).field("state", Named{name(p.state)}).field("progress", p.progress).close();
    }
    case Tag::conemu_guimacro: return text_payload(sink, c.get<ConemuGuimacro>()->text);
    case Tag::conemu_run_process: return text_payload(sink, c.get<ConemuRunProcess>()->text);
    case Tag::conemu_output_environment_variable:
      return text_payload(sink, c.get<ConemuOutputEnvironmentVariable>()->text);
    case Tag::conemu_xterm_emulation: {
      const auto& p = *c.get<ConemuXtermEmulation>();
      // Both are optional: "9;10;2" prints keyboard = null and output = false.
      return Record(sink).field("keyboard", p.keyboard).field("output", p.output).close();
    }
    case Tag::conemu_comment: return text_payload(sink, c.get<ConemuComment>()->text);
    case Tag::kitty_text_sizing: {
      // The order is that of VAlign and HAlign, with center last. The parser admits 0 to 2, which
      // fits these three names.
      static constexpr const char* kV[] = {"top", "bottom", "center"};
      static constexpr const char* kH[] = {"left", "right", "center"};
      const auto& p = *c.get<KittyTextSizing>();
      return Record(sink)
          .field("scale", p.scale)
          .field("width", p.width)
          .field("numerator", p.numerator)
          .field("denominator", p.denominator)
          .field("valign", Named{kV[static_cast<size_t>(p.valign)]})
          .field("halign", Named{kH[static_cast<size_t>(p.halign)]})
          .field("text", p.text)
          .close();
    }
    case Tag::kitty_clipboard_protocol: {
      const auto& p = *c.get<KittyClipboardProtocol>();
      return Record(sink).field("metadata", p.metadata).field("payload", p.payload).field("terminator", p.terminator).close();
    }
    case Tag::context_signal: {
      const auto& p = *c.get<ContextSignal>();
      return Record(sink)
          .field("action", Named{p.action == ContextAction::start ? "start" : "end"})
          .field("id", p.id)
          .field("metadata", p.metadata)
          .close();
    }
  }
  // There is no default above, so compilers can point out a tag without a case. A tag outside the
  // enum would write nothing and still count as success.
  return true;
}

}  // namespace

// The && chain stops at the first refused append, so on false the sink may hold the start of a
// line. "9;1;250" gives ".{ .conemu_sleep = .{ .duration_ms = 250 } }".
bool format_osc_command(TextSink& sink, const osc::Command& command) {
  return sink.append(".{ .") && sink.append(tag_name(command.tag())) && sink.append(" = ") &&
         payload(sink, command) && sink.append(" }");
}

namespace osc {

// The tag is the index, so the names have to stand in the order of Tag.
const char* tag_name(Tag tag) {
  static constexpr const char* kNames[] = {
      "invalid",
      "change_window_title",
      "change_window_icon",
      "semantic_prompt",
      "clipboard_contents",
      "report_pwd",
      "mouse_shape",
      "color_operation",
      "kitty_color_protocol",
      "show_desktop_notification",
      "hyperlink_start",
      "hyperlink_end",
      "conemu_sleep",
      "conemu_show_message_box",
      "conemu_change_tab_title",
      "conemu_progress_report",
      "conemu_wait_input",
      "conemu_guimacro",
      "conemu_run_process",
      "conemu_output_environment_variable",
      "conemu_xterm_emulation",
      "conemu_comment",
      "kitty_text_sizing",
      "kitty_clipboard_protocol",
      "context_signal",
  };
  // Compares counts only: a forgotten name stops the build, two swapped names do not.
  static_assert(std::size(kNames) == std::variant_size_v<Payload>);
  return kNames[static_cast<size_t>(tag)];
}

}  // namespace osc
}  // namespace halvane::vt
