// The per-surface I/O object: the terminal, the child's back end, the
// parser of the child's output, the I/O mailbox and the derived
// configuration. The surface creates it before any engine thread runs and
// destroys it after the I/O thread ended.
#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/config.h"
#include "kitty/graphics_exec.h"
#include "platform/error.h"
#include "terminal/terminal_types.h"
#include "termio/asker.h"
#include "termio/derived_config.h"
#include "termio/exec.h"
#include "termio/links.h"
#include "termio/mailbox.h"
#include "termio/size.h"
#include "vt/stream.h"

namespace halvane::termio {

class StreamHandler;

// What the read thread feeds the child's output into: the VT stream with
// this module's handler.
using OutputStream = vt::Stream<StreamHandler>;

// An `input` value prepared for the child: raw text with its escapes
// decoded, or a path to read.
struct InitialInput {
  enum class Kind : uint8_t { raw, path };
  Kind kind = Kind::raw;
  std::string bytes;
};

class Termio {
 public:
  struct Options {
    const config::Config* config = nullptr;
    Size size;
    std::mutex* mutex = nullptr;  // the terminal mutex, owned by the surface
    RendererLink* renderer = nullptr;
    SurfaceLink* surface = nullptr;
    ExecConfig exec;
  };

  static Result<std::unique_ptr<Termio>> create(Options options);
  ~Termio();
  Termio(const Termio&) = delete;
  Termio& operator=(const Termio&) = delete;

  // One read of the child's output, under the terminal mutex: wakes the
  // renderer, keeps the cursor from blinking away, parses, follows the output
  // to the bottom when so configured, and wakes the I/O thread once when the
  // parse queued messages. Read thread only.
  void apply_pty_output(std::span<const uint8_t> bytes);
  // The pty has nothing more to read for now. Read thread only.
  void output_paused() { renderer->output(false); }

  // For handlers, with the terminal mutex held: queues a reply to the child
  // and marks that the I/O thread needs a wake-up after this read.
  void queue_reply(std::string_view bytes);
  // A message queued by a handler under the terminal mutex.
  void queue_message(Message message);

  // The process group in the pty's foreground (the program the user runs
  // there), or -1 before the pty exists. Any thread.
  pid_t foreground_group() const;
  // Who a reply written now would reach; the caller holds the mutex.
  Asker asker() const;

  // The size report of `style` to the child; the caller holds the mutex.
  Status size_report_locked(uint8_t style);
  // Replaces the derived configuration (I/O thread).
  Status change_config(DerivedConfig config);

  DerivedConfig config;
  // The terminal has an allocation of its own so that this header needs only
  // its declaration; `terminal` names it for the whole life of the Termio.
  const std::unique_ptr<terminal::Terminal> terminal_storage;
  terminal::Terminal& terminal;
  kitty::Graphics graphics;  // the images of the terminal's screens
  std::mutex* mutex = nullptr;
  RendererLink* renderer = nullptr;
  SurfaceLink* surface = nullptr;
  std::unique_ptr<Mailbox> mailbox;
  std::unique_ptr<OutputStream> parser;  // created with the terminal and mailbox
  std::unique_ptr<Exec> backend;
  std::optional<uint64_t> cursor_blink_reset_at;  // read thread only
  // Where the active screen's content ended after the last read, for
  // `scroll-to-bottom` on output. Read thread only.
  struct LastBottom {
    const terminal::PageList::Node* node = nullptr;
    uint16_t row = 0;
    bool valid = false;
  };
  LastBottom last_bottom;
  bool io_messages_pending = false;               // under the mutex
  // A program asked to read the clipboard in the read being parsed: one
  // question a read is all a program can mean (it waits for the answer).
  bool clipboard_asked_this_read = false;  // under the mutex
  std::optional<std::vector<InitialInput>> thread_enter_state;
  Size size;

 private:
  explicit Termio(std::unique_ptr<terminal::Terminal> terminal);
  void follow_output();
  RendererLink null_renderer_;
  SurfaceLink null_surface_;
};

// Decodes the escapes of an `input` text (\n \r \t \\ \' \" \xHH \u{H..});
// nothing for a malformed escape.
std::optional<std::string> decode_input_escapes(std::string_view text);

// The size report bytes of `style` for a size: 0 the in-band report, 1 the
// text area in pixels, 2 the cell in pixels, 3 the grid.
std::string encode_size_report(uint8_t style, const Size& size);

}  // namespace halvane::termio
