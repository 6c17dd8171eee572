// Operating-system commands: title, working directory, hyperlinks, pointer
// shape, clipboard, prompt marks, notifications, progress and colours.
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>

#include "platform/log.h"
#include "termio/stream_handler_state.h"
#include "vt/osc_dispatch.h"

namespace halvane::termio {
namespace {

using terminal::Terminal;
using vt::ActionTag;
namespace color = vt::osc::parsers::color;

// Turns each parsed OSC command into changes to the terminal, messages to the surface and replies
// to the child. StreamHandler::osc() picks the handler from the route, and the handlers reach the
// terminal, its configuration and the inner handler through s_. The free functions ahead of them
// work on text and views and keep no state of their own. Title and working directory are coupled
// through title_seen, which decides whether a new directory also becomes the title. Colour queries
// gather their answers in one string and write it once, after the whole request list has been
// walked.
constexpr std::string_view kKittyCwd = "kitty-shell-cwd://";

// Trailing NULs are not part of the text, so a buffer holding nothing but a terminator counts as
// empty. The view points into the vector and is good only until that changes.
std::string_view stored_text(const std::vector<char>& text) {
  std::string_view v(text.data(), text.size());
  while (!v.empty() && v.back() == '\0') v.remove_suffix(1);
  return v;
}

// Returns -1 for anything that is no hex digit, which percent_decode takes as the sign to leave
// the "%" alone.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes its byte; a "%" without two hex digits stays as written.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // i + 2 must still be an index inside the text: in "%41" i is 0 and 2 < 3, so the escape
    // decodes even at the very end, while a trailing "%4" falls through and is copied as written.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_digit(text[i + 1]), lo = hex_digit(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        // Skips the two digits; the loop's own ++i steps over the "%". Decoded bytes are not
        // scanned again, so "%2541" gives "%41" and not "A".
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// All three parts are views into the text given to parse_uri, so that text must outlive the Uri.
struct Uri {
  std::string_view scheme;
  std::optional<std::string_view> host;  // absent: no authority, or an empty one
  std::string_view path;
};

bool scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// RFC 3986 parts that OSC 7 needs. `literal_path`: the path runs to the end,
// query and fragment characters included.
Result<Uri, const char*> parse_uri(std::string_view text, bool literal_path) {
  Uri uri;
  const size_t colon = text.find(':');
  // Checked before the missing colon is reported, and over the whole text when there is none: "no
  // scheme" therefore fails with UnexpectedCharacter at its space, and "abc" with InvalidFormat.
  for (size_t i = 0; i < std::min(colon, text.size()); ++i) {
    if (!scheme_char(text[i])) return "UnexpectedCharacter";
  }
  if (colon == std::string_view::npos) return "InvalidFormat";
  uri.scheme = text.substr(0, colon);
  std::string_view rest = text.substr(colon + 1);
  // Without "//" there is no authority: "file:/tmp/x" parses, but with no host, and report_pwd
  // then refuses it.
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    if (rest.empty()) return "InvalidFormat";
    const size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    if (authority.empty() && !rest.starts_with("/")) return "InvalidFormat";
    // Drops user information up to the last "@", so "user@localhost" leaves "localhost" to
    // compare.
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // The port is checked and then thrown away. With "localhost:22" the host is "localhost";
    // "localhost:99999" does not fit 16 bits and fails; "localhost:" with no digits at all is
    // accepted.
    if (const size_t port = authority.rfind(':'); port != std::string_view::npos) {
      const std::string_view digits = authority.substr(port + 1);
      uint16_t value = 0;
      const auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (!digits.empty() && (ec != std::errc() || p != digits.data() + digits.size())) return "InvalidPort";
      authority = authority.substr(0, port);
    }
    if (!authority.empty()) uri.host = authority;
  }
  // For "/tmp/q?x=1#top" the path is "/tmp/q", or the whole of it when literal_path is set.
  // find_first_of gives npos when neither character occurs, and substr then keeps everything.
  uri.path = literal_path ? rest : rest.substr(0, rest.find_first_of("?#"));
  return uri;
}

// OSC 133 D's exit code: a byte-sized number as is, any other number 1,
// anything that is no 32-bit number 0.
uint8_t exit_code(std::string_view options) {
  // Only the part before the first ";" is the code, so "2;aid=7" gives 2.
  const std::string_view text = options.substr(0, options.find(';'));
  if (text.empty()) return 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  // std::from_chars takes a minus sign but no plus, so the plus is stepped over by hand; a lone
  // "+" leaves begin == end and ends as 0 below.
  if (*begin == '+') ++begin;
  int32_t value = 0;
  const auto [p, ec] = std::from_chars(begin, end, value);
  // p != end rejects trailing text such as "2x". A number too large for 32 bits, like 99999999999,
  // sets ec and also gives 0.
  if (ec != std::errc() || p != end || begin == end) return 0;
  // 300 and -1 are numbers outside the byte range and become 1, so a failed command is not shown
  // as a success by wrapping round.
  return value >= 0 && value <= 255 ? static_cast<uint8_t>(value) : 1;
}

// At most `limit` bytes, never splitting a UTF-8 character.
std::string_view cut_utf8(std::string_view text, size_t limit) {
  // This early return also makes text[cut] below a valid index, since from here on the text is
  // longer than limit.
  if (text.size() <= limit) return text;
  // The loop backs up while the first byte to be dropped is a continuation byte (10xxxxxx). With
  // 62 "a" followed by C3 A9 and a limit of 63, text[63] is A9, so cut moves to 62 and the whole
  // character goes.
  size_t cut = limit;
  while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

// The names appear only in log messages. The switch has no default, so a compiler that warns about
// unhandled enumerators points here when one is added.
const char* dynamic_name(color::DynamicColor c) {
  switch (c) {
    case color::DynamicColor::foreground: return "foreground";
    case color::DynamicColor::background: return "background";
    case color::DynamicColor::cursor: return "cursor";
    case color::DynamicColor::pointer_foreground: return "pointer_foreground";
    case color::DynamicColor::pointer_background: return "pointer_background";
    case color::DynamicColor::tektronix_foreground: return "tektronix_foreground";
    case color::DynamicColor::tektronix_background: return "tektronix_background";
    case color::DynamicColor::highlight_background: return "highlight_background";
    case color::DynamicColor::tektronix_cursor: return "tektronix_cursor";
    case color::DynamicColor::highlight_foreground: return "highlight_foreground";
  }
  return "unknown";
}

// Unlike dynamic_name, these strings are also sent to the child: kitty_color_report puts them in
// its reply as keys, so their spelling is part of the protocol.
const char* kitty_key_name(vt::kitty_color::KittySpecialColor c) {
  using K = vt::kitty_color::KittySpecialColor;
  switch (c) {
    case K::foreground: return "foreground";
    case K::background: return "background";
    case K::selection_foreground: return "selection_foreground";
    case K::selection_background: return "selection_background";
    case K::cursor: return "cursor";
    case K::cursor_text: return "cursor_text";
    case K::visual_bell: return "visual_bell";
    case K::second_transparent_background: return "second_transparent_background";
  }
  return "unknown";
}

// The three colours that have a slot in the terminal's colours. color_operation tests this before
// it calls its `dynamic` lambda, which would otherwise hand out the cursor's slot for any other
// value.
bool handled_dynamic(color::DynamicColor c) {
  return c == color::DynamicColor::foreground || c == color::DynamicColor::background ||
         c == color::DynamicColor::cursor;
}

// A reply ends the way its request did, with BEL or with ESC backslash. The view is of a string
// literal and stays valid.
std::string_view terminator(vt::osc::Terminator t) { return t == vt::osc::Terminator::bel ? "\x07" : "\x1b\\"; }

// "rgb:" and the channels: two hex digits each, or four (the byte twice).
void append_rgb(std::string& out, terminal::RGB c, bool sixteen_bit) {
  char buf[32];
  if (sixteen_bit) {
    // Multiplying by 257 repeats the byte: 0xcc * 257 = 0xcccc, so 0 stays 0 and 0xff becomes
    // 0xffff. The longest result is 18 characters, well within buf.
    std::snprintf(buf, sizeof buf, "rgb:%04x/%04x/%04x", c.r * 257u, c.g * 257u, c.b * 257u);
  } else {
    std::snprintf(buf, sizeof buf, "rgb:%02x/%02x/%02x", c.r, c.g, c.b);
  }
  out += buf;
}

}  // namespace

// The route and the command must agree: most cases dereference the result of get<>() without a
// check, so an action may be routed only for the command type its case asks for.
void StreamHandler::osc(const vt::Action& a) {
  if (!a.osc) return;
  const vt::osc::Command& command = *a.osc;
  const vt::OscRoute route = vt::route_osc_command(command);
  switch (route.action) {
    case vt::OscAction::window_title: return window_title(command.get<vt::osc::ChangeWindowTitle>()->text);
    case vt::OscAction::report_pwd: return report_pwd(command.get<vt::osc::ReportPwd>()->value);
    case vt::OscAction::start_hyperlink:
    case vt::OscAction::end_hyperlink: return s_->inner.vt(a);
    // The shape is carried over by number, so the routed values have to match those of
    // Terminal::MouseShape.
    case vt::OscAction::mouse_shape: return set_mouse_shape(static_cast<Terminal::MouseShape>(route.shape));
    case vt::OscAction::clipboard_contents:
      return clipboard_contents(*command.get<vt::osc::ClipboardContents>());
    case vt::OscAction::semantic_prompt: return semantic_prompt(a);
    case vt::OscAction::show_desktop_notification:
      return desktop_notification(*command.get<vt::osc::ShowDesktopNotification>());
    case vt::OscAction::progress_report: return progress_report(*command.get<vt::osc::ConemuProgressReport>());
    case vt::OscAction::color_operation: return color_operation(*command.get<vt::osc::ColorOperation>());
    case vt::OscAction::kitty_color_report: return kitty_color_report(*command.get<vt::osc::KittyColorProtocol>());
    case vt::OscAction::none: return;
  }
}

// --- Title and working directory --------------------------------------------

void StreamHandler::window_title(std::string_view title) {
  // Refused before anything is touched: the terminal's title, the surface and title_seen all stay
  // as they were.
  if (title.size() >= kMaxTitle) {
    return log::warn(kHandlerScope, "change title requested larger than our buffer size, ignoring");
  }
  Terminal& t = s_->io->terminal;
  // A failure to store the title is only logged; the surface is still told.
  if (const terminal::Status st = t.set_title(title); !st) {
    log::warn(kHandlerScope, "error setting title in terminal state: error.%s", terminal::error_name(st.error()));
  }
  SurfaceMessage m = SurfaceMessage::of(SurfaceMessage::Tag::set_title);
  m.text = title;
  if (title.empty()) {
    // No title of the program's own: the working directory stands in.
    const std::string_view pwd = stored_text(t.pwd);
    // Only the message gets the directory; the terminal's own title has just been set to empty. A
    // directory of kMaxTitle bytes or more is left out, and the surface then receives an empty
    // title.
    if (!pwd.empty() && pwd.size() < kMaxTitle) m.text = pwd;
    // No program title is in force any more, so later directory reports may set the title again.
    s_->title_seen = false;
    return send_surface(m);
  }
  s_->title_seen = true;
  send_surface(m);
}

void StreamHandler::report_pwd(std::string_view url) {
  Terminal& t = s_->io->terminal;
  // An empty report clears the directory. That happens before window_title(""), which would
  // otherwise read the old directory back as the title.
  if (url.empty()) {
    (void)t.set_pwd("");
    if (!s_->title_seen) window_title("");
    return send_surface(SurfaceMessage::of(SurfaceMessage::Tag::pwd_change));
  }
  // Such a URL carries the path unencoded, so "?", "#" and "%" in it belong to the directory's
  // name. The same flag stops parse_uri from cutting the path and skips the decoding further down.
  const bool kitty = url.starts_with(kKittyCwd);
  const auto uri = parse_uri(url, kitty);
  if (!uri) return log::warn(kHandlerScope, "invalid url in OSC 7: error.%s", uri.error());
  if (uri->scheme != "file" && uri->scheme != "kitty-shell-cwd") {
    return log::warn(kHandlerScope, "OSC 7 scheme must be file or kitty-shell-cwd, got: %.*s",
                     static_cast<int>(uri->scheme.size()), uri->scheme.data());
  }
  // From here to the host comparison, each return leaves the stored directory alone. A path on
  // another machine, reported through a remote shell for example, would mean nothing or something
  // else here.
  if (!uri->host) return log::warn(kHandlerScope, "OSC 7 uri must contain a hostname: error.UriMissingHost");

  std::string host(*uri->host);
  if (host.find('%') != std::string::npos) {
    host = percent_decode(host);
    if (host.size() > 255) {
      return log::warn(kHandlerScope, "failed to get full hostname for OSC 7 validation: error.UriHostTooLong");
    }
  }
  if (host != "localhost") {
    // The buffer is zeroed and read with strnlen, so a name that fills it without a terminator is
    // not read past its end.
    char name[72] = {};
    if (gethostname(name, sizeof name) != 0) {
      return log::warn(kHandlerScope, "failed to get hostname for OSC 7 validation: error.%s",
                       errno == EPERM ? "PermissionDenied" : "Unexpected");
    }
    if (host != std::string_view(name, strnlen(name, sizeof name))) {
      return log::warn(kHandlerScope, "OSC 7 host (%s) must be local", host.c_str());
    }
  }

  // "/tmp/a%20b" becomes "/tmp/a b" for a file URL and stays as it is for the kitty scheme.
  const std::string path = kitty ? std::string(uri->path) : percent_decode(uri->path);
  // Stored before either message goes out; if storing fails, the surface hears of neither a new
  // directory nor a new title.
  if (const terminal::Status st = t.set_pwd(path); !st) {
    return warn_action("report_pwd", terminal::error_name(st.error()));
  }
  SurfaceMessage m = SurfaceMessage::of(SurfaceMessage::Tag::pwd_change);
  m.text = path;
  send_surface(m);
  if (!s_->title_seen) {
    window_title(path);
    // window_title has just set this for a non-empty path, but a directory is no title of the
    // program's. Left true, it would keep the next directory report from updating the title.
    s_->title_seen = false;
  }
}

// --- Clipboard, prompts, notifications, progress ----------------------------

// The data stays as the program sent it; the surface decodes it and applies
// the clipboard settings.
void StreamHandler::clipboard_contents(const vt::osc::ClipboardContents& command) {
  // Any kind other than "s" and "p" means the standard clipboard.
  const auto kind = command.kind == 's'   ? SurfaceMessage::Clipboard::selection
                    : command.kind == 'p' ? SurfaceMessage::Clipboard::primary
                                          : SurfaceMessage::Clipboard::standard;
  SurfaceMessage m = SurfaceMessage::of(command.data == "?" ? SurfaceMessage::Tag::clipboard_read_request
                                                            : SurfaceMessage::Tag::clipboard_write_request);
  m.clipboard = kind;
  if (m.tag == SurfaceMessage::Tag::clipboard_write_request) {
    m.text = command.data;
  } else {
    // Who asked is known only now: by the time the main thread sees the
    // question, the asker may have ended and another program taken its place.
    Termio& io = *s_->io;
    // One flag serves all clipboards, so a question about the primary one is also dropped when the
    // standard one was asked about earlier in the same read. Writes neither check nor set it.
    if (io.clipboard_asked_this_read) {
      log::info(kHandlerScope, "clipboard read asked again in the same output, ignored");
      return;
    }
    io.clipboard_asked_this_read = true;
    m.asker = io.asker();
  }
  send_surface(m);
}

void StreamHandler::semantic_prompt(const vt::Action& a) {
  using Kind = vt::osc::parsers::semantic_prompt::Action;
  const auto* p = a.osc->get<vt::osc::parsers::semantic_prompt::Command>();
  if (!p) return;
  if (p->action == Kind::end_input_start_output) send_surface(SurfaceMessage::of(SurfaceMessage::Tag::start_command));
  if (p->action == Kind::end_command) {
    SurfaceMessage m = SurfaceMessage::of(SurfaceMessage::Tag::stop_command);
    // The options arrive unchecked; exit_code gives a value for any text, so a stop message always
    // carries a code.
    m.exit_code = exit_code(p->options_unvalidated);
    send_surface(m);
  }
  s_->inner.vt(a);  // the terminal's prompt marks
}

void StreamHandler::desktop_notification(const vt::osc::ShowDesktopNotification& command) {
  SurfaceMessage m = SurfaceMessage::of(SurfaceMessage::Tag::desktop_notification);
  // Title and body are cut separately, each to its own limit.
  m.text = cut_utf8(command.title, kNotificationTitle);
  m.body = cut_utf8(command.body, kNotificationBody);
  send_surface(m);
}

void StreamHandler::progress_report(const vt::osc::ConemuProgressReport& report) {
  SurfaceMessage m = SurfaceMessage::of(SurfaceMessage::Tag::progress_report);
  // The state is converted by number, so both enumerations have to list their states with the same
  // values.
  m.progress = static_cast<SurfaceMessage::Progress>(report.state);
  m.percent = report.progress;
  send_surface(m);
}

// --- Colours ----------------------------------------------------------------

void StreamHandler::color_operation(const vt::osc::ColorOperation& op) {
  Terminal& t = s_->io->terminal;
  const config::OscColorReportFormat format = s_->io->config.osc_color_report_format;
  const bool sixteen_bit = format == config::OscColorReportFormat::bits16;
  const auto dynamic = [&](color::DynamicColor c) -> terminal::color::DynamicRGB& {
    return c == color::DynamicColor::foreground   ? t.colors.foreground
           : c == color::DynamicColor::background ? t.colors.background
                                                  : t.colors.cursor;
  };
  // `target` is the palette index or, for a dynamic colour, its OSC number, such as 11 for the
  // background; `kind` tells the surface which of the two it is.
  const auto changed = [&](terminal::RGB c, SurfaceMessage::ColorKind kind, uint8_t target) {
    SurfaceMessage m = SurfaceMessage::of(SurfaceMessage::Tag::color_change);
    m.red = c.r;
    m.green = c.g;
    m.blue = c.b;
    m.color_kind = kind;
    m.color_target = target;
    send_surface(m);
  };
  const auto reset_palette = [&](uint8_t i) {
    // The reset comes first, so that the entry read for the message is the restored colour and not
    // the one being dropped.
    s_->inner.apply_color_request({color::Request::Tag::reset, color::ColorTarget::of_palette(i), {}});
    changed(t.colors.palette.current[i], SurfaceMessage::ColorKind::palette, i);
  };

  // Built without a cap: however many entries a command asks for, all are
  // answered.
  std::string reply;
  // Requests take effect in order, so a query sees the sets and resets that stand before it in the
  // same command.
  for (const color::Request& r : op.requests) {
    const color::ColorTarget& target = r.target;
    switch (r.tag) {
      case color::Request::Tag::set:
        if (target.tag == color::ColorTarget::Tag::special) {
          log::info(kHandlerScope, "setting special colors not implemented");
        } else if (target.tag == color::ColorTarget::Tag::dynamic && !handled_dynamic(target.dynamic)) {
          log::info(kHandlerScope, "setting dynamic color %s not implemented", dynamic_name(target.dynamic));
        } else {
          s_->inner.apply_color_request(r);
          const bool palette = target.tag == color::ColorTarget::Tag::palette;
          changed({r.color.r, r.color.g, r.color.b},
                  palette ? SurfaceMessage::ColorKind::palette : SurfaceMessage::ColorKind::dynamic,
                  palette ? target.palette : static_cast<uint8_t>(target.dynamic));
        }
        break;
      case color::Request::Tag::query: {
        // With reports turned off a query is passed over without a log line, whether or not its
        // target is supported.
        if (format == config::OscColorReportFormat::none) break;
        if (target.tag == color::ColorTarget::Tag::special) {
          log::info(kHandlerScope, "reporting special colors not implemented");
          break;
        }
        if (target.tag == color::ColorTarget::Tag::palette) {
          reply += "\x1b]4;" + std::to_string(target.palette) + ";";
          append_rgb(reply, t.colors.palette.current[target.palette], sixteen_bit);
          // Each answer is a complete sequence with its own terminator, though all of them go out
          // in a single write.
          reply += terminator(op.terminator);
          break;
        }
        if (!handled_dynamic(target.dynamic)) {
          log::info(kHandlerScope, "reporting dynamic color %s not implemented", dynamic_name(target.dynamic));
          break;
        }
        // The cursor without a colour of its own is drawn in the foreground's.
        std::optional<terminal::RGB> c = dynamic(target.dynamic).get();
        // Only the reply falls back on the foreground; the cursor's own colour stays unset.
        if (target.dynamic == color::DynamicColor::cursor && !c) c = t.colors.foreground.get();
        reply += "\x1b]" + std::to_string(static_cast<unsigned>(target.dynamic)) + ";";
        append_rgb(reply, c.value_or(terminal::RGB{}), sixteen_bit);
        reply += terminator(op.terminator);
        break;
      }
      case color::Request::Tag::reset:
        if (target.tag == color::ColorTarget::Tag::palette) {
          reset_palette(target.palette);
        } else if (target.tag == color::ColorTarget::Tag::special) {
          log::info(kHandlerScope, "resetting special colors not implemented");
        } else if (!handled_dynamic(target.dynamic)) {
          log::warn(kHandlerScope, "resetting dynamic color %s not implemented", dynamic_name(target.dynamic));
        } else {
          s_->inner.apply_color_request(r);
          const std::optional<terminal::RGB> d = dynamic(target.dynamic).default_;
          // Without a configured default there is no colour to report, as for a cursor that has
          // none, and the surface gets no message.
          if (d) changed(*d, SurfaceMessage::ColorKind::dynamic, static_cast<uint8_t>(target.dynamic));
        }
        break;
      case color::Request::Tag::reset_palette:
        // The counter is wider than a byte because a uint8_t would wrap from 255 to 0 and never
        // end the loop. Only entries whose mask bit is set are reset, so the surface gets one
        // message for each changed entry, in ascending order.
        for (size_t i = 0; i < 256; ++i) {
          if (t.colors.palette.mask.test(i)) reset_palette(static_cast<uint8_t>(i));
        }
        break;
      case color::Request::Tag::reset_special:
        log::warn(kHandlerScope, "resetting all special colors not implemented");
        break;
    }
  }
  if (reply.empty()) return;
  // The local string hides the method of the same name, hence this->reply.
  if (Status st = this->reply(reply); !st) warn_action("color_operation", error_name(st.error()));
}

void StreamHandler::kitty_color_report(const vt::osc::KittyColorProtocol& command) {
  using R = vt::kitty_color::Request;
  using Key = vt::kitty_color::KittyColorKey;
  using Special = vt::kitty_color::KittySpecialColor;
  Terminal& t = s_->io->terminal;
  std::string reply;
  for (const R& r : command.list) {
    if (r.tag != R::Tag::query) {
      // Sets and resets change the terminal only; unlike color_operation, no color_change message
      // is sent from here.
      if (!s_->inner.apply_kitty_color_request(r)) {
        log::warn(kHandlerScope, "ignoring unsupported kitty color protocol key: %s", kitty_key_name(r.key.special));
      }
      continue;
    }
    // The reply is begun before the key is known to be supported, so a command asking only for an
    // unsupported key is still answered, with an empty list.
    if (reply.empty()) reply = "\x1b]21";
    std::optional<terminal::RGB> c;
    std::string key;
    if (r.key.tag == Key::Tag::palette) {
      c = t.colors.palette.current[r.key.palette];
      key = std::to_string(r.key.palette);
    } else if (r.key.special == Special::foreground || r.key.special == Special::background ||
               r.key.special == Special::cursor) {
      const auto& d = r.key.special == Special::foreground   ? t.colors.foreground
                      : r.key.special == Special::background ? t.colors.background
                                                             : t.colors.cursor;
      c = d.get();
      key = kitty_key_name(r.key.special);
    } else {
      log::warn(kHandlerScope, "ignoring unsupported kitty color protocol key: %s", kitty_key_name(r.key.special));
      continue;
    }
    reply += ";" + key + "=";
    // A colour that is not set leaves the value empty, as in "cursor=", where OSC 12 would answer
    // with the foreground. The channels have two digits whatever osc_color_report_format says.
    if (c) append_rgb(reply, *c, false);
  }
  // Empty when the command held no query at all; sets and resets are not acknowledged.
  if (reply.empty()) return;
  // All keys share one sequence, so there is one terminator at the end and not one for each key.
  reply += terminator(command.terminator);
  if (Status st = this->reply(reply); !st) warn_action("kitty_color_report", error_name(st.error()));
}

}  // namespace halvane::termio
