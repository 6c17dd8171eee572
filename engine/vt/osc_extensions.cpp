// OSC 9 (notifications and the ConEmu extensions sharing its number), kitty
// text sizing (66) and clipboard (5522), and context signals (3008).
#include <charconv>

#include "platform/log.h"
#include "vt/osc_rules.h"
#include "vt/utf8.h"

namespace halvane::vt::osc::rules {
namespace {

// The whole text as an unsigned decimal number.
template <typename T>
std::optional<T> parse_unsigned(std::string_view text) {
  // Empty text is no number, so callers fall back to their own default.
  if (text.empty()) return std::nullopt;
  T value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Overflow sets ec, and "12x" stops before the end; both give no value instead of a partial one.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An OSC 9 notification has no title of its own, so the title is the empty tail of the text and
// the whole payload is the body. It fails when the buffer has no room left for the closing zero.
bool notification(Payload& p, Command& out) {
  if (!p.terminate()) return false;
  out.payload = ShowDesktopNotification{p.text(p.size()), p.text()};
  return true;
}

// `prefix` then the rest of the payload, zero-terminated.
template <typename T>
bool rest_text(Payload& p, size_t prefix, Command& out) {
  if (!p.terminate()) return false;
  out.payload = T{p.text(prefix)};
  return true;
}

// Needs at least three bytes, "4;" and a state digit, which osc9 checks before calling. The report
// holds no text, so no closing zero is needed and a full buffer still works. An unknown digit
// turns the whole payload into a notification.
bool progress(Payload& p, Command& out) {
  const std::string_view t = p.text();
  ConemuProgressReport report;
  switch (t[2]) {
    case '0': report = {ProgressState::remove, std::nullopt}; break;
    case '1': report = {ProgressState::set, 0}; break;
    case '2': report = {ProgressState::error, std::nullopt}; break;
    case '3': report = {ProgressState::indeterminate, std::nullopt}; break;
    case '4': report = {ProgressState::pause, std::nullopt}; break;
    default: return notification(p, out);
  }
  const bool reads_number = report.state == ProgressState::set || report.state == ProgressState::error ||
                            report.state == ProgressState::pause;
  // Remove and indeterminate ignore a number. Without a ';' at index 3 the starting value stays,
  // so "4;1" reports 0.
  if (reads_number && t.size() > 3 && t[3] == ';') {
    const auto value = parse_unsigned<uint64_t>(t.substr(4));
    // Parsing as 64 bits lets 150 be capped to 100. Text that is no number, or is too large for 64
    // bits, clears the value, even the 0 that set starts with.
    report.progress = value ? std::optional<uint8_t>(*value < 100 ? *value : 100) : std::nullopt;
  }
  out.payload = report;
  return true;
}

}  // namespace

// The first byte selects a ConEmu command. A payload that doesn't fit that command's form breaks
// out of the switch and becomes a notification with its full text, so "13" and "3" are shown as
// messages. False comes back only when the closing zero doesn't fit.
bool osc9(Payload& p, Command& out) {
  const std::string_view t = p.text();
  const size_t n = t.size();
  const bool semicolon = n >= 2 && t[1] == ';';
  if (n == 0) return notification(p, out);
  switch (t[0]) {
    case '1':
      if (semicolon) {
        const auto value = parse_unsigned<uint16_t>(t.substr(2));
        // 50000 fits 16 bits and is capped to 10000, while 70000 overflows and gets the default
        // 100, as empty or non-numeric text does.
        out.payload = ConemuSleep{value ? static_cast<uint16_t>(*value < 10000 ? *value : 10000) : uint16_t{100}};
        return true;
      }
      if (n >= 2 && t[1] == '0') {
        if (n == 2) {
          out.payload = ConemuXtermEmulation{true, true};
          return true;
        }
        // n is at least 3 here, so t[2] can be read, and t[3] needs the n < 4 test. Bytes after
        // t[3] are ignored: "10;1x" counts as 1.
        if (t[2] != ';' || n < 4) break;
        switch (t[3]) {
          case '0': out.payload = ConemuXtermEmulation{false, false}; return true;
          case '1': out.payload = ConemuXtermEmulation{true, true}; return true;
          case '2': out.payload = ConemuXtermEmulation{std::nullopt, false}; return true;
          case '3': out.payload = ConemuXtermEmulation{std::nullopt, true}; return true;
          default: break;
        }
        break;
      }
      if (n >= 3 && t[1] == '1' && t[2] == ';') return rest_text<ConemuComment>(p, 3, out);
      // Produces the same command type as a semantic prompt mark, so the dispatcher needs no extra
      // case. Trailing bytes don't matter: "12x" works too.
      if (n >= 2 && t[1] == '2') {
        out.payload = parsers::semantic_prompt::Command{parsers::semantic_prompt::Action::fresh_line_new_prompt, {}};
        return true;
      }
      break;
    case '2':
      if (semicolon) return rest_text<ConemuShowMessageBox>(p, 2, out);
      break;
    case '3':
      if (!semicolon) break;
      // "3;" with nothing after it means reset, kept apart from a title by the empty optional.
      if (n == 2) {
        out.payload = ConemuChangeTabTitle{std::nullopt};
        return true;
      }
      if (!p.terminate()) return false;
      out.payload = ConemuChangeTabTitle{p.text(2)};
      return true;
    case '4':
      // The third byte is required because progress reads t[2] unchecked.
      if (semicolon && n >= 3) return progress(p, out);
      break;
    // No semicolon is asked for, so "5zz" waits as well.
    case '5':
      out.payload = ConemuWaitInput{};
      return true;
    case '6':
      if (semicolon) return rest_text<ConemuGuimacro>(p, 2, out);
      break;
    case '7':
      if (semicolon) return rest_text<ConemuRunProcess>(p, 2, out);
      break;
    case '8':
      if (semicolon) return rest_text<ConemuOutputEnvironmentVariable>(p, 2, out);
      break;
    case '9':
      if (semicolon) return rest_text<ReportPwd>(p, 2, out);
      break;
    default:
      break;
  }
  return notification(p, out);
}

namespace {

constexpr const char* kSizingScope = "kitty_text_sizing";

// Applies one "key=value" item. A bad item is logged and skipped, leaving the other items and the
// command intact. A repeated key overwrites the earlier value, so "s=3:s=4" ends as 4.
void sizing_item(std::string_view item, KittyTextSizing& sizing) {
  const size_t equals = item.find('=');
  // Catches the empty item, "=2", "ss=2" and "hi". What remains without '=' is a single character,
  // reported below as a missing value.
  if (item.empty() || (equals != std::string_view::npos && equals != 1) ||
      (equals == std::string_view::npos && item.size() > 1)) {
    log::warn(kSizingScope, "key must be a single character");
    return;
  }
  if (equals == std::string_view::npos) {
    log::warn(kSizingScope, "missing value");
    return;
  }
  const char key = item[0];
  int max = 0;
  int min = 0;
  switch (key) {
    case 's': min = 1, max = 7; break;
    case 'w': max = 7; break;
    case 'n':
    case 'd': max = 15; break;
    case 'v':
    case 'h': max = 2; break;
    default:
      log::warn(kSizingScope, "unknown key: '%c'", key);
      return;
  }
  std::string_view value = item.substr(2);
  // A second '=' ends the value: "s=2=5" reads as 2.
  value = value.substr(0, value.find('='));
  const auto number = parse_unsigned<uint8_t>(value);
  // No number covers empty text and values above 255, which don't fit uint8_t. min is 1 for 's'
  // alone, so a scale of 0 is refused.
  if (!number || *number < min || *number > max) {
    log::warn(kSizingScope, "invalid value for key '%c': error.InvalidValue", key);
    return;
  }
  switch (key) {
    case 's': sizing.scale = *number; break;
    case 'w': sizing.width = *number; break;
    case 'n': sizing.numerator = *number; break;
    case 'd': sizing.denominator = *number; break;
    // The range check holds both alignments to 0 to 2, which keeps the casts, and the name tables
    // the formatter indexes with them, in bounds.
    case 'v': sizing.valign = static_cast<VAlign>(*number); break;
    case 'h': sizing.halign = static_cast<HAlign>(*number); break;
  }
}

}  // namespace

// Runs a table-driven decoder in which the state is an offset into the transition table. With
// escape_safe it also refuses the control characters: below 0x20, 0x7F and 0x80 to 0x9F.
bool valid_utf8(std::string_view text, bool escape_safe) {
  uint8_t state = kUtf8Accept;
  uint32_t cp = 0;
  for (unsigned char byte : text) {
    const uint8_t c = kUtf8Class[byte];
    // A lead byte drops its length bits and a continuation byte adds six: C3 A9 gives 3, then (3
    // << 6) | 0x29 = 0xE9.
    cp = state == kUtf8Accept ? (0xFFu >> c) & byte : (cp << 6) | (byte & 0x3Fu);
    state = kUtf8Transition[state + c];
    if (state == kUtf8Reject) return false;
    // cp is complete only in the accept state. C2 85 decodes to 0x85 and is refused, though
    // neither byte is a control character by itself.
    if (escape_safe && state == kUtf8Accept && (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)))
      return false;
  }
  // Text that stops inside a sequence, such as a final C3, is invalid; empty text is valid.
  return state == kUtf8Accept;
}

// Faults in the frame or the text reject the command, while faults in the metadata merely cost the
// item concerned. The text is the tail of the payload, so the zero added first closes it too.
bool kitty_text_sizing(Payload& p, Command& out) {
  if (!p.terminate()) return false;
  const std::string_view t = p.text();
  const size_t semicolon = t.find(';');
  if (semicolon == std::string_view::npos) {
    log::warn(kSizingScope, "missing semicolon before payload");
    return false;
  }
  const std::string_view text = t.substr(semicolon + 1);
  if (text.size() > 4096) {
    log::warn(kSizingScope, "payload is too long");
    return false;
  }
  if (!valid_utf8(text, true)) {
    log::warn(kSizingScope, "payload is not escape code safe UTF-8");
    return false;
  }
  KittyTextSizing sizing;
  sizing.text = text;
  std::string_view metadata = t.substr(0, semicolon);
  // Empty metadata is legal and skips the loop, which would otherwise log an empty item. A
  // trailing colon, as in "s=2:", does reach sizing_item with an empty item and is logged.
  if (!metadata.empty()) {
    while (true) {
      const size_t colon = metadata.find(':');
      sizing_item(metadata.substr(0, colon), sizing);
      if (colon == std::string_view::npos) break;
      metadata.remove_prefix(colon + 1);
    }
  }
  out.payload = sizing;
  return true;
}

// Splits at the first semicolon without checking either half, so it can't fail. The views are not
// zero-terminated here and must be used with their length.
bool kitty_clipboard(Payload& p, Command& out) {
  const std::string_view t = p.text();
  const size_t semicolon = t.find(';');
  KittyClipboardProtocol command{t.substr(0, semicolon), std::nullopt, p.terminator};
  // Keeps a missing payload apart from an empty one: after the number, "" has none and ";" has an
  // empty one.
  if (semicolon != std::string_view::npos) command.payload = t.substr(semicolon + 1);
  out.payload = command;
  return true;
}

// The signal is built locally and stored at the end, so a rejected string leaves out untouched.
bool context_signal(Payload& p, Command& out) {
  constexpr const char* kScope = "osc_context_signal";
  const std::string_view t = p.text();
  if (t.empty()) return false;
  ContextSignal signal;
  std::string_view rest;
  if (t.starts_with("start=")) {
    signal.action = ContextAction::start;
    rest = t.substr(6);
  } else if (t.starts_with("end=")) {
    signal.action = ContextAction::end;
    rest = t.substr(4);
  } else {
    // At most ten bytes of the payload go into the log line.
    const std::string_view shown = t.substr(0, 10);
    log::warn(kScope, "OSC 3008: expected 'start=' or 'end=' prefix, got: %.*s", static_cast<int>(shown.size()),
              shown.data());
    return false;
  }
  // "start=" is reported as a missing ID, whereas "start=;x" passes this test and fails the length
  // check with 0.
  if (rest.empty()) {
    log::warn(kScope, "OSC 3008: missing context ID");
    return false;
  }
  const size_t semicolon = rest.find(';');
  signal.id = rest.substr(0, semicolon);
  if (signal.id.empty() || signal.id.size() > 64) {
    log::warn(kScope, "OSC 3008: context ID length %zu out of range (1-64)", signal.id.size());
    return false;
  }
  // Printable ASCII including space is allowed. The unsigned type makes the log show 0xc3 and not
  // a sign-extended number.
  for (unsigned char c : signal.id) {
    if (c < 0x20 || c > 0x7E) {
      log::warn(kScope, "OSC 3008: invalid character 0x%02x in context ID", c);
      return false;
    }
  }
  if (semicolon != std::string_view::npos) signal.metadata = rest.substr(semicolon + 1);
  out.payload = signal;
  return true;
}

}  // namespace halvane::vt::osc::rules
