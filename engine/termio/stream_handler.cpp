/*
 * Carries out the parsed actions of the child's output on the terminal and turns what needs
 * another thread into messages. vt() picks a method by the action's tag, and a tag without a case
 * goes on to the terminal handler inside State, which works on the same terminal and reply queue.
 * Replies and requests for the I/O thread leave through send_io, those for the window through
 * send_surface. The caller holds the terminal mutex, but a full surface mailbox or image work in
 * an application string releases it for a while, so terminal state read before such a call may be
 * stale after it.
 */
#include "termio/stream_handler.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>

#include "platform/build_info.h"
#include "platform/log.h"
#include "platform/allocator.h"
#include "terminal/page_allocator.h"
#include "termio/stream_handler_state.h"

namespace halvane::termio {
namespace {

namespace tm = terminal::modes;
using vt::ActionTag;
using terminal::Terminal;

// The two primary answers differ in 52 alone; device_attributes picks one by the clipboard_write
// setting at the time of the query.
constexpr std::string_view kPrimaryDa = "\x1b[?62;22;52c";
constexpr std::string_view kPrimaryDaNoClipboard = "\x1b[?62;22c";
constexpr std::string_view kSecondaryDa = "\x1b[>1;10;0c";
constexpr std::string_view kOperatingStatus = "\x1b[0n";

const char* da_name(vt::DeviceAttributeReq r) {
  switch (r) {
    case vt::DeviceAttributeReq::primary: return "primary";
    case vt::DeviceAttributeReq::secondary: return "secondary";
    case vt::DeviceAttributeReq::tertiary: return "tertiary";
  }
  // Reached by a value outside the enumerators, which a switch over an enum does not rule out.
  return "unknown";
}

// The attribute's debug form for the log: its kind and what it carries.
std::string attribute_debug(const terminal::sgr::Attribute& a) {
  std::string out = terminal::sgr::tag_name(a.tag);
  char buf[64];
  // The values 4 and 3 under the name full give " full = { 4, 3 }", and an empty list gives " full
  // = { }".
  const auto list = [&](const char* name, std::span<const uint16_t> values) {
    out += std::string(" ") + name + " = {";
    for (size_t i = 0; i < values.size(); ++i) out += (i ? ", " : " ") + std::to_string(values[i]);
    out += " }";
  };
  // The tag decides which field holds the payload: the two lists for an unknown attribute, rgb for
  // the direct colours. The rest print index, also those for which the number has no meaning.
  switch (a.tag) {
    case terminal::sgr::Attribute::Tag::unknown:
      out += " {";
      list("full", a.full);
      list("partial", a.partial);
      out += " }";
      break;
    case terminal::sgr::Attribute::Tag::direct_color_fg:
    case terminal::sgr::Attribute::Tag::direct_color_bg:
    case terminal::sgr::Attribute::Tag::underline_color:
      std::snprintf(buf, sizeof buf, " { r = %u, g = %u, b = %u }", a.rgb.r, a.rgb.g, a.rgb.b);
      out += buf;
      break;
    default:
      std::snprintf(buf, sizeof buf, " { %u }", a.index);
      out += buf;
  }
  return out;
}

}  // namespace

void warn_action(const char* action, const char* error) {
  log::warn(kHandlerScope, "error handling VT action action=.%s err=error.%s", action, error);
}

// The callbacks capture termio by reference, so it must outlive this State. The mutex must be held
// when the graphics work starts, since the callback given to apc unlocks it first.
StreamHandler::State::State(Termio& termio)
    : io(&termio),
      inner(termio.terminal),
      apc(termio.graphics,
          [&termio](const std::function<void()>& work) {
            // Reading and decoding an image must not hold up the threads
            // that wait for the terminal: drawing and the host's calls.
            struct Relock {
              // Locks again in its destructor, so that the mutex is held on the way out even when
              // work() throws; the caller goes on to touch the terminal and unlocks it later.
              std::mutex& mutex;
              ~Relock() { mutex.lock(); }
            };
            termio.mutex->unlock();
            const Relock relock{*termio.mutex};
            work();
          }),
      tmux(heap_allocator(), terminal::mmap_page_allocator(),
           [&termio](std::string_view command) { termio.queue_reply(command); }) {
  // Answers the terminal handler makes itself join the same reply queue as the commands of tmux
  // control mode.
  inner.callbacks.write_pty = [&termio](vt::TerminalHandler&, std::string_view bytes) { termio.queue_reply(bytes); };
  inner.callbacks.xtversion = [](vt::TerminalHandler&) { return std::string("halvane ") + build_info::version(); };
  inner.callbacks.unknown_attribute = [](vt::TerminalHandler&, const terminal::sgr::Attribute& a) {
    log::warn(kHandlerScope, "unimplemented or unknown SGR attribute: %s", attribute_debug(a).c_str());
  };
  // A pointer into this same State. It stays valid when a StreamHandler moves, because the State
  // lives on the heap and only its unique_ptr changes hands.
  inner.apc = &apc;
  inner.log_scope = kHandlerScope;
}

StreamHandler::StreamHandler(Termio& termio) : s_(std::make_unique<State>(termio)), inner_(&s_->inner) {
  // Gives the cursor its configured shape and blink before the first action arrives.
  config_changed();
}
// The default move is enough: inner_ is copied and still points into the State that s_ now owns.
// The source is left with an empty s_ and may only be destroyed or assigned to.
StreamHandler::StreamHandler(StreamHandler&&) noexcept = default;
StreamHandler& StreamHandler::operator=(StreamHandler&&) noexcept = default;
StreamHandler::~StreamHandler() {
  // A moved-from handler has no State to leave. Otherwise a control-mode session still open when
  // the stream goes away is ended while the objects it uses are alive.
  if (s_) s_->tmux.leave();
}

bool StreamHandler::title_seen() const { return s_->title_seen; }
vt::tmux::ControlMode& StreamHandler::tmux() { return s_->tmux; }

// The new defaults are stored in any case, but the visible cursor takes them over only while it is
// at the default. A shape the program chose stays until the program goes back to the default.
void StreamHandler::config_changed() {
  const DerivedConfig& config = s_->io->config;
  vt::TerminalHandler& inner = s_->inner;
  inner.default_cursor_style = cursor_visual_style(config.cursor_style);
  // An unset blink option means blinking here, while set_mode also reads "unset" as leave for the
  // program to change the mode.
  inner.default_cursor_blink = config.cursor_blink.value_or(true);
  if (inner.default_cursor) {
    // As DECSCUSR 0 does: the configured shape and blink.
    s_->io->terminal.screen().cursor.visual_style = inner.default_cursor_style;
    s_->io->terminal.modes.set(tm::mode::cursor_blinking, inner.default_cursor_blink);
  }
}

// --- Replies and messages ---------------------------------------------------

void StreamHandler::reply_stable(std::string_view text) { send_io(Message::stable(text)); }

Status StreamHandler::reply(std::string_view bytes) {
  auto message = write_req(bytes);
  // When the bytes cannot be made into a message nothing is queued, and the caller gets the error
  // to log.
  if (!message) return message.error();
  send_io(*message);
  return {};
}

void StreamHandler::send_io(Message message) { s_->io->queue_message(message); }

void StreamHandler::send_surface(const SurfaceMessage& message) {
  Termio& io = *s_->io;
  // With room in the mailbox the mutex is not let go. The blocking push below must not hold it: a
  // surface that waits for the terminal could then not empty the mailbox, and both sides would
  // stand still.
  if (io.surface->try_push(message)) return;
  // A full application mailbox: wait for room without holding the terminal.
  io.mutex->unlock();
  io.surface->push(message);
  // Callers expect to hold the mutex again from here on. Other threads may have changed the
  // terminal in between.
  io.mutex->lock();
}

// --- Dispatch ---------------------------------------------------------------

void StreamHandler::print_run(std::span<const uint32_t> run) { s_->inner.print_run(run); }
void StreamHandler::apc_put_run(std::span<const uint8_t> run) { s_->inner.apc_put_run(run); }

void StreamHandler::vt(const vt::Action& a) {
  switch (a.tag) {
    case ActionTag::linefeed: return linefeed();
    case ActionTag::erase_display_complete: return erase_display_complete(a.flag);
    case ActionTag::bell: return send_surface(SurfaceMessage::of(SurfaceMessage::Tag::ring_bell));
    case ActionTag::set_attribute: return set_attribute(a.attribute);
    case ActionTag::full_reset: return full_reset(a);
    case ActionTag::device_attributes: return device_attributes(a.device_attributes);
    case ActionTag::enquiry:
      if (Status st = reply(s_->io->config.enquiry_response); !st) warn_action(a.tag, error_name(st.error()));
      return;
    case ActionTag::device_status: return device_status(a);
    case ActionTag::size_report: return size_report(a.value);
    case ActionTag::set_mode:
    case ActionTag::reset_mode:
    case ActionTag::restore_mode: return mode_action(a);
    case ActionTag::osc_dispatch: return osc(a);
    case ActionTag::dcs_hook: return dcs_hook(a.dcs);
    case ActionTag::dcs_put: return dcs_put(static_cast<uint8_t>(a.value));
    case ActionTag::dcs_unhook: return dcs_unhook();
    case ActionTag::apc_end: return apc_end(a);
    default:
      // Printing, cursor movement, editing, tabs, charsets, DECSCUSR, saved
      // modes and the reports the terminal alone can answer.
      return s_->inner.vt(a);
  }
}

// --- Core actions -----------------------------------------------------------

// In new line mode also back to the left, as every terminal of this engine does.
void StreamHandler::linefeed() {
  // A failed linefeed is logged and the stream goes on with the next action.
  if (const terminal::Status st = s_->io->terminal.linefeed(); !st) {
    warn_action(ActionTag::linefeed, terminal::error_name(st.error()));
  }
}

void StreamHandler::erase_display_complete(bool protected_) {
  Terminal& t = s_->io->terminal;
  // A view scrolled into the history is brought back to the active area first, so that the user
  // sees the screen that is being cleared.
  t.screen().page_list.scroll(terminal::PageList::Scroll::to_active());
  t.erase_display(Terminal::EraseDisplay::complete, protected_);
}

void StreamHandler::set_attribute(const terminal::sgr::Attribute& attribute) {
  // Stops here, so that the terminal is handed known attributes only.
  if (attribute.tag == terminal::sgr::Attribute::Tag::unknown) {
    log::warn(kHandlerScope, "unimplemented or unknown SGR attribute: %s", attribute_debug(attribute).c_str());
    return;
  }
  if (const terminal::Status st = s_->io->terminal.set_attribute(attribute); !st) {
    log::warn(kHandlerScope, "error setting attribute %s: %s", attribute_debug(attribute).c_str(),
              terminal::error_name(st.error()));
  }
}

void StreamHandler::full_reset(const vt::Action& action) {
  // The reset comes first, so that the steps below work on the terminal's fresh state; the resize
  // then gives it the window's grid.
  s_->inner.vt(action);  // the terminal's reset and the configured cursor
  resize_to_window();
  set_mouse_shape(Terminal::MouseShape::text);
  send_io(Message::make(Message::Tag::color_scheme_report, false));
  send_surface(SurfaceMessage::of(SurfaceMessage::Tag::progress_report));
}

void StreamHandler::set_mouse_shape(Terminal::MouseShape shape) {
  Terminal& t = s_->io->terminal;
  // Programs often set several mouse modes in a row; a shape that does not change costs no
  // message.
  if (t.mouse_shape == shape) return;
  // Stored before the send, which may release the mutex: another thread then finds the new shape
  // in the terminal.
  t.mouse_shape = shape;
  SurfaceMessage m = SurfaceMessage::of(SurfaceMessage::Tag::set_mouse_shape);
  m.mouse_shape = static_cast<uint32_t>(shape);
  send_surface(m);
}

// --- Queries and reports ----------------------------------------------------

void StreamHandler::device_attributes(vt::DeviceAttributeReq request) {
  switch (request) {
    case vt::DeviceAttributeReq::primary:
      // 52: the clipboard is reachable through OSC 52.
      return reply_stable(s_->io->config.clipboard_write == config::ClipboardAccess::deny ? kPrimaryDaNoClipboard
                                                                                          : kPrimaryDa);
    case vt::DeviceAttributeReq::secondary: return reply_stable(kSecondaryDa);
    // Logged only; the program gets no answer.
    case vt::DeviceAttributeReq::tertiary:
      return log::warn(kHandlerScope, "unimplemented device attributes req: .%s", da_name(request));
  }
}

void StreamHandler::device_status(const vt::Action& a) {
  // The flag and the number must both match. A flagged 5, for instance, is not the operating
  // status and falls through to the terminal's handler.
  if (a.flag && a.value == 996) return send_io(Message::make(Message::Tag::color_scheme_report, true));
  if (!a.flag && a.value == 5) return reply_stable(kOperatingStatus);
  s_->inner.vt(a);  // the cursor position, counted as the terminal's origin mode says
}

// The sizes belong to the I/O thread and the title to the surface: both are
// asked rather than answered here.
void StreamHandler::size_report(uint32_t request) {
  switch (request) {
    case 14:
    case 16:
    case 18: {
      Message m = Message::make(Message::Tag::size_report);
      // Requests 14, 16 and 18 become styles 1, 2 and 3. Style 0 is kept for the in-band form that
      // set_mode asks for.
      m.size_report_style = static_cast<uint8_t>(request == 14 ? 1 : request == 16 ? 2 : 3);
      return send_io(m);
    }
    case 21: return send_surface(SurfaceMessage::of(SurfaceMessage::Tag::report_title));
    default: return;
  }
}

// --- Modes ------------------------------------------------------------------

void StreamHandler::mode_action(const vt::Action& a) {
  const auto mode = tm::mode_from_int(a.mode, a.mode_ansi);
  if (!mode) return;  // the dispatch sends known modes only
  Terminal& t = s_->io->terminal;
  bool enabled = a.tag == ActionTag::set_mode;
  // A restore takes the value saved earlier and then runs through set_mode like a plain set or
  // reset, so the messages and the pointer shape follow a restored mode too.
  if (a.tag == ActionTag::restore_mode) enabled = t.modes.restore(*mode);
  if (const terminal::Status st = set_mode(*mode, enabled); !st) warn_action(a.tag, terminal::error_name(st.error()));
}

terminal::Status StreamHandler::set_mode(tm::Mode mode, bool enabled) {
  Termio& io = *s_->io;
  Terminal& t = io.terminal;
  if (mode == tm::mode::cursor_blinking) {
    // A configured blink wins over the program's; DECSCUSR still sets it.
    if (!io.config.cursor_blink) t.modes.set(mode, enabled);
    return {};
  }
  if (mode == tm::mode::column_132) {
    // The view's box decides the width, which the pty and the size reports
    // tell: 132 columns it cannot show are not taken, only the rest of the switch.
    return t.deccolm(enabled, io.size.grid().columns);
  }
  // The mode is changed first, since resize_to_window and the messages below belong to the new
  // value. The status is kept for the caller to log.
  const terminal::Status st = s_->inner.set_mode(mode, enabled);
  switch (mode.key) {
    // No cell changes, yet each one looks different, so the renderer is told through the dirty
    // flag.
    case tm::mode::reverse_colors.key: t.flags |= Terminal::kDirtyReverseColors; break;
    case tm::mode::mouse_event_x10.key:
    case tm::mode::mouse_event_normal.key:
    case tm::mode::mouse_event_button.key:
    case tm::mode::mouse_event_any.key:
      set_mouse_shape(enabled ? Terminal::MouseShape::default_ : Terminal::MouseShape::text);
      break;
    case tm::mode::enable_mode_3.key: resize_to_window(); break;
    case tm::mode::focus_event.key:
      // Turning the mode on reports the present focus at once, so the program need not wait for
      // the next change to learn it.
      if (enabled) send_io(Message::make(Message::Tag::focused, (t.flags & Terminal::kFocused) != 0));
      break;
    case tm::mode::synchronized_output.key:
      if (enabled) send_io(Message::make(Message::Tag::synchronized_output_started));
      break;
    case tm::mode::in_band_size_reports.key:
      if (enabled) send_io(Message::make(Message::Tag::size_report));  // style 0: the in-band form
      break;
    // Sent for both values, unlike the three modes above, which have something to tell only when
    // they are turned on.
    case tm::mode::linefeed.key: send_io(Message::make(Message::Tag::linefeed_mode, enabled)); break;
    default: break;
  }
  return st;
}

// The grid the window holds: after either value of mode 40 and a full reset.
void StreamHandler::resize_to_window() {
  Termio& io = *s_->io;
  // Taken from the pixel sizes and not from the terminal's present grid. A screen 800 wide with 10
  // of padding on each side and cells 10 wide gives 780 / 10 = 78 columns; the result is at least
  // 1 by 1 even for an empty text area.
  const GridSize grid = io.size.grid();
  if (const terminal::Status st = io.terminal.resize(grid.columns, grid.rows); !st) {
    log::err(kHandlerScope, "error updating terminal size: %s", terminal::error_name(st.error()));
  }
}

}  // namespace halvane::termio
