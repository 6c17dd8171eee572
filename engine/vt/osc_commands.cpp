// Titles, working directory, hyperlinks, pointer shape, clipboard, semantic
// prompts, rxvt notifications and iTerm2 properties.
#include <cstring>

#include "platform/log.h"
#include "vt/osc_rules.h"

namespace halvane::vt {
namespace mouse {
namespace {

// Indexed by the value of Shape and read both ways: name() goes from value to text, from_string()
// from position back to value. Entries must keep the order of the enum; the assertion below checks
// only their number, not their order.
constexpr const char* kShapeNames[] = {
    "default",    "context-menu", "help",        "pointer",     "progress",  "wait",      "cell",
    "crosshair",  "text",         "vertical-text", "alias",     "copy",      "move",      "no-drop",
    "not-allowed", "grab",        "grabbing",    "all-scroll",  "col-resize", "row-resize", "n-resize",
    "e-resize",   "s-resize",     "w-resize",    "ne-resize",   "nw-resize", "se-resize", "sw-resize",
    "ew-resize",  "ns-resize",    "nesw-resize", "nwse-resize", "zoom-in",   "zoom-out",
};
// Relies on zoom_out being the last shape; a shape added after it would escape this check.
static_assert(std::size(kShapeNames) == static_cast<size_t>(Shape::zoom_out) + 1);

// The X cursor names that mean a CSS shape.
struct Alias {
  const char* name;
  Shape shape;
};
// Accepted on input only: "hand" finds Shape::pointer, whose name() is then "pointer". Near names
// can differ in meaning, as "hand1" is grab.
constexpr Alias kAliases[] = {
    {"left_ptr", Shape::default_},
    {"question_arrow", Shape::help},
    {"hand", Shape::pointer},
    {"left_ptr_watch", Shape::progress},
    {"watch", Shape::wait},
    {"cross", Shape::crosshair},
    {"xterm", Shape::text},
    {"dnd-link", Shape::alias},
    {"dnd-copy", Shape::copy},
    {"dnd-move", Shape::move},
    {"dnd-no-drop", Shape::no_drop},
    {"crossed_circle", Shape::not_allowed},
    {"hand1", Shape::grab},
    {"fleur", Shape::all_scroll},
    {"top_side", Shape::n_resize},
    {"right_side", Shape::e_resize},
    {"bottom_side", Shape::s_resize},
    {"left_side", Shape::w_resize},
    {"top_right_corner", Shape::ne_resize},
    {"top_left_corner", Shape::nw_resize},
    {"bottom_right_corner", Shape::se_resize},
    {"bottom_left_corner", Shape::sw_resize},
};

}  // namespace

// The shape must be one of the enumerators, as its value is used directly as the index.
const char* name(Shape shape) { return kShapeNames[static_cast<size_t>(shape)]; }

// CSS names are tried first, then the X names. Case counts, so "Pointer" finds nothing.
std::optional<Shape> from_string(std::string_view name) {
  for (size_t i = 0; i < std::size(kShapeNames); ++i)
    if (name == kShapeNames[i]) return static_cast<Shape>(i);
  for (const Alias& alias : kAliases)
    if (name == alias.name) return alias.shape;
  return std::nullopt;
}

}  // namespace mouse

namespace osc {

// Walks the items between semicolons and stops at the first one whose key is exactly "k", whether
// or not its value is valid: "k=cc;k=i" gives nothing, while "x;k=r" passes over "x" and gives
// right.
std::optional<parsers::semantic_prompt::PromptKind> parsers::semantic_prompt::Command::read_option(
    std::string_view options) {
  while (true) {
    const size_t semicolon = options.find(';');
    // On the last item semicolon is npos, and substr then takes all that is left.
    const std::string_view item = options.substr(0, semicolon);
    const size_t equals = item.find('=');
    if (equals != std::string_view::npos && item.substr(0, equals) == "k") {
      // Three characters are "k", "=" and one letter, which also makes item[2] valid below.
      if (item.size() != 3) return std::nullopt;
      switch (item[2]) {
        case 'i': return PromptKind::initial;
        case 'r': return PromptKind::right;
        case 'c': return PromptKind::continuation;
        case 's': return PromptKind::secondary;
        default: return std::nullopt;
      }
    }
    if (semicolon == std::string_view::npos) return std::nullopt;
    // Drops the item and its semicolon: for "aid=1;k=c" six characters go and "k=c" remains.
    options.remove_prefix(semicolon + 1);
  }
}

namespace rules {

namespace {

// The whole payload, zero-terminated, as the command's one text.
template <typename T>
bool whole_payload(Payload& p, Command& out) {
  // A payload that cannot be terminated refuses the command before out is touched.
  if (!p.terminate()) return false;
  out.payload = T{p.text()};
  return true;
}

}  // namespace

// Later semicolons belong to the title, and an empty title is valid: "0;a;b" sets "a;b" and "2;"
// sets "".
bool window_title(Payload& p, Command& out) { return whole_payload<ChangeWindowTitle>(p, out); }
bool window_icon(Payload& p, Command& out) { return whole_payload<ChangeWindowIcon>(p, out); }
// The value is a URL that the handler checks.
bool report_pwd(Payload& p, Command& out) { return whole_payload<ReportPwd>(p, out); }
// The name is looked up when the command is dispatched.
bool mouse_shape(Payload& p, Command& out) { return whole_payload<MouseShape>(p, out); }

bool clipboard(Payload& p, Command& out) {
  if (!p.terminate()) return false;
  const std::string_view text = p.text();
  // Must come before text[0] is read.
  if (text.empty()) return false;
  // With no selection letter the kind is 'c', so ";aGk=" means the same as "c;aGk=".
  if (text[0] == ';') {
    out.payload = ClipboardContents{'c', text.substr(1)};
    return true;
  }
  // One selection letter, then ';' (the appended zero stands in for a
  // missing second byte).
  if (p.data()[1] != ';') return false;
  // The data starts after the letter and its semicolon, and may be empty.
  out.payload = ClipboardContents{static_cast<uint8_t>(text[0]), p.text(2)};
  return true;
}

// Splits at the first semicolon into options and URI. The options are cut up in place by writing
// zeros over the separators, so id and URI can be zero-terminated slices of the same buffer.
bool hyperlink(Payload& p, Command& out) {
  if (!p.terminate()) return false;
  char* data = p.data();
  const std::string_view text = p.text();
  const size_t semicolon = text.find(';');
  if (semicolon == std::string_view::npos) return false;
  data[semicolon] = '\0';
  // Stops at the semicolon, so colons in the URI survive.
  for (size_t i = 0; i < semicolon; ++i)
    if (data[i] == ':') data[i] = '\0';

  HyperlinkStart link{std::nullopt, p.text(semicolon + 1)};
  size_t at = 0;
  // For "id=a:id=b;u" the semicolon is at 9: entries start at 0 and 5, then at becomes 10 and the
  // loop ends. The later id wins.
  while (at < semicolon) {
    const std::string_view entry(data + at);  // up to its zero
    const size_t equals = entry.find('=');
    // An empty entry or one without "=" ends the options, so in "bar:id=a" the id is not seen.
    if (entry.empty() || equals == std::string_view::npos) break;
    const std::string_view key = entry.substr(0, equals);
    const std::string_view value = entry.substr(equals + 1);
    if (key == "id") {
      // An empty value leaves an earlier id in place.
      if (!value.empty()) link.id = value;
    } else {
      log::warn("osc_hyperlink", "unknown hyperlink option: '%.*s'", static_cast<int>(key.size()), key.data());
    }
    at += entry.size() + 1;
  }

  if (!link.uri.empty()) {
    out.payload = link;
    return true;
  }
  // An empty URI closes the link, but not when an id was given. "id=;" set none above, so it still
  // closes.
  if (link.id) return false;
  out.payload = HyperlinkEnd{};
  return true;
}

bool semantic_prompt(Payload& p, Command& out) {
  using parsers::semantic_prompt::Action;
  // No terminate() here, because the command hands out its options as not zero-terminated.
  const std::string_view text = p.text();
  if (text.empty()) return false;
  Action action;
  switch (text[0]) {
    case 'A': action = Action::fresh_line_new_prompt; break;
    case 'B': action = Action::end_prompt_start_input; break;
    case 'C': action = Action::end_input_start_output; break;
    case 'D': action = Action::end_command; break;
    case 'I': action = Action::end_prompt_start_input_terminate_eol; break;
    case 'N': action = Action::new_command; break;
    case 'P': action = Action::prompt_start; break;
    case 'L':
      // The only letter that takes no options: even "L;x" is refused.
      if (text.size() != 1) return false;
      action = Action::fresh_line;
      break;
    default: return false;
  }
  if (text.size() > 1 && text[1] != ';') return false;
  // For a lone letter, offset 2 lies past the end and the options come out empty.
  out.payload = parsers::semantic_prompt::Command{action, p.text(2)};
  return true;
}

bool rxvt_extension(Payload& p, Command& out) {
  if (!p.terminate()) return false;
  char* data = p.data();
  const std::string_view text = p.text();
  const size_t semicolon = text.find(';');
  if (semicolon == std::string_view::npos) return false;
  const std::string_view name = text.substr(0, semicolon);
  if (name != "notify") {
    log::warn("osc_rxvt_extension", "unknown rxvt extension: %.*s", static_cast<int>(name.size()), name.data());
    return false;
  }
  // The second semicolon ends the title and later ones stay in the body. In "notify;T;B;C" they
  // are at 6 and 8, giving "T" and "B;C".
  const size_t title_end = text.find(';', semicolon + 1);
  if (title_end == std::string_view::npos) {
    log::warn("osc_rxvt_extension", "rxvt notify extension is missing the title");
    return false;
  }
  // Overwrites the separator so that the title has its closing zero; the body already has the one
  // from terminate().
  data[title_end] = '\0';
  out.payload = ShowDesktopNotification{text.substr(semicolon + 1, title_end - semicolon - 1), p.text(title_end + 1)};
  return true;
}

namespace {

// Folds only A to Z, whatever the locale. Equal lengths are checked first so that b[i] stays in
// range.
bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

}  // namespace

// Of all the iTerm2 properties only two mean something here; every other key
// is ignored without a word.
bool iterm2(Payload& p, Command& out) {
  if (!p.terminate()) return false;
  const std::string_view text = p.text();
  const size_t equals = text.find('=');
  const std::string_view key = text.substr(0, equals);
  // Stays absent when there is no "=", and only the first "=" splits: "CurrentDir=/a=b" keeps
  // "/a=b".
  std::optional<std::string_view> value;
  if (equals != std::string_view::npos) {
    p.data()[equals] = '\0';
    value = p.text(equals + 1);
  }
  if (equals_ignoring_case(key, "Copy")) {
    // The order matters: presence, then length, then the first character.
    if (!value || value->empty() || (*value)[0] != ':') return false;
    // A colon with nothing behind it has no data to copy, and the "?" form is refused, though OSC
    // 52 passes it on.
    if (*value == ":" || *value == ":?") return false;
    out.payload = ClipboardContents{'c', value->substr(1)};
    return true;
  }
  if (equals_ignoring_case(key, "CurrentDir")) {
    // Stricter than report_pwd, which accepts an empty value.
    if (!value || value->empty()) return false;
    out.payload = ReportPwd{*value};
    return true;
  }
  return false;
}

}  // namespace rules
}  // namespace osc
}  // namespace halvane::vt
