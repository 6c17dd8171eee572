// The message an engine thread sends to the main thread about one surface.
// Every kind is a fixed-size value copied whole into the application mailbox;
// only the heap form of a MessageData payload owns memory (see release()).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "platform/datastruct/message_data.h"
#include "termio/asker.h"

namespace halvane::config {
struct Config;
}

namespace halvane::apprt::surface {

// Bytes with up to 255 of them inline.
using Bytes = datastruct::MessageData<uint8_t, 255>;

enum class Clipboard : uint8_t { standard = 0, selection = 1, primary = 2 };

struct SetTitle {
  char title[256] = {};  // NUL-terminated
};
struct ReportTitle {};
struct SetMouseShape {
  uint32_t shape = 0;  // halvane_action_mouse_shape_e
};
struct ClipboardRead {
  Clipboard clipboard = Clipboard::standard;
  termio::Asker asker{};  // who asked, taken as the question was read
};
struct ClipboardWrite {
  Bytes data;
  Clipboard clipboard = Clipboard::standard;
};
struct ApplyConfig {
  const config::Config* config = nullptr;
};
struct Close {};
struct ChildExited {
  uint32_t exit_code = 0;
  uint64_t runtime_ms = 0;
};
struct DesktopNotification {
  char title[64] = {};  // NUL-terminated
  char body[256] = {};  // NUL-terminated
};
struct RendererHealth {
  uint32_t status = 0;  // 0 healthy, 1 unhealthy
};
struct Reserved10 {};
struct PasswordInput {
  bool active = false;
};
struct ColorChange {
  enum class Target : uint8_t { palette = 0, special = 1, dynamic = 2 };
  uint8_t r = 0, g = 0, b = 0;
  Target target = Target::palette;
  uint8_t value = 0;  // palette index, or the dynamic colour's OSC number
};
struct SelectionScrollTick {
  bool active = false;
};
struct PwdChange {
  Bytes path;  // empty when the program reported no directory
};
struct RingBell {};
struct ProgressReport {
  uint32_t state = 0;  // halvane_action_progress_state_e
  std::optional<uint8_t> progress;
};
struct CommandStarted {};
struct CommandFinished {
  std::optional<uint8_t> exit_code;
};
struct ScrollbarUpdate {
  uint64_t total = 0, offset = 0, length = 0;
};
struct SearchTotal {
  std::optional<uint64_t> total;
};
struct SearchSelected {
  std::optional<uint64_t> index;
};

// The alternative's index is the message kind (0 to 21).
using MailboxMessage =
    std::variant<SetTitle, ReportTitle, SetMouseShape, ClipboardRead, ClipboardWrite, ApplyConfig, Close, ChildExited,
                 DesktopNotification, RendererHealth, Reserved10, PasswordInput, ColorChange, SelectionScrollTick,
                 PwdChange, RingBell, ProgressReport, CommandStarted, CommandFinished, ScrollbarUpdate, SearchTotal,
                 SearchSelected>;

static_assert(std::variant_size_v<MailboxMessage> == 22);
static_assert(sizeof(MailboxMessage) <= 328, "the largest payload is the 320 bytes of a notification");
static_assert(std::is_trivially_copyable_v<MailboxMessage>, "messages are copied whole between threads");

inline uint8_t kind(const MailboxMessage& message) { return static_cast<uint8_t>(message.index()); }

// Copies `text` into a NUL-terminated field of `capacity` bytes, cut to one
// byte less at a
// character boundary so the host never receives half a UTF-8 sequence.
void copy_text(char* field, size_t capacity, std::string_view text);

SetTitle set_title(std::string_view title);
DesktopNotification desktop_notification(std::string_view title, std::string_view body);

// Frees what a message owns (the heap form of its bytes); a no-op for the
// other kinds. Whoever consumes or drops a message calls it once.
void release(MailboxMessage& message);

}  // namespace halvane::apprt::surface
