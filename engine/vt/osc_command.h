// The one value an OSC string becomes. Texts are slices of the OSC parser's
// buffer, valid until its next reset; those the rules mark zero-terminated
// have a zero byte right after their end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "vt/color.h"

namespace halvane::vt {

namespace mouse {

enum class Shape : uint8_t {
  default_, context_menu, help, pointer, progress, wait, cell, crosshair, text, vertical_text, alias, copy, move,
  no_drop, not_allowed, grab, grabbing, all_scroll, col_resize, row_resize, n_resize, e_resize, s_resize,
  w_resize, ne_resize, nw_resize, se_resize, sw_resize, ew_resize, ns_resize, nesw_resize, nwse_resize, zoom_in,
  zoom_out,
};

// The CSS name of a shape ("default", "context-menu", ...).
const char* name(Shape shape);
// A CSS or X cursor name, matched exactly.
std::optional<Shape> from_string(std::string_view name);

}  // namespace mouse

namespace osc {

// How the string ended, so replies can end the same way.
enum class Terminator : uint8_t { st, bel };

namespace parsers::semantic_prompt {

enum class Action : uint8_t {
  fresh_line,
  fresh_line_new_prompt,
  new_command,
  prompt_start,
  end_prompt_start_input,
  end_prompt_start_input_terminate_eol,
  end_input_start_output,
  end_command,
};

// The `k` option: which kind of prompt follows.
enum class PromptKind : uint8_t { initial, right, continuation, secondary };

struct Command {
  Action action = Action::fresh_line;
  std::string_view options_unvalidated;  // as received, not zero-terminated

  // The kind named by the first `k` item of an option text, if it names one.
  static std::optional<PromptKind> read_option(std::string_view options);
};

}  // namespace parsers::semantic_prompt

namespace parsers::color {

enum class SpecialColor : uint8_t { bold, underline, blink, reverse, italic };

// Numbered by the OSC that sets them.
enum class DynamicColor : uint8_t {
  foreground = 10,
  background,
  cursor,
  pointer_foreground,
  pointer_background,
  tektronix_foreground,
  tektronix_background,
  highlight_background,
  tektronix_cursor,
  highlight_foreground,
};

struct ColorTarget {
  enum class Tag : uint8_t { palette, special, dynamic };
  Tag tag = Tag::palette;
  uint8_t palette = 0;
  SpecialColor special = SpecialColor::bold;
  DynamicColor dynamic = DynamicColor::foreground;

  static ColorTarget of_palette(uint8_t index) { return {Tag::palette, index, {}, {}}; }
  static ColorTarget of_special(SpecialColor c) { return {Tag::special, 0, c, {}}; }
  static ColorTarget of_dynamic(DynamicColor c) { return {Tag::dynamic, 0, {}, c}; }
  bool operator==(const ColorTarget&) const = default;
};

struct Request {
  enum class Tag : uint8_t { set, query, reset, reset_palette, reset_special };
  Tag tag = Tag::query;
  ColorTarget target;  // set, query, reset
  RGB color;           // set

  bool operator==(const Request&) const = default;
};

// Requests in payload order: two inline (the common single query or change
// allocates nothing), the rest from the parser's allocator.
class RequestList {
 public:
  explicit RequestList(std::pmr::memory_resource* alloc) : more_(alloc) {}

  size_t size() const { return inline_count_ + more_.size(); }
  bool empty() const { return size() == 0; }
  const Request& operator[](size_t i) const { return i < kInline ? inline_[i] : more_[i - kInline]; }
  // False when no memory was left for it.
  bool push_back(const Request& request);
  // Gives back every request and its storage.
  void clear();

  class Iterator {
   public:
    Iterator(const RequestList* list, size_t i) : list_(list), i_(i) {}
    const Request& operator*() const { return (*list_)[i_]; }
    Iterator& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const Iterator&) const = default;

   private:
    const RequestList* list_;
    size_t i_;
  };
  Iterator begin() const { return {this, 0}; }
  Iterator end() const { return {this, size()}; }

 private:
  static constexpr size_t kInline = 2;
  std::array<Request, kInline> inline_{};
  size_t inline_count_ = 0;
  std::pmr::vector<Request> more_;
};

// Which command a colour operation came from.
enum class ColorOp : uint8_t {
  osc_4, osc_5, osc_10, osc_11, osc_12, osc_13, osc_14, osc_15, osc_16, osc_17, osc_18, osc_19, osc_104, osc_105,
  osc_110, osc_111, osc_112, osc_113, osc_114, osc_115, osc_116, osc_117, osc_118, osc_119,
};

}  // namespace parsers::color
}  // namespace osc

namespace kitty_color {

enum class KittySpecialColor : uint8_t {
  foreground,
  background,
  selection_foreground,
  selection_background,
  cursor,
  cursor_text,
  visual_bell,
  second_transparent_background,
};

struct KittyColorKey {
  enum class Tag : uint8_t { palette, special };
  Tag tag = Tag::palette;
  uint8_t palette = 0;
  KittySpecialColor special = KittySpecialColor::foreground;
  bool operator==(const KittyColorKey&) const = default;
};

struct Request {
  enum class Tag : uint8_t { query, set, reset };
  Tag tag = Tag::query;
  KittyColorKey key;
  RGB color;  // set
  bool operator==(const Request&) const = default;
};

inline constexpr size_t kMaxRequests = 526;

}  // namespace kitty_color

namespace osc {

struct ChangeWindowTitle {
  std::string_view text;
};
struct ChangeWindowIcon {
  std::string_view text;
};
struct ClipboardContents {
  uint8_t kind = 'c';
  std::string_view data;  // as received: Base64 or "?"
};
struct ReportPwd {
  std::string_view value;
};
struct MouseShape {
  std::string_view value;  // the requested name, looked up by the stream
};
struct ColorOperation {
  explicit ColorOperation(std::pmr::memory_resource* alloc) : requests(alloc) {}
  parsers::color::ColorOp op = parsers::color::ColorOp::osc_4;
  parsers::color::RequestList requests;
  Terminator terminator = Terminator::st;
};
struct KittyColorProtocol {
  explicit KittyColorProtocol(std::pmr::memory_resource* alloc) : list(alloc) {}
  std::pmr::vector<kitty_color::Request> list;
  Terminator terminator = Terminator::st;
};
struct ShowDesktopNotification {
  std::string_view title;
  std::string_view body;
};
struct HyperlinkStart {
  std::optional<std::string_view> id;
  std::string_view uri;
};
struct HyperlinkEnd {};
struct ConemuSleep {
  uint16_t duration_ms = 100;
};
struct ConemuShowMessageBox {
  std::string_view text;
};
struct ConemuChangeTabTitle {
  std::optional<std::string_view> value;  // absent: reset the tab title
};
enum class ProgressState : uint8_t { remove, set, error, indeterminate, pause };
struct ConemuProgressReport {
  ProgressState state = ProgressState::remove;
  std::optional<uint8_t> progress;  // 0 to 100
};
struct ConemuWaitInput {};
struct ConemuGuimacro {
  std::string_view text;
};
struct ConemuRunProcess {
  std::string_view text;
};
struct ConemuOutputEnvironmentVariable {
  std::string_view text;
};
struct ConemuXtermEmulation {
  std::optional<bool> keyboard;
  std::optional<bool> output;
};
struct ConemuComment {
  std::string_view text;
};
enum class VAlign : uint8_t { top, bottom, center };
enum class HAlign : uint8_t { left, right, center };
struct KittyTextSizing {
  uint8_t scale = 1;        // 1-7
  uint8_t width = 0;        // 0-7
  uint8_t numerator = 0;    // 0-15
  uint8_t denominator = 0;  // 0-15
  VAlign valign = VAlign::top;
  HAlign halign = HAlign::left;
  std::string_view text;
};
struct KittyClipboardProtocol {
  std::string_view metadata;
  std::optional<std::string_view> payload;
  Terminator terminator = Terminator::st;
};
enum class ContextAction : uint8_t { start, end };
struct ContextSignal {
  ContextAction action = ContextAction::start;
  std::string_view id;
  std::string_view metadata;
};

// The tags, in the order of the payload alternatives below.
enum class Tag : uint8_t {
  invalid,
  change_window_title,
  change_window_icon,
  semantic_prompt,
  clipboard_contents,
  report_pwd,
  mouse_shape,
  color_operation,
  kitty_color_protocol,
  show_desktop_notification,
  hyperlink_start,
  hyperlink_end,
  conemu_sleep,
  conemu_show_message_box,
  conemu_change_tab_title,
  conemu_progress_report,
  conemu_wait_input,
  conemu_guimacro,
  conemu_run_process,
  conemu_output_environment_variable,
  conemu_xterm_emulation,
  conemu_comment,
  kitty_text_sizing,
  kitty_clipboard_protocol,
  context_signal,
};

const char* tag_name(Tag tag);

using Payload =
    std::variant<std::monostate, ChangeWindowTitle, ChangeWindowIcon, parsers::semantic_prompt::Command,
                 ClipboardContents, ReportPwd, MouseShape, ColorOperation, KittyColorProtocol,
                 ShowDesktopNotification, HyperlinkStart, HyperlinkEnd, ConemuSleep, ConemuShowMessageBox,
                 ConemuChangeTabTitle, ConemuProgressReport, ConemuWaitInput, ConemuGuimacro, ConemuRunProcess,
                 ConemuOutputEnvironmentVariable, ConemuXtermEmulation, ConemuComment, KittyTextSizing,
                 KittyClipboardProtocol, ContextSignal>;

static_assert(std::variant_size_v<Payload> == static_cast<size_t>(Tag::context_signal) + 1);

struct Command {
  Payload payload;

  Tag tag() const { return static_cast<Tag>(payload.index()); }
  template <typename T>
  const T* get() const {
    return std::get_if<T>(&payload);
  }
};

}  // namespace osc
}  // namespace halvane::vt
